class Example {
  method() {
    #!invalid // expect error
    var a = 3
  }
}

{
  var a = a // expect error
}

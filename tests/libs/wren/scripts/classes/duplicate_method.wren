class Foo {
  bar { 1 }
  bar { 2 } // expect error
}

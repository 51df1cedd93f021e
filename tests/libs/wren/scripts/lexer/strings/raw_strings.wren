// Raw strings take no escapes and no interpolation.
System.print("""a\nb %(1 + 2) "quoted"!""") // expect: a\nb %(1 + 2) "quoted"!

// When the triple quotes stand on their own lines, those lines are not part of the string.
var text = """
  first line
    second line
  """
System.print(text) // expect:   first line
                   // expect:     second line
System.print(text.startsWith(" ")) // expect: true
System.print(text.endsWith("line")) // expect: true

// Internal newlines are kept.
var two = """one
two"""
System.print(two.count) // expect: 7
System.print(two.contains("\n")) // expect: true

System.print("""""".count) // expect: 0

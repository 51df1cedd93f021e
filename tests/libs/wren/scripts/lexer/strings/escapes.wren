System.print("quote \" backslash \\ percent \%") // expect: quote " backslash \ percent %
System.print("a\nb") // expect: a
                     // expect: b
System.print("tab[\t]") // expect: tab[	]

// Non-printing escapes, checked through their bytes.
System.print("\0\a\b\e\f\r\v".bytes.toList) // expect: [0, 7, 8, 27, 12, 13, 11]
System.print("\0".count) // expect: 1
System.print("a\0b".bytes.count) // expect: 3

// \u takes four hex digits, \U eight, \x two (a raw byte).
System.print("\u0041\u0b83\u00DE") // expect: AஃÞ
System.print("\U0001F64A\U0001F680") // expect: 🙊🚀
System.print("\x48\x69\x2e") // expect: Hi.
System.print("\u00e9".bytes.toList) // expect: [195, 169]
System.print("\xe9".bytes.toList) // expect: [233]
System.print("\U0001F680".bytes.toList) // expect: [240, 159, 154, 128]
System.print("\u00b6" == "¶") // expect: true

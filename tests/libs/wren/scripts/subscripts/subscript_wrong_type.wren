var list = [1, 2, 3]
System.print(list[-1]) // expect: 3
list["1"] // expect runtime error: Subscript must be a number or a range.

var f = Fn.new {|a, b| a }
System.print(f.call(1, 2)) // expect: 1
f.call(1) // expect runtime error: Function expects more arguments.

// A lowercase module variable may not be used in a function before its definition.
var show = Fn.new { later }
var later = "too late" // expect error

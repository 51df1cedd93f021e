System.print("a start")
var A = "a value"
import "./cycle_b" for B
System.print("a sees %(B)")

System.print("before") // expect: before
import "./_modules/does_not_exist" for X // expect runtime error: Could not load module './modules/_modules/does_not_exist'.

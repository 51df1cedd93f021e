// An imported name may not collide with a module variable.
var Square = 1
import "./_modules/shapes" for Square // expect error

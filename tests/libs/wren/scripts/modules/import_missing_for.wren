// The imported names follow "for".
import "./_modules/shapes" Square // expect error

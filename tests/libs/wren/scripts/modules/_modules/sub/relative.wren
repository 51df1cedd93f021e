// Imports relative to this file's folder.
import "../shapes" for Version
var SubValue = "sub sees version %(Version)"

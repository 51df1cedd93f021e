// Imported by import_from_current_folder.wren, which sits in the same folder.
var Neighbour = "neighbour loaded"

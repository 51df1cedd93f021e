// A script run from its own folder is the module "./import_from_current_folder": it imports a file next to
// it, and finds its own variables by that name.
import "./_current_folder_neighbour" for Neighbour
import "meta" for Meta
System.print(Neighbour) // expect: neighbour loaded
System.print(Meta.getModuleVariables("./import_from_current_folder").contains("Neighbour")) // expect: true
System.print(Meta.getModuleVariables("./_current_folder_neighbour")[-1]) // expect: Neighbour


// Used by the engine: the terminal commands a game declares. A method of Game marked
//     #!command(description = "what it does")
// becomes a terminal command named like the method; the terminal calls it with no arguments.
class EngineHelper {
    static collectTerminalCommands(gameClass) {
        var commands = []
        var attributes = gameClass.attributes
        if (attributes == null || attributes.methods == null) return commands
        var methods = attributes.methods
        for (signature in methods.keys) {
            var groups = methods[signature]
            if (groups != null && groups.containsKey("command")) {
                var group = groups["command"]
                var description = ""
                if (group != null && group.containsKey("description") && group["description"].count > 0) {
                    description = group["description"][0].toString
                }
                commands.add([signature.split("(")[0].split(" ")[-1], description])
            }
        }
        return commands
    }
}

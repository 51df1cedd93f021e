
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

    // The text Logger.dump writes for value: Lists and Maps as their own toString writes them, but at most
    // depth levels deep and at most left[0] values in all ("..." stands for the rest), so a deep or cyclic
    // structure costs little; any other value by its own toString. left is a List of one number, counted down.
    static dumpText(value, depth, left) {
        if (!(value is List) && !(value is Map)) return value.toString
        if (depth <= 0 || left[0] <= 0) return "..."
        var parts = []
        if (value is List) {
            for (element in value) {
                left[0] = left[0] - 1
                if (left[0] < 0) {
                    parts.add("...")
                    break
                }
                parts.add(dumpText(element, depth - 1, left))
            }
            return "[" + parts.join(", ") + "]"
        }
        for (key in value.keys) {
            left[0] = left[0] - 1
            if (left[0] < 0) {
                parts.add("...")
                break
            }
            parts.add(dumpText(key, depth - 1, left) + ": " + dumpText(value[key], depth - 1, left))
        }
        return "{" + parts.join(", ") + "}"
    }
}

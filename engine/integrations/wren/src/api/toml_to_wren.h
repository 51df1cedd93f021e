// TOML files as Wren values, for the Config and Resource bindings: reading a script's TOML file from the mount
// through core's one TOML reader (with its size cap and key-part bound) and writing a parsed value into a Wren
// slot. No binding lives here, and nothing is cached.
#pragma once

#include <toml++/toml.h>

#include <optional>
#include <string>

struct WrenVM;

namespace Orvel3D
{

// The root table of the mounted TOML file `path`, or nothing when it is missing, empty, larger than
// MaxTomlFileBytes (the mount's reader warns), does not parse or has a line naming too many key parts.
std::optional<toml::table> ReadTomlFile(const std::string& path);

// Writes the Wren value of `node` into `slot`: tables as Maps (keys in ascending byte order), arrays as Lists,
// strings with their length (an escaped NUL stays), dates and times as Strings. Every level of nesting uses the
// two slots after its own; the depth is bounded by the parser's nesting limit and ReadTomlFile's key-part limit.
void WriteTomlValue(WrenVM* vm, const toml::node& node, int slot);

} // namespace Orvel3D

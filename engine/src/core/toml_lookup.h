// The lenient typed lookup that the engine.toml and game.toml readers share: a missing key or a value that
// cannot become the field's type leaves the field as it was. Internal to orvel_core; includes toml++.
#pragma once

#include "core/engine_config.h"

#include <toml++/toml.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace Orvel3D::TomlLookup
{

// A TOML string replaces `field`; anything else leaves it.
void readString(const toml::table& table, std::string_view key, std::string& field);

// As readString, but a text longer than `maxBytes` is cut to at most that many bytes at a UTF-8 character
// boundary, and a warning naming `what` (for example "game.toml: Game.name") is appended to `warnings` when it
// is not null.
void readCappedString(const toml::table& table, std::string_view key, std::string& field, std::size_t maxBytes,
                      std::string_view what, std::vector<std::string>* warnings);

// A TOML string names the scale mode that replaces `field` (see ParseScaleMode); anything else leaves it.
void readScaleMode(const toml::table& table, std::string_view key, ScaleMode& field);

// A TOML boolean replaces `field`; an integer gives true when not 0; anything else leaves it.
void readBool(const toml::table& table, std::string_view key, bool& field);

// A TOML integer within the signed 32-bit range, a boolean (0 or 1), or a finite float with an integral value
// within that range replaces `field`; anything else leaves it.
void readInt(const toml::table& table, std::string_view key, std::int32_t& field);

// Reads the ten keys of a `Window` table into `settings`, in the documented order.
void readWindowBlock(const toml::table& window, WindowSettings& settings);

} // namespace Orvel3D::TomlLookup

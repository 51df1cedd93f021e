// The lenient typed lookup that the engine.toml and game.toml readers share: a missing key or a value that
// cannot become the field's type leaves the field as it was. Internal to orvel_core; includes toml++.
#pragma once

#include <toml++/toml.h>

#include <cstdint>
#include <string>
#include <string_view>

namespace Orvel3D::TomlLookup
{

// A TOML string replaces `field`; anything else leaves it.
void readString(const toml::table& table, std::string_view key, std::string& field);

// A TOML boolean replaces `field`; an integer gives true when not 0; anything else leaves it.
void readBool(const toml::table& table, std::string_view key, bool& field);

// A TOML integer within the signed 32-bit range, a boolean (0 or 1), or a finite float with an integral value
// within that range replaces `field`; anything else leaves it.
void readInt(const toml::table& table, std::string_view key, std::int32_t& field);

// Reads the ten keys of a `Window` table into the record's window block, in the documented order.
template <typename Record> void readWindowBlock(const toml::table& window, Record& record)
{
    readInt(window, "width", record.width);
    readInt(window, "height", record.height);
    readBool(window, "resizable", record.resizable);
    readBool(window, "borderless", record.borderless);
    readBool(window, "fullscreen", record.fullscreen);
    readBool(window, "maximized", record.maximized);
    readBool(window, "minimized", record.minimized);
    readInt(window, "design_width", record.designWidth);
    readInt(window, "design_height", record.designHeight);
    readString(window, "scale_mode", record.scaleMode);
}

} // namespace Orvel3D::TomlLookup

/*
 * Implements the lenient readers. Each one looks its key up with toml::at_path, so a dotted key
 * such as "Window.width" reaches into nested tables. It assigns the field only when the node has
 * one of the types it accepts and the value fits. A missing key, a wrong type or an out-of-range
 * value leaves the field unchanged, so defaults set before the read survive. readWindowBlock
 * applies these readers one key at a time to a Window table.
 */
#include "core/toml_lookup.h"

#include <fmt/format.h>

#include <cmath>
#include <limits>

namespace Orvel3D::TomlLookup
{
namespace
{

// The signed 32-bit limits, widened to 64 bits so that a TOML integer, which is 64-bit, can be
// compared against them before it is narrowed.
constexpr std::int64_t IntMin = std::numeric_limits<std::int32_t>::min();
constexpr std::int64_t IntMax = std::numeric_limits<std::int32_t>::max();

toml::node_view<const toml::node> lookup(const toml::table& table, std::string_view key)
{
    return toml::at_path(table, key);
}

// Cuts `text` to at most `maxBytes` bytes without splitting a UTF-8 character. Returns whether it was cut.
bool cutAtUtf8Boundary(std::string& text, std::size_t maxBytes)
{
    if (text.size() <= maxBytes)
        return false;
    // text[end] is the first byte that would be dropped; when it is a continuation byte, its
    // character began earlier. Example: "abé" is a, b, C3, A9; with maxBytes 3, text[3] is A9, so
    // end moves back to 2, and text[2] is C3, so the loop stops and the result is "ab".
    std::size_t end = maxBytes;
    // Step back over continuation bytes (10xxxxxx) to the start of the character that would be split.
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80)
        --end;
    text.resize(end);
    return true;
}

} // namespace

void readString(const toml::table& table, std::string_view key, std::string& field)
{
    if (const auto* text = lookup(table, key).as_string())
        field = text->get();
}

void readCappedString(const toml::table& table, std::string_view key, std::string& field, std::size_t maxBytes,
                      std::string_view what, std::vector<std::string>* warnings)
{
    const auto* text = lookup(table, key).as_string();
    if (!text)
        return;
    field = text->get();
    // The length is taken before the cut so that the warning shows both sizes, e.g. "is 300 bytes
    // long; cut to 256 bytes".
    const std::size_t length = field.size();
    if (cutAtUtf8Boundary(field, maxBytes) && warnings)
        warnings->push_back(fmt::format("{} is {} bytes long; cut to {} bytes", what, length, field.size()));
}

// The mode's text is read here and nowhere after, so that the rest of the engine passes the mode, not its name.
void readScaleMode(const toml::table& table, std::string_view key, ScaleMode& field)
{
    if (const auto* text = lookup(table, key).as_string())
        field = ParseScaleMode(text->get());
}

void readBool(const toml::table& table, std::string_view key, bool& field)
{
    const auto node = lookup(table, key);
    if (const auto* flag = node.as_boolean())
        field = flag->get();
    else if (const auto* number = node.as_integer())
        field = number->get() != 0;
}

void readInt(const toml::table& table, std::string_view key, std::int32_t& field)
{
    const auto node = lookup(table, key);
    if (const auto* number = node.as_integer())
    {
        const std::int64_t v = number->get();
        // An out-of-range integer is ignored rather than clamped: 3000000000 leaves the field as
        // it was.
        if (v >= IntMin && v <= IntMax)
            field = static_cast<std::int32_t>(v);
    }
    else if (const auto* flag = node.as_boolean())
    {
        field = flag->get() ? 1 : 0;
    }
    else if (const auto* real = node.as_floating_point())
    {
        const double v = real->get();
        // 2.0 becomes 2. 2.5, NaN, infinity and 3e9 are each skipped. The range test runs in
        // double, which holds every 32-bit integer exactly.
        if (std::isfinite(v) && std::trunc(v) == v && v >= static_cast<double>(IntMin) &&
            v <= static_cast<double>(IntMax))
            field = static_cast<std::int32_t>(v);
    }
}

void readWindowBlock(const toml::table& window, WindowSettings& settings)
{
    // Each read stands alone: a key that is missing or unusable leaves only its own setting
    // unchanged.
    readInt(window, "width", settings.width);
    readInt(window, "height", settings.height);
    readBool(window, "resizable", settings.resizable);
    readBool(window, "borderless", settings.borderless);
    readBool(window, "fullscreen", settings.fullscreen);
    readBool(window, "maximized", settings.maximized);
    readBool(window, "minimized", settings.minimized);
    readInt(window, "design_width", settings.designWidth);
    readInt(window, "design_height", settings.designHeight);
    readScaleMode(window, "scale_mode", settings.scaleMode);
}

} // namespace Orvel3D::TomlLookup

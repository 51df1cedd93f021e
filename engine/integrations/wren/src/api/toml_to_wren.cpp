#include "wren/api/toml_to_wren.h"

#include "core/fs_mount.h"

#include <wren.h>

#include <fmt/format.h>

#include <string>

namespace Orvel3D
{

namespace
{

// The most key parts one line of a script's TOML file may name (headers, dotted keys, keys of inline tables).
// The parser builds one nested table per part and frees them recursively, so a key of a hundred thousand parts
// would exhaust the stack; nesting of values is bounded by the parser itself.
constexpr int MaxKeyPartsPerLine = 128;

// Whether some line names more key parts than MaxKeyPartsPerLine. Counts the dots outside quotes in every key
// text of the line: a table header, and the text before each "=" back to the line start, "{" or ",". Lines of
// multi-line strings are read as lines too, which can only make the test stricter. One pass over the
// characters with a small state, kept whole so the quoting rules stay in one place.
bool namesTooManyKeyParts(const std::string& text)
{
    int lineParts = 0;
    int segmentDots = 0;
    char quote = 0;
    bool inHeader = false;
    bool lineStart = true;
    for (size_t i = 0; i < text.size(); ++i)
    {
        const char c = text[i];
        if (c == '\n')
        {
            lineParts = segmentDots = 0;
            quote = 0;
            inHeader = false;
            lineStart = true;
            continue;
        }
        if (quote != 0)
        {
            if (c == '\\' && quote == '"')
            {
                ++i;
            }
            else if (c == quote)
            {
                quote = 0;
            }
            continue;
        }
        if (lineStart && c == '[')
        {
            inHeader = true;
        }
        lineStart = lineStart && (c == ' ' || c == '\t');
        switch (c)
        {
        case '"':
        case '\'':
            quote = c;
            break;
        case '.':
            ++segmentDots;
            break;
        case ']':
            if (inHeader)
            {
                lineParts += segmentDots;
                inHeader = false;
            }
            segmentDots = 0;
            break;
        case '=':
            lineParts += segmentDots;
            segmentDots = 0;
            break;
        case '{':
        case ',':
            segmentDots = 0;
            break;
        case '#':
            while (i + 1 < text.size() && text[i + 1] != '\n')
            {
                ++i;
            }
            break;
        default:
            break;
        }
        if (lineParts + (inHeader ? segmentDots : 0) > MaxKeyPartsPerLine)
        {
            return true;
        }
    }
    return false;
}

std::string dateText(const toml::date& date)
{
    return fmt::format("{:04}-{:02}-{:02}", unsigned{date.year}, unsigned{date.month}, unsigned{date.day});
}

std::string timeText(const toml::time& time)
{
    return fmt::format("{:02}:{:02}:{:02}", unsigned{time.hour}, unsigned{time.minute}, unsigned{time.second});
}

// The printed form of a date-time: fraction of a second without trailing zeros, then the offset if any.
std::string dateTimeText(const toml::date_time& value)
{
    std::string text = dateText(value.date) + "T" + timeText(value.time);
    if (value.time.nanosecond != 0)
    {
        std::string fraction = fmt::format("{:09}", value.time.nanosecond);
        fraction.erase(fraction.find_last_not_of('0') + 1);
        text += "." + fraction;
    }
    if (value.offset)
    {
        const int minutes = value.offset->minutes;
        if (minutes == 0)
        {
            text += "Z";
        }
        else
        {
            const int magnitude = std::abs(minutes);
            text += fmt::format("{}{:02}:{:02}", minutes < 0 ? '-' : '+', magnitude / 60, magnitude % 60);
        }
    }
    return text;
}

void setSlotText(WrenVM* vm, int slot, const std::string& text)
{
    wrenSetSlotBytes(vm, slot, text.data(), text.size());
}

} // namespace

std::optional<toml::table> ReadTomlFile(const std::string& path)
{
    if (path.empty() || !FsMount::exists(path.c_str()))
    {
        return std::nullopt;
    }
    const std::string text = FsMount::readTextFile(path.c_str());
    if (text.empty() || namesTooManyKeyParts(text))
    {
        return std::nullopt;
    }
    toml::parse_result parsed = toml::noex::parse(text);
    if (!parsed)
    {
        return std::nullopt;
    }
    return std::move(parsed).table();
}

void WriteTomlValue(WrenVM* vm, const toml::node& node, int slot)
{
    wrenEnsureSlots(vm, slot + 3);
    if (const toml::table* table = node.as_table())
    {
        wrenSetSlotNewMap(vm, slot);
        for (const auto& [key, value] : *table)
        {
            setSlotText(vm, slot + 1, std::string(key.str()));
            WriteTomlValue(vm, value, slot + 2);
            wrenSetMapValue(vm, slot, slot + 1, slot + 2);
        }
        return;
    }
    if (const toml::array* array = node.as_array())
    {
        wrenSetSlotNewList(vm, slot);
        for (const toml::node& element : *array)
        {
            WriteTomlValue(vm, element, slot + 1);
            wrenInsertInList(vm, slot, -1, slot + 1);
        }
        return;
    }
    if (const auto* text = node.as_string())
    {
        setSlotText(vm, slot, text->get());
    }
    else if (const auto* integer = node.as_integer())
    {
        wrenSetSlotDouble(vm, slot, static_cast<double>(integer->get()));
    }
    else if (const auto* number = node.as_floating_point())
    {
        wrenSetSlotDouble(vm, slot, number->get());
    }
    else if (const auto* boolean = node.as_boolean())
    {
        wrenSetSlotBool(vm, slot, boolean->get());
    }
    else if (const auto* date = node.as_date())
    {
        setSlotText(vm, slot, dateText(date->get()));
    }
    else if (const auto* time = node.as_time())
    {
        setSlotText(vm, slot, timeText(time->get()));
    }
    else if (const auto* dateTime = node.as_date_time())
    {
        setSlotText(vm, slot, dateTimeText(dateTime->get()));
    }
}

} // namespace Orvel3D

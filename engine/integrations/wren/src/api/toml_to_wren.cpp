/*
 * Turns TOML files into Wren values. ReadTomlFile checks the mount and hands the file's text to
 * core's parser. WriteTomlValue walks a parsed node depth first: it builds each Map or List in the
 * slot it is given and fills every child one or two slots above it. Wren has no date or time type,
 * so the local helpers print those values as text.
 */
#include "wren/api/toml_to_wren.h"

#include "core/fs_mount.h"
#include "core/toml_document.h"

#include <wren.h>

#include <fmt/format.h>

#include <string>

namespace Orvel3D
{

namespace
{

std::string dateText(const toml::date& date)
{
    // Each field is widened to unsigned so it prints as a zero-padded number: year 5, month 3, day
    // 7 gives "0005-03-07".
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
        // The fraction always has nine digits. 500000000 prints as "500000000", and the erase
        // trims it to "5". Because the value is non-zero, find_last_not_of always finds a digit.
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
            // The sign is taken from `minutes` and the digits from its magnitude. For example,
            // -330 gives 330, printed as "-05:30".
            const int magnitude = std::abs(minutes);
            text += fmt::format("{}{:02}:{:02}", minutes < 0 ? '-' : '+', magnitude / 60, magnitude % 60);
        }
    }
    return text;
}

void setSlotText(WrenVM* vm, int slot, const std::string& text)
{
    // The text is set with its explicit length, so a NUL inside a TOML string reaches Wren instead
    // of cutting the string short.
    wrenSetSlotBytes(vm, slot, text.data(), text.size());
}

} // namespace

std::optional<toml::table> ReadTomlFile(const std::string& path)
{
    // An empty path or a missing file gives nothing before any read is tried.
    if (path.empty() || !FsMount::exists(path.c_str()))
    {
        return std::nullopt;
    }
    const std::string text = FsMount::readTextFile(path.c_str(), MaxTomlFileBytes);
    // Empty text is treated like a missing file, not parsed as an empty table.
    if (text.empty())
    {
        return std::nullopt;
    }
    return ParseTomlDocument(text, nullptr);
}

void WriteTomlValue(WrenVM* vm, const toml::node& node, int slot)
{
    // Only slot through slot+2 are used at this level. A nested value recurses at slot+2, which
    // makes sure of its own two slots above that.
    wrenEnsureSlots(vm, slot + 3);
    if (const toml::table* table = node.as_table())
    {
        wrenSetSlotNewMap(vm, slot);
        for (const auto& [key, value] : *table)
        {
            // The key goes into slot+1 and the value is built in slot+2, so that building the
            // value cannot overwrite the key.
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
            // Index -1 appends, so the List keeps the array's order.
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
        // TOML integers become Wren numbers (doubles), which hold integers exactly only up to
        // 2^53.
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

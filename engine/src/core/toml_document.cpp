#include "core/toml_document.h"

#include <fmt/format.h>

#include <utility>

namespace Orvel3D
{
namespace
{

// Whether some line names more key parts than MaxTomlKeyPartsPerLine. Counts the dots outside quotes in every key
// text of the line: a table header, and the text before each "=" back to the line start, "{" or ",". Lines of
// multi-line strings are read as lines too, which can only make the test stricter. One pass over the
// characters with a small state, kept whole so the quoting rules stay in one place.
bool namesTooManyKeyParts(std::string_view text)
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
        if (lineParts + (inHeader ? segmentDots : 0) > MaxTomlKeyPartsPerLine)
        {
            return true;
        }
    }
    return false;
}

} // namespace

std::optional<toml::table> ParseTomlDocument(std::string_view text, std::string* error)
{
    if (text.size() > MaxTomlFileBytes)
    {
        if (error)
            *error = fmt::format("{} bytes, more than the limit of {} bytes", text.size(), MaxTomlFileBytes);
        return std::nullopt;
    }
    if (namesTooManyKeyParts(text))
    {
        if (error)
            *error = fmt::format("a line names more than {} key parts", MaxTomlKeyPartsPerLine);
        return std::nullopt;
    }
    toml::parse_result parsed = toml::noex::parse(text);
    if (!parsed)
    {
        if (error)
        {
            const toml::parse_error& failure = parsed.error();
            *error = fmt::format("line {}, column {}: {}", failure.source().begin.line,
                                 failure.source().begin.column, failure.description());
        }
        return std::nullopt;
    }
    return std::move(parsed).table();
}

} // namespace Orvel3D

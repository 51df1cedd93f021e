// The engine's one entry to the TOML parser: engine.toml, game.toml and the TOML files that scripts load are all
// parsed here, behind the guards that text from a game needs (a size cap and a bound on the key parts a line may
// name). It does not look keys up (toml_lookup does that for the two settings files) and it does not log: the
// reason for a refusal goes back to the caller.
#pragma once

#include <toml++/toml.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace Orvel3D
{

// The largest TOML document parsed, in bytes. Real configurations are a few kilobytes; parsing takes about 40 ns
// a byte, so this keeps one parse near a tenth of a second. Readers of TOML files pass it to the mount's reader,
// which refuses a larger file before reading it.
inline constexpr std::uint64_t MaxTomlFileBytes = 2ull * 1024 * 1024;

// The most key parts one line may name (a table header, a dotted key, the keys of an inline table). The parser
// builds one nested table per part and frees them recursively, so a key of a hundred thousand parts would
// exhaust the stack; the nesting of values is bounded by the parser itself.
inline constexpr int MaxTomlKeyPartsPerLine = 128;

// Parses `text` as one whole TOML document and returns its root table. Returns nothing for a text longer than
// MaxTomlFileBytes, for one with a line naming more than MaxTomlKeyPartsPerLine key parts, and for one that does
// not parse; `error` (when not null) then receives the reason, for a syntax error "line L, column C:
// description". `error` is left as it was on success.
std::optional<toml::table> ParseTomlDocument(std::string_view text, std::string* error);

} // namespace Orvel3D

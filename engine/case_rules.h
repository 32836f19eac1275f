#pragma once
// The case rules every rename uses. Pure functions on UTF-8 byte strings: they touch no
// disk and never fail. Bytes that are not valid UTF-8 count as characters of their own
// that are never lower-case letters and are kept as they are.
#include <string>
#include <string_view>
#include <vector>

namespace nimbrel {

// The lower-case form of the whole name: each code point is replaced by its simple
// lower-case mapping (one code point for one), everything else stays byte for byte.
std::string LowerName(std::string_view name);
// The same into `out` (its old contents replaced), which keeps its room from name to name.
void LowerName(std::string_view name, std::string& out);

// Whether `ch`, one character of a name (a UTF-8 sequence or a lone byte), is a lower-case
// letter. An empty text (a character that is missing) is not.
bool IsLowerChar(std::string_view ch);

// The first `count` characters of `name` (fewer when the name is shorter).
std::vector<std::string_view> leadingChars(std::string_view name, int count);

// Whether the first or the second character of `name` is a lower-case letter. Both are
// always tested; a missing second character counts as not lower-case.
bool HasLowerLead(std::string_view name);

// Exact comparison of a folder text with a list of root texts: nothing is trimmed or
// folded first.
bool isInRootList(std::string_view text, const std::vector<std::string>& roots);

}  // namespace nimbrel

#pragma once
// HTML's named character references ("&amp;", "&eacute", ...): the whole table, with and
// without the semicolon where HTML allows both.
#include <string_view>

namespace nimbrel::site::html {

struct NamedReference {
    const char* name;  // without the '&', with the ';' where the spelling has one
    char32_t first;
    char32_t second;  // 0 when the reference stands for one code point
};

// The reference spelled exactly `name` (case matters), or null.
const NamedReference* findNamedReference(std::string_view name);

}  // namespace nimbrel::site::html

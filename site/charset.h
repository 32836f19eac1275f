#pragma once
// Reading a page's bytes in the encoding it is written in. Site mode only handles
// encodings in which every ASCII byte stands for its ASCII character wherever a character
// starts, so markup can be tokenized on the bytes themselves; a page in any other encoding
// (UTF-16, say) is reported instead of being read wrongly.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

struct UConverter;

namespace nimbrel::site {

// One encoding, opened for one thread. UTF-8 and windows-1252 are decoded here; every
// other encoding goes through an ICU converter.
class Charset {
public:
    // `name` is a label as a page may declare it ("latin1", "UTF-8", "Shift_JIS"), resolved
    // the way browsers resolve it ("iso-8859-1" and "us-ascii" mean windows-1252).
    explicit Charset(std::string_view label);
    ~Charset();
    Charset(const Charset&) = delete;
    Charset& operator=(const Charset&) = delete;

    // Whether the label names an encoding site mode can read.
    bool usable() const { return kind_ != Kind::Unusable; }
    // The resolved name: "UTF-8", "windows-1252", or the label itself.
    const std::string& name() const { return name_; }
    bool isUtf8() const { return kind_ == Kind::Utf8; }
    // Whether every character is one byte.
    bool isSingleByte() const { return kind_ != Kind::Icu || singleByte_; }

    // Decodes the character starting at `i` and moves `i` past it. A byte sequence that is
    // not a character of the encoding gives -1 and moves past one byte.
    int32_t next(std::string_view bytes, std::size_t& i);
    // Appends `c` in this encoding; false (and nothing appended) when it has no spelling
    // for `c`.
    bool encode(char32_t c, std::string& out);

private:
    enum class Kind { Utf8, Windows1252, Icu, Unusable };
    Kind kind_ = Kind::Unusable;
    bool singleByte_ = false;
    std::string name_;
    UConverter* converter_ = nullptr;
};

// The resolved name of a declared label, or empty when browsers would ignore the label.
// UTF-16 labels give "UTF-8", as browsers do for a declaration inside the page's bytes.
std::string resolvedCharsetLabel(std::string_view label);

bool isValidUtf8(std::string_view bytes);

// Appends `c` as UTF-8.
void appendUtf8(char32_t c, std::string& out);

// What a page's first bytes say about its encoding.
struct DeclaredCharset {
    std::string label;         // the resolved label; empty when nothing is declared
    std::size_t bomLength = 0;  // the byte-order mark's length, 0 without one
    bool utf16 = false;        // a UTF-16 byte-order mark
};

// HTML: the byte-order mark, else a <meta charset> or <meta http-equiv="content-type">
// within the first 1024 bytes, found the way browsers pre-scan a page.
DeclaredCharset declaredHtmlCharset(std::string_view bytes);
// CSS: the byte-order mark, else an @charset rule at the very start.
DeclaredCharset declaredCssCharset(std::string_view bytes);
// SVG and other XML: the byte-order mark, else the XML declaration's encoding.
DeclaredCharset declaredXmlCharset(std::string_view bytes);

}  // namespace nimbrel::site

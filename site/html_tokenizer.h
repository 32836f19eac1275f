#pragma once
// A tokenizer for HTML that follows HTML's own tokenization states for everything that
// decides where a tag and its attributes lie: tags, attribute values in every quoting
// style, comments, doctypes, bogus comments, CDATA sections in foreign content, and the
// raw-text, RCDATA, script-data and plaintext content of the elements that have them.
// Text is skipped, not decoded. It works on the page's bytes (any encoding that spells
// ASCII as ASCII) and reports byte offsets; it allocates nothing per tag once warmed up.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace nimbrel::site::html {

struct Attribute {
    std::string_view name;         // as written
    std::size_t valueOffset = 0;   // first byte of the value, inside any quotes
    std::size_t valueLength = 0;   // 0 for an attribute written without a value
    char quote = 0;                // '"', '\'' or 0 for an unquoted value
};

struct Tag {
    bool endTag = false;
    bool selfClosing = false;
    std::string_view name;          // as written
    std::size_t begin = 0;          // offset of its '<'
    std::size_t end = 0;            // offset just past its '>'
    std::vector<Attribute> attributes;  // the first of each name only, as HTML keeps them
};

// A set of names, as cheap to ask as can be and as loose as that makes it: by a name's
// first byte and length (bit k of `lengths[c]`: names of length k that start with c; names
// of 15 bytes or more count as 15). Every name put in is kept; some others are too. Letters
// are kept in either case.
struct NameFilter {
    std::uint16_t lengths[256] = {};

    constexpr void keep(const char* name)
    {
        std::size_t length = 0;
        while (name[length])
            ++length;
        const unsigned char first = static_cast<unsigned char>(name[0]);
        const std::uint16_t bit = static_cast<std::uint16_t>(1u << (length < 15 ? length : 15));
        lengths[first] |= bit;
        if (first >= 'a' && first <= 'z')
            lengths[first - 32] |= bit;
    }
    bool keeps(std::string_view name) const
    {
        if (name.empty())
            return false;
        const std::size_t length = name.size() < 15 ? name.size() : 15;
        return (lengths[static_cast<unsigned char>(name[0])] >> length) & 1u;
    }
};

// A comment or processing instruction that may hold references: a server-side include
// ("<!--#include virtual=... -->"), a conditional comment ("<!--[if IE]>...<![endif]-->"),
// an "<?xml-stylesheet ...?>".
struct Markup {
    enum Kind : unsigned char { Directive, Conditional, Instruction } kind = Directive;
    std::size_t begin = 0;  // the comment's text (after "<!--"; after "<?" for an
    std::size_t end = 0;    // instruction), up to its "-->" or "?>"
};

// What the text after the last tag is, as the tree builder tells the tokenizer.
enum class TextState { Data, RcData, RawText, ScriptData, PlainText };

class Tokenizer {
public:
    explicit Tokenizer(std::string_view input, std::size_t start = 0) : s_(input), p_(start) {}

    // Moves to the next start or end tag. False at the end of the input (a tag cut off by
    // the end is no tag).
    bool next(Tag& tag);

    // Called after a start tag: its content is of this kind, up to `</endTagName`.
    void setTextState(TextState state, std::string_view endTagName = {});
    // Whether <![CDATA[ opens a CDATA section (in SVG and MathML) rather than a comment.
    void setCdataAllowed(bool allowed) { cdata_ = allowed; }
    // Start tags keep only the attributes `filter` keeps (all when null); the first of each
    // name still wins. `filter` is held, not copied.
    void keepAttributes(const NameFilter* filter) { attributes_ = filter; }
    // With `startTags`, next() passes over the tags it finds in text (not the end tag that
    // closes raw text, RCDATA or script data) that its reader has said it can do without:
    // every end tag, and every start tag that keeps no attribute and whose name
    // `startTags` does not keep. Null: every tag. `startTags` is held, not copied.
    void passOver(const NameFilter* startTags) { startTags_ = startTags; }
    std::size_t position() const { return p_; }
    // Comments and instructions of the kinds Markup names, met in the data state, are added
    // to `found` (null: none), in the order met; the reader takes them after each next().
    void watchMarkup(std::vector<Markup>* found) { markup_ = found; }

private:
    // Inside next(), which runs once a tag: a call each would cost about as much as a short
    // tag's reading.
    [[gnu::always_inline]] inline bool skipData();
    bool skipRawText();
    bool skipScriptData();
    void skipMarkupDeclaration();
    [[gnu::always_inline]] inline bool readTag(Tag& tag, bool endTag);

    std::string_view s_;
    std::size_t p_ = 0;
    TextState state_ = TextState::Data;
    std::string endTagName_;
    bool cdata_ = false;
    const NameFilter* attributes_ = nullptr;
    const NameFilter* startTags_ = nullptr;
    std::vector<Markup>* markup_ = nullptr;
};

// Whether `name` equals `lower` (which is all lower-case ASCII), ignoring ASCII case.
inline bool nameIs(std::string_view name, std::string_view lower)
{
    if (name.size() != lower.size())
        return false;
    for (std::size_t k = 0; k < name.size(); ++k) {
        const char c = name[k];
        if ((c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c) != lower[k])
            return false;
    }
    return true;
}

// A character reference as HTML reads it at `raw[i]` (the '&') inside an attribute value.
// On success returns the number of bytes it spans and sets the code points (`second` is 0
// when it stands for one); 0 when the '&' is a plain character there.
std::size_t characterReference(std::string_view raw, std::size_t i, char32_t& first,
                               char32_t& second);

// A tag or attribute name as HTML reports it: ASCII lower-cased, U+0000 as U+FFFD.
std::string normalizedName(std::string_view name);

}  // namespace nimbrel::site::html

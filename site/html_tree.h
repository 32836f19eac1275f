#pragma once
// The tree builder's part in reading HTML, kept apart from the tokenizer as HTML's own
// tree builder is: which elements hold raw text, RCDATA, script data or plain text; where
// SVG and MathML (foreign content) begin and end, and HTML inside them again; whether a
// CDATA section can open; whether an element is inside <template>. Only what decides how
// the page's bytes are read is kept: no tree is built.
#include <string_view>
#include <vector>

#include "site/html_tokenizer.h"

namespace nimbrel::site::html {

// What the text after a start tag is to the scanner.
enum class Content {
    Markup,       // more tags
    StyleSheet,   // a <style>'s text
    Script,       // a <script>'s text
    Text,         // text that holds no references (textarea, title, xmp, iframe, plaintext)
    OtherAgents,  // raw text to this page, but markup to a user agent without frames,
                  // scripts or plug-ins, which follows its links: noframes, noscript,
                  // noembed
};

struct Opened {
    Content content = Content::Markup;
    TextState state = TextState::Data;  // what the tokenizer reads next
    bool toNextTag = false;  // in SVG or MathML: the text runs to the next tag, not to
                             // the element's end tag
};

// The names of the HTML elements that may hold anything but markup (raw text, RCDATA,
// script data, plain text) or open SVG, MathML or <template>, and some others: the start
// tags that change the rules in plain HTML.
inline constexpr NameFilter kOtherContent = [] {
    NameFilter names;
    for (const char* name : {"script", "style", "textarea", "title", "xmp", "iframe", "noembed",
                             "noframes", "noscript", "plaintext", "template", "svg", "math"})
        names.keep(name);
    return names;
}();

class TreeRules {
public:
    // `xml`: the page is read as XML (every SVG file, XHTML with an XML declaration), so
    // "<x/>" is an empty element and CDATA sections exist everywhere. `svgFile`: the
    // document itself is SVG.
    TreeRules(bool xml, bool svgFile) : xml_(xml), svgFile_(svgFile), foreign_(svgFile) {}

    bool foreign() const { return foreign_; }
    bool cdataAllowed() const { return xml_ || foreign(); }
    bool inTemplate() const { return templates_ > 0; }
    // Whether the rules are in plain HTML, where only the start tags kOtherContent keeps
    // change them: not in SVG or MathML, not inside <template>.
    bool plain() const { return !foreign_ && templates_ == 0 && frames_.empty(); }

    // A start tag, once its references are taken: what follows it, into `opened`. The
    // tokenizer is to be told its `state` with the tag's name as the end tag it waits for.
    void startTag(const Tag& tag, Opened& opened)
    {
        opened = Opened();
        if (foreign() || kOtherContent.keeps(tag.name))  // else it changes nothing
            openElement(tag, opened);
    }
    void endTag(const Tag& tag)
    {
        if (templates_ > 0 || !frames_.empty())  // else no end tag changes anything
            closeElement(tag);
    }

private:
    void openElement(const Tag& tag, Opened& opened);
    void closeElement(const Tag& tag);

    struct Frame {
        std::string_view name;
        bool foreign;
    };

    // What foreign() says once frames_ has changed.
    void framesChanged() { foreign_ = frames_.empty() ? svgFile_ : frames_.back().foreign; }

    bool xml_;
    bool svgFile_;
    bool foreign_;  // whether the current element is in SVG or MathML
    int templates_ = 0;
    std::vector<Frame> frames_;
};

}  // namespace nimbrel::site::html

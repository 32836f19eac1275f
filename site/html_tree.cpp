#include "site/html_tree.h"

#include "site/scan_chars.h"

namespace nimbrel::site::html {

namespace {

// Start tags that end SVG and MathML content and are read as HTML again.
bool isBreakout(std::string_view name)
{
    static const char* const kNames[] = {
        "b", "big", "blockquote", "body", "br", "center", "code", "dd", "div", "dl", "dt",
        "em", "embed", "h1", "h2", "h3", "h4", "h5", "h6", "head", "hr", "i", "img", "li",
        "listing", "menu", "meta", "nobr", "ol", "p", "pre", "ruby", "s", "small", "span",
        "strong", "strike", "sub", "sup", "table", "tt", "u", "ul", "var"};
    for (const char* n : kNames)
        if (nameIs(name, n))
            return true;
    return false;
}

// What an HTML element (not SVG or MathML) holds, by its name.
Opened htmlContent(std::string_view name)
{
    if (name.size() < 3 || name.size() > 9)
        return {};
    switch (lowerAscii(name[0])) {
    case 's':
        if (nameIs(name, "script"))
            return {Content::Script, TextState::ScriptData, false};
        if (nameIs(name, "style"))
            return {Content::StyleSheet, TextState::RawText, false};
        break;
    case 't':
        if (nameIs(name, "textarea") || nameIs(name, "title"))
            return {Content::Text, TextState::RcData, false};
        break;
    case 'x':
    case 'i':
        if (nameIs(name, "xmp") || nameIs(name, "iframe"))
            return {Content::Text, TextState::RawText, false};
        break;
    case 'n':
        // noscript as a browser that runs scripts reads it.
        if (nameIs(name, "noembed") || nameIs(name, "noframes") || nameIs(name, "noscript"))
            return {Content::OtherAgents, TextState::RawText, false};
        break;
    case 'p':
        if (nameIs(name, "plaintext"))
            return {Content::Text, TextState::PlainText, false};
        break;
    default:
        break;
    }
    return {};
}

}  // namespace

void TreeRules::openElement(const Tag& tag, Opened& opened)
{
    const bool foreign = this->foreign();
    const std::string_view name = tag.name;
    if (!(tag.selfClosing && xml_)) {
        if (!foreign) {
            opened = htmlContent(name);
        } else if (!tag.selfClosing && (nameIs(name, "style") || nameIs(name, "script"))) {
            opened.content = nameIs(name, "style") ? Content::StyleSheet : Content::Script;
            opened.toNextTag = true;
        }
    }
    if (tag.selfClosing)
        return;
    if (!foreign) {
        if (nameIs(name, "template"))
            ++templates_;
        else if (nameIs(name, "svg"))
            frames_.push_back({"svg", true});
        else if (nameIs(name, "math"))
            frames_.push_back({"math", true});
        framesChanged();
        return;
    }
    if (!frames_.empty() && isBreakout(name)) {
        while (!frames_.empty() && frames_.back().foreign)
            frames_.pop_back();
        framesChanged();
        return;
    }
    static const char* const kHtmlInside[] = {"foreignobject", "desc", "title", "mi",
                                             "mo", "mn", "ms", "mtext"};
    for (const char* n : kHtmlInside)
        if (nameIs(name, n)) {
            frames_.push_back({n, false});
            break;
        }
    framesChanged();
}

void TreeRules::closeElement(const Tag& tag)
{
    if (templates_ > 0 && !foreign() && nameIs(tag.name, "template"))
        --templates_;
    for (std::size_t k = frames_.size(); k > 0; --k)
        if (nameIs(tag.name, frames_[k - 1].name)) {
            frames_.resize(k - 1);
            framesChanged();
            break;
        }
}

}  // namespace nimbrel::site::html

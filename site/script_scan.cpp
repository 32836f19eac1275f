#include "site/script_scan.h"

#include "site/js_tokenizer.h"

namespace nimbrel::site {

bool findScriptLiterals(std::string_view script, bool module, std::vector<ScriptLiteral>& out)
{
    out.clear();
    // One list a thread, used again script after script.
    thread_local std::vector<js::Token> tokens;
    if (!js::tokenize(script, module, tokens)) {
        if (tokens.capacity() > (std::size_t(1) << 20))
            std::vector<js::Token>().swap(tokens);
        return false;
    }
    auto isPlus = [&](std::size_t k) {
        const js::Token& t = tokens[k];
        return t.kind == js::TokenKind::Punctuator &&
               script.substr(t.begin, t.end - t.begin).compare(0, 1, "+") == 0 &&
               t.end - t.begin <= 2 && script.substr(t.begin, t.end - t.begin) != "++";
    };
    for (std::size_t k = 0; k < tokens.size(); ++k) {
        const js::Token& t = tokens[k];
        ScriptLiteral literal;
        switch (t.kind) {
        case js::TokenKind::String:
        case js::TokenKind::Template:
            literal.offset = t.begin + 1;
            literal.length = t.end - t.begin - 2;
            literal.joined = (k > 0 && isPlus(k - 1)) || (k + 1 < tokens.size() && isPlus(k + 1));
            break;
        case js::TokenKind::TemplateHead:  // `...${
            literal.offset = t.begin + 1;
            literal.length = t.end - t.begin - 3;
            literal.joined = true;
            break;
        case js::TokenKind::TemplateMiddle:  // }...${
            literal.offset = t.begin + 1;
            literal.length = t.end - t.begin - 3;
            literal.joined = true;
            break;
        case js::TokenKind::TemplateTail:  // }...`
            literal.offset = t.begin + 1;
            literal.length = t.end - t.begin - 2;
            literal.joined = true;
            break;
        default:
            continue;
        }
        if (literal.length > 0)
            out.push_back(literal);
    }
    return true;
}

bool looksLikeAddress(std::string_view value)
{
    if (value.empty() || value.size() > 2048 || value[0] == '#' || value[0] == '?')
        return false;
    bool mark = false;
    for (char c : value) {
        const unsigned char u = static_cast<unsigned char>(c);
        if (u <= 0x20 || u == 0x7F || c == '<' || c == '>' || c == '"' || c == '{' || c == '}')
            return false;
        mark = mark || c == '.' || c == '/';
    }
    return mark;
}

}  // namespace nimbrel::site

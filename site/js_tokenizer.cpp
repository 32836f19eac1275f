#include "site/js_tokenizer.h"

#include <cstring>

namespace nimbrel::site::js {

namespace {

bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

bool isNameStart(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '$' || c == '_' ||
           c == '\\' || static_cast<unsigned char>(c) >= 0x80;
}

bool isNamePart(char c)
{
    return isNameStart(c) || isDigit(c);
}

// What an opening brace began: a block (a statement list), an expression (an object
// literal, a class body read as one) or a template's substitution.
enum class Brace : unsigned char { Block, Expression, Substitution };

// Whether `word` is one after which a '/' starts a regular expression.
bool regexAfterWord(std::string_view word)
{
    static constexpr std::string_view kWords[] = {
        "return", "typeof", "instanceof", "in",   "of",    "new",  "delete", "void",
        "throw",  "case",   "do",         "else", "yield", "await", "extends"};
    for (std::string_view w : kWords)
        if (word == w)
            return true;
    return false;
}

// Whether a '{' after `word` opens an object literal rather than a block.
bool expressionAfterWord(std::string_view word)
{
    static constexpr std::string_view kWords[] = {"return", "typeof", "instanceof", "in",
                                                  "of",     "new",    "delete",     "void",
                                                  "throw",  "case",   "yield",      "await"};
    for (std::string_view w : kWords)
        if (word == w)
            return true;
    return false;
}

// Punctuators, longest first within each first character's group.
constexpr std::string_view kPunctuators[] = {
    ">>>=", "...", "===", "!==", "**=", "<<=", ">>=", ">>>", "&&=", "||=", "?\?=",
    "=>",   "==",  "!=",  "<=",  ">=",  "&&",  "||",  "??",  "?.",  "++",  "--",
    "+=",   "-=",  "*=",  "%=",  "&=",  "|=",  "^=",  "/=",  "<<",  ">>",  "**",
};

class Reader {
public:
    Reader(std::string_view s, bool module, std::vector<Token>& tokens)
        : s_(s), n_(s.size()), module_(module), tokens_(tokens)
    {
    }

    bool run();

private:
    // A line terminator at p_: its length, 0 when none (U+2028 and U+2029 in UTF-8 too).
    std::size_t lineEndAt(std::size_t p) const
    {
        const char c = s_[p];
        if (c == '\n')
            return 1;
        if (c == '\r')
            return p + 1 < n_ && s_[p + 1] == '\n' ? 2 : 1;
        if (c == '\xE2' && p + 2 < n_ && s_[p + 1] == '\x80' &&
            (s_[p + 2] == '\xA8' || s_[p + 2] == '\xA9'))
            return 3;
        return 0;
    }
    // White space other than line ends at p: its length, 0 when none.
    std::size_t spaceAt(std::size_t p) const
    {
        const char c = s_[p];
        if (c == ' ' || c == '\t' || c == '\v' || c == '\f')
            return 1;
        const unsigned char u = static_cast<unsigned char>(c);
        if (u < 0x80)
            return 0;
        if (c == '\xC2' && p + 1 < n_ && s_[p + 1] == '\xA0')  // no-break space
            return 2;
        if (c == '\xEF' && p + 2 < n_ && s_[p + 1] == '\xBB' && s_[p + 2] == '\xBF')  // BOM
            return 3;
        if (c == '\xE2' && p + 2 < n_ && s_[p + 1] == '\x80') {
            const unsigned char t = static_cast<unsigned char>(s_[p + 2]);
            if ((t >= 0x80 && t <= 0x8A) || t == 0xAF)  // en quad .. hair space, narrow nbsp
                return 3;
        }
        if (c == '\xE2' && p + 2 < n_ && s_[p + 1] == '\x81' && s_[p + 2] == '\x9F')
            return 3;  // medium mathematical space
        if (c == '\xE3' && p + 2 < n_ && s_[p + 1] == '\x80' && s_[p + 2] == '\x80')
            return 3;  // ideographic space
        if (c == '\xE1' && p + 2 < n_ && s_[p + 1] == '\x9A' && s_[p + 2] == '\x80')
            return 3;  // ogham space mark
        return 0;
    }

    bool skipSpaceAndComments();
    bool readString(char quote);
    // From just past '`' or '}': the template's characters up to '`' or "${".
    bool readTemplateChars(std::size_t begin, bool head);
    bool readRegExp();
    void readName();
    bool readNumber();
    void readPunctuator();
    bool slashStartsRegExp() const;
    Brace braceKind() const;
    void push(TokenKind kind, std::size_t begin)
    {
        tokens_.push_back({kind, static_cast<std::uint32_t>(begin), static_cast<std::uint32_t>(p_)});
        lineStart_ = false;
    }
    std::string_view text(const Token& t) const { return s_.substr(t.begin, t.end - t.begin); }

    std::string_view s_;
    std::size_t n_;
    std::size_t p_ = 0;
    bool module_;
    bool lineStart_ = true;  // nothing but spaces and comments since the last line end
    std::vector<Token>& tokens_;
    std::vector<Brace> braces_;
    std::vector<bool> parens_;  // per open '(': whether if, while, for or with came before
    // What the last ')' or '}' closed, for a '/' right after it.
    bool parenBeforeStatement_ = false;
    Brace lastBrace_ = Brace::Block;
};

bool Reader::skipSpaceAndComments()
{
    while (p_ < n_) {
        if (const std::size_t end = lineEndAt(p_)) {
            p_ += end;
            lineStart_ = true;
            continue;
        }
        if (const std::size_t space = spaceAt(p_)) {
            p_ += space;
            continue;
        }
        const char c = s_[p_];
        bool lineComment = false;
        if (c == '/' && p_ + 1 < n_ && s_[p_ + 1] == '/')
            lineComment = true;
        else if (!module_ && c == '<' && s_.compare(p_, 4, "<!--") == 0)
            lineComment = true;
        else if (!module_ && lineStart_ && c == '-' && s_.compare(p_, 3, "-->") == 0)
            lineComment = true;
        if (lineComment) {
            while (p_ < n_ && !lineEndAt(p_))
                ++p_;
            continue;
        }
        if (c == '/' && p_ + 1 < n_ && s_[p_ + 1] == '*') {
            std::size_t q = p_ + 2;
            for (;;) {
                if (q + 1 >= n_)
                    return false;  // a comment that does not end
                if (s_[q] == '*' && s_[q + 1] == '/')
                    break;
                if (lineEndAt(q))
                    lineStart_ = true;
                ++q;
            }
            p_ = q + 2;
            continue;
        }
        break;
    }
    return true;
}

bool Reader::readString(char quote)
{
    const std::size_t begin = p_++;
    while (p_ < n_) {
        const char c = s_[p_];
        if (c == quote) {
            ++p_;
            push(TokenKind::String, begin);
            return true;
        }
        if (c == '\\') {
            ++p_;
            if (p_ >= n_)
                return false;
            const std::size_t end = lineEndAt(p_);
            p_ += end ? end : 1;
            continue;
        }
        if (c == '\n' || c == '\r')
            return false;  // U+2028 and U+2029 may stand in a string
        ++p_;
    }
    return false;
}

bool Reader::readTemplateChars(std::size_t begin, bool head)
{
    while (p_ < n_) {
        const char c = s_[p_];
        if (c == '`') {
            ++p_;
            push(head ? TokenKind::Template : TokenKind::TemplateTail, begin);
            return true;
        }
        if (c == '$' && p_ + 1 < n_ && s_[p_ + 1] == '{') {
            p_ += 2;
            push(head ? TokenKind::TemplateHead : TokenKind::TemplateMiddle, begin);
            braces_.push_back(Brace::Substitution);
            return true;
        }
        p_ += c == '\\' && p_ + 1 < n_ ? 2 : 1;
    }
    return false;
}

bool Reader::readRegExp()
{
    const std::size_t begin = p_++;
    bool inClass = false;
    for (;;) {
        if (p_ >= n_ || lineEndAt(p_))
            return false;
        const char c = s_[p_];
        if (c == '\\') {
            ++p_;
            if (p_ >= n_ || lineEndAt(p_))
                return false;
            ++p_;
            continue;
        }
        ++p_;
        if (c == '[')
            inClass = true;
        else if (c == ']')
            inClass = false;
        else if (c == '/' && !inClass)
            break;
    }
    while (p_ < n_ && isNamePart(s_[p_]) && s_[p_] != '\\')
        ++p_;
    push(TokenKind::RegExp, begin);
    return true;
}

void Reader::readName()
{
    const std::size_t begin = p_;
    while (p_ < n_ && isNamePart(s_[p_])) {
        if (s_[p_] == '\\') {  // \uXXXX or \u{...}
            p_ += 2;
            if (p_ < n_ && s_[p_] == '{') {
                while (p_ < n_ && s_[p_] != '}')
                    ++p_;
                ++p_;
            } else {
                p_ += 4;
            }
            if (p_ > n_)
                p_ = n_;
            continue;
        }
        if (static_cast<unsigned char>(s_[p_]) >= 0x80 && (lineEndAt(p_) || spaceAt(p_)))
            break;
        ++p_;
    }
    push(TokenKind::Name, begin);
}

bool Reader::readNumber()
{
    const std::size_t begin = p_;
    auto digits = [&](auto isDigitOf) {
        while (p_ < n_ && (isDigitOf(s_[p_]) || s_[p_] == '_'))
            ++p_;
    };
    auto decimal = [](char c) { return isDigit(c); };
    if (s_[p_] == '0' && p_ + 1 < n_ && std::strchr("xXoObB", s_[p_ + 1]) && s_[p_ + 1]) {
        p_ += 2;
        digits([](char c) {
            return isDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
        });
    } else {
        digits(decimal);
        if (p_ < n_ && s_[p_] == '.') {
            ++p_;
            digits(decimal);
        }
        if (p_ < n_ && (s_[p_] == 'e' || s_[p_] == 'E')) {
            std::size_t q = p_ + 1;
            if (q < n_ && (s_[q] == '+' || s_[q] == '-'))
                ++q;
            if (q < n_ && isDigit(s_[q])) {
                p_ = q;
                digits(decimal);
            }
        }
    }
    if (p_ < n_ && s_[p_] == 'n')
        ++p_;
    // "3in" is no number: a name may not follow one at once.
    if (p_ < n_ && isNameStart(s_[p_]) && static_cast<unsigned char>(s_[p_]) < 0x80)
        return false;
    push(TokenKind::Number, begin);
    return true;
}

void Reader::readPunctuator()
{
    const std::size_t begin = p_;
    for (std::string_view punctuator : kPunctuators) {
        if (s_.compare(p_, punctuator.size(), punctuator) != 0)
            continue;
        // "a?.5:b" is a conditional, not optional chaining.
        if (punctuator == "?." && p_ + 2 < n_ && isDigit(s_[p_ + 2]))
            continue;
        p_ += punctuator.size();
        push(TokenKind::Punctuator, begin);
        return;
    }
    ++p_;
    push(TokenKind::Punctuator, begin);
}

bool Reader::slashStartsRegExp() const
{
    if (tokens_.empty())
        return true;
    const Token& last = tokens_.back();
    switch (last.kind) {
    case TokenKind::Name:
        return regexAfterWord(text(last));
    case TokenKind::Punctuator: {
        const std::string_view p = text(last);
        if (p == ")")
            return parenBeforeStatement_;
        if (p == "}")
            return lastBrace_ == Brace::Block;
        return p != "]" && p != "++" && p != "--";
    }
    default:
        return false;  // after a value
    }
}

Brace Reader::braceKind() const
{
    if (tokens_.empty())
        return Brace::Block;
    const Token& last = tokens_.back();
    switch (last.kind) {
    case TokenKind::Name:
        return expressionAfterWord(text(last)) ? Brace::Expression : Brace::Block;
    case TokenKind::Punctuator: {
        const std::string_view p = text(last);
        if (p == ";" || p == "{" || p == "}" || p == ")" || p == "=>")
            return Brace::Block;
        if (p == ":")  // a property's value in an object, else a label's or a case's block
            return !braces_.empty() && braces_.back() == Brace::Expression ? Brace::Expression
                                                                           : Brace::Block;
        return Brace::Expression;
    }
    default:
        return Brace::Expression;
    }
}

bool Reader::run()
{
    for (;;) {
        if (!skipSpaceAndComments())
            return false;
        if (p_ >= n_)
            return true;
        const char c = s_[p_];
        if (c == '"' || c == '\'') {
            if (!readString(c))
                return false;
        } else if (c == '`') {
            const std::size_t begin = p_++;
            if (!readTemplateChars(begin, true))
                return false;
        } else if (isDigit(c) || (c == '.' && p_ + 1 < n_ && isDigit(s_[p_ + 1]))) {
            if (!readNumber())
                return false;
        } else if (isNameStart(c)) {
            readName();
        } else if (c == '/') {
            if (slashStartsRegExp()) {
                if (!readRegExp())
                    return false;
            } else {
                readPunctuator();
            }
        } else if (c == '{') {
            const Brace kind = braceKind();
            readPunctuator();
            braces_.push_back(kind);
        } else if (c == '}') {
            const Brace kind = braces_.empty() ? Brace::Block : braces_.back();
            if (!braces_.empty())
                braces_.pop_back();
            if (kind == Brace::Substitution) {
                const std::size_t begin = p_++;
                if (!readTemplateChars(begin, false))
                    return false;
            } else {
                readPunctuator();
                lastBrace_ = kind;
            }
        } else if (c == '(') {
            const bool statement =
                !tokens_.empty() && tokens_.back().kind == TokenKind::Name &&
                (text(tokens_.back()) == "if" || text(tokens_.back()) == "while" ||
                 text(tokens_.back()) == "for" || text(tokens_.back()) == "with");
            readPunctuator();
            parens_.push_back(statement);
        } else if (c == ')') {
            parenBeforeStatement_ = !parens_.empty() && parens_.back();
            if (!parens_.empty())
                parens_.pop_back();
            readPunctuator();
        } else if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) {
            return false;  // a control character starts no token
        } else {
            readPunctuator();
        }
    }
}

}  // namespace

bool tokenize(std::string_view text, bool module, std::vector<Token>& tokens)
{
    tokens.clear();
    Reader reader(text, module, tokens);
    return reader.run();
}

}  // namespace nimbrel::site::js

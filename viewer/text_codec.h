#pragma once
// How the viewer turns a file's bytes into the text box's text and back. Pure functions:
// no disk, no failures but the one `encodeText` reports.
//
// A file whose bytes are valid UTF-8 is read and written as UTF-8; any other file as
// windows-1252, where every byte stands for one character and comes back as the same
// byte (the five bytes the code page leaves undefined, 0x81 0x8D 0x8F 0x90 0x9D, stand
// for the control characters U+0081 ... U+009D). So a text that is loaded, lowered and
// saved differs from its file in its letters and its line ends only.
#include <string>
#include <string_view>

namespace nimbrel {

enum class TextEncoding { Utf8, Windows1252 };

// Whether `bytes` is well-formed UTF-8 (no overlong forms, no surrogates, nothing past
// U+10FFFF, no sequence cut short).
bool isValidUtf8(std::string_view bytes);

// UTF-8 when `bytes` is valid UTF-8, windows-1252 otherwise.
TextEncoding detectEncoding(std::string_view bytes);

// The line rule of the text box, on the file's bytes: a line ends at CR LF or at a lone
// CR; a lone LF is part of its line. Every line comes back followed by CR LF, the last one
// too, also when the file had no end mark after it. An empty file gives an empty text.
// Works in place where it can, so a file with CR LF ends costs one scan.
std::string applyLineRule(std::string bytes);

// The text box's UTF-8 text for bytes in `encoding`. UTF-8 bytes come back as they are.
std::string decodeText(std::string bytes, TextEncoding encoding);

// The bytes of the UTF-8 text `text` in `encoding`. False, with `out` undefined, when the
// text holds a character that `encoding` cannot store (or bytes that are not UTF-8 where
// windows-1252 is asked for); what to do then is the caller's choice.
bool encodeText(std::string_view text, TextEncoding encoding, std::string& out);

// The encoding's name as people know it: "UTF-8", "windows-1252".
const char* encodingName(TextEncoding encoding);

}  // namespace nimbrel

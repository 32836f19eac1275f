#pragma once
// Finding the renamed names a script mentions, so that the user can check the script.
// Scripts are only searched, never changed.
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace nimbrel::site {

class NameFinder {
public:
    // `newNames`: the new (lower-case) names of the renamed entries.
    explicit NameFinder(const std::vector<std::string>& newNames);
    ~NameFinder();
    NameFinder(const NameFinder&) = delete;
    NameFinder& operator=(const NameFinder&) = delete;

    // The mentions in `text` (UTF-8, or any bytes) of a name matched case-insensitively
    // (LowerName's folding) as a whole word (no letter, digit or '_' right before or
    // after it), spelt otherwise than its new spelling: each distinct spelling once, in
    // the order found. One pass over the text, however many names. Safe to call from
    // several threads at once.
    std::vector<std::string> mentions(std::string_view text) const;

private:
    struct Automaton;
    std::unique_ptr<Automaton> automaton_;
};

}  // namespace nimbrel::site

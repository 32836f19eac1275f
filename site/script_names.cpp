#include "site/script_names.h"

#include <algorithm>
#include <deque>
#include <utility>

#include "engine/case_rules.h"

namespace nimbrel::site {

// Aho-Corasick over the bytes of the lower-case names.
struct NameFinder::Automaton {
    struct Node {
        std::vector<std::pair<unsigned char, int>> next;  // sorted by byte
        int fail = 0;
        int name = -1;       // a name that ends here
        int outputLink = -1; // the nearest node on the fail chain where a name ends
    };
    std::vector<Node> nodes{1};
    std::vector<std::string> names;

    int child(int node, unsigned char byte) const
    {
        const auto& next = nodes[node].next;
        const auto it = std::lower_bound(next.begin(), next.end(), std::make_pair(byte, -1));
        return it != next.end() && it->first == byte ? it->second : -1;
    }

    void add(const std::string& name)
    {
        int node = 0;
        for (unsigned char byte : name) {
            int to = child(node, byte);
            if (to < 0) {
                to = static_cast<int>(nodes.size());
                nodes.emplace_back();
                auto& next = nodes[node].next;
                next.insert(std::lower_bound(next.begin(), next.end(), std::make_pair(byte, -1)),
                            {byte, to});
            }
            node = to;
        }
        if (nodes[node].name < 0) {
            nodes[node].name = static_cast<int>(names.size());
            names.push_back(name);
        }
    }

    int step(int node, unsigned char byte) const
    {
        for (;;) {
            const int to = child(node, byte);
            if (to >= 0)
                return to;
            if (node == 0)
                return 0;
            node = nodes[node].fail;
        }
    }

    void link()
    {
        std::deque<int> queue;
        for (const auto& [byte, to] : nodes[0].next)
            queue.push_back(to);
        while (!queue.empty()) {
            const int node = queue.front();
            queue.pop_front();
            for (const auto& [byte, to] : nodes[node].next) {
                const int fail = node == 0 ? 0 : step(nodes[node].fail, byte);
                nodes[to].fail = fail == to ? 0 : fail;
                nodes[to].outputLink =
                    nodes[nodes[to].fail].name >= 0 ? nodes[to].fail : nodes[nodes[to].fail].outputLink;
                queue.push_back(to);
            }
        }
    }
};

NameFinder::NameFinder(const std::vector<std::string>& newNames)
    : automaton_(std::make_unique<Automaton>())
{
    for (const std::string& name : newNames)
        if (!name.empty())
            automaton_->add(name);
    automaton_->link();
}

NameFinder::~NameFinder() = default;

namespace {

bool isWordByte(unsigned char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
           c == '_' || c >= 0x80;
}

}  // namespace

std::vector<std::string> NameFinder::mentions(std::string_view text) const
{
    std::vector<std::string> found;
    if (automaton_->names.empty())
        return found;
    // The text lowered character by character, with where each lowered byte came from.
    std::string lowered;
    std::vector<std::size_t> origin;  // origin[i]: offset in `text` of lowered byte i's char
    lowered.reserve(text.size());
    origin.reserve(text.size() + 1);
    for (std::size_t i = 0; i < text.size();) {
        const unsigned char byte = static_cast<unsigned char>(text[i]);
        if (byte < 0x80) {
            lowered.push_back(static_cast<char>(byte >= 'A' && byte <= 'Z' ? byte + 32 : byte));
            origin.push_back(i);
            ++i;
            continue;
        }
        std::size_t length = byte >= 0xF0 ? 4 : byte >= 0xE0 ? 3 : byte >= 0xC0 ? 2 : 1;
        length = std::min(length, text.size() - i);
        const std::string lower = LowerName(text.substr(i, length));
        for (std::size_t k = 0; k < lower.size(); ++k)
            origin.push_back(i);
        lowered += lower;
        i += length;
    }
    origin.push_back(text.size());

    const auto& nodes = automaton_->nodes;
    int node = 0;
    for (std::size_t i = 0; i < lowered.size(); ++i) {
        node = automaton_->step(node, static_cast<unsigned char>(lowered[i]));
        for (int hit = nodes[node].name >= 0 ? node : nodes[node].outputLink; hit >= 0;
             hit = nodes[hit].outputLink) {
            const std::string& name = automaton_->names[nodes[hit].name];
            const std::size_t start = i + 1 - name.size();
            const std::size_t from = origin[start];
            // The end of the last matched character in the original text.
            std::size_t to = origin[i + 1];
            if (i + 1 < lowered.size() && origin[i + 1] == origin[i])
                continue;  // the match ends inside a character's lower-case form
            if (start > 0 && origin[start - 1] == from)
                continue;  // ...or starts inside one
            if (from > 0 && isWordByte(static_cast<unsigned char>(text[from - 1])))
                continue;
            if (to < text.size() && isWordByte(static_cast<unsigned char>(text[to])))
                continue;
            const std::string spelling(text.substr(from, to - from));
            if (spelling != name && std::find(found.begin(), found.end(), spelling) == found.end())
                found.push_back(spelling);
        }
    }
    return found;
}

}  // namespace nimbrel::site

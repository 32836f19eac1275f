#pragma once
// The bytes of a journal file, apart from any disk work.
//
// A journal file starts with kMagic, then holds records, appended one after another and
// never rewritten:
//   u64 body length | u8 kind | body | u64 XXH3 of kind and body
// (integers little-endian). A record cut short by a kill or a crash, or one whose checksum
// does not match, ends the journal: it and anything after it are ignored.
//
// Bodies (strings are u64 length + bytes; paths are absolute, as they were when the change
// was made):
//   'H' header   folder, command, i64 start time
//   'R' rename   from, to, u64 device, u64 inode (0, 0: unknown)
//   'P' rewrite  path, u64 digest of the replacement, u64 size of the replacement,
//                original bytes (a string)
//   'K' rewrite  path, u64 digest of the replacement, u64 size of the replacement,
//      (kept)    the original's file (a string: its path relative to the state folder, a
//                hard link to the page's own file), u64 size and u64 digest of the original
//   'F' finish   empty: the run ended
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#define XXH_INLINE_ALL
#include <xxhash.h>

namespace nimbrel::journal::format {

inline constexpr std::string_view kMagic = "NIMBREL JOURNAL 1\n";

enum Kind : unsigned char {
    kHeader = 'H',
    kRename = 'R',
    kRewrite = 'P',
    kKept = 'K',
    kFinish = 'F',
};

// XXH3, 64 bits, which can be fed in pieces: fast enough to pass over every page of a
// site twice without being noticed.
class Hash {
public:
    Hash() { XXH3_64bits_reset(&state_); }
    Hash& add(std::string_view bytes)
    {
        XXH3_64bits_update(&state_, bytes.data(), bytes.size());
        return *this;
    }
    std::uint64_t value() const { return XXH3_64bits_digest(&state_); }

private:
    XXH3_state_t state_;
};

inline std::uint64_t digest(std::string_view bytes)
{
    return XXH3_64bits(bytes.data(), bytes.size());
}

inline void putU64(std::string& out, std::uint64_t v)
{
    char bytes[8];
    for (int i = 0; i < 8; ++i)
        bytes[i] = static_cast<char>((v >> (8 * i)) & 0xff);
    out.append(bytes, 8);
}

inline void putString(std::string& out, std::string_view s)
{
    putU64(out, s.size());
    out.append(s);
}

// The bytes that go before a body and after it.
inline std::string recordHead(Kind kind, std::uint64_t bodySize)
{
    std::string head;
    putU64(head, bodySize);
    head.push_back(static_cast<char>(kind));
    return head;
}

inline std::string recordTail(std::uint64_t checksum)
{
    std::string tail;
    putU64(tail, checksum);
    return tail;
}

// Reads the fields of a body in order; any read past its end makes ok() false.
class BodyReader {
public:
    explicit BodyReader(std::string_view body) : rest_(body) {}

    std::uint64_t u64()
    {
        if (rest_.size() < 8) {
            ok_ = false;
            rest_ = {};
            return 0;
        }
        std::uint64_t v = 0;
        for (int i = 7; i >= 0; --i)
            v = (v << 8) | static_cast<unsigned char>(rest_[i]);
        rest_.remove_prefix(8);
        return v;
    }
    std::string_view string()
    {
        const std::uint64_t size = u64();
        if (!ok_ || size > rest_.size()) {
            ok_ = false;
            rest_ = {};
            return {};
        }
        std::string_view s = rest_.substr(0, size);
        rest_.remove_prefix(size);
        return s;
    }
    bool ok() const { return ok_; }

private:
    std::string_view rest_;
    bool ok_ = true;
};

struct Record {
    Kind kind;
    std::string_view body;  // a view into the journal's bytes
};

// The records of a journal's bytes, up to the first one that is cut short or damaged.
// Empty when the bytes do not start with kMagic.
inline std::vector<Record> parse(std::string_view bytes, std::size_t maxRecords = SIZE_MAX)
{
    std::vector<Record> records;
    if (bytes.substr(0, kMagic.size()) != kMagic)
        return records;
    bytes.remove_prefix(kMagic.size());
    while (records.size() < maxRecords && bytes.size() >= 9) {
        BodyReader head(bytes.substr(0, 8));
        const std::uint64_t size = head.u64();
        if (size > bytes.size() - 9 || bytes.size() - 9 - size < 8)
            break;
        const char kind = bytes[8];
        const std::string_view body = bytes.substr(9, size);
        BodyReader tail(bytes.substr(9 + size, 8));
        if (tail.u64() != digest(bytes.substr(8, 1 + size)))
            break;
        records.push_back({static_cast<Kind>(static_cast<unsigned char>(kind)), body});
        bytes.remove_prefix(9 + size + 8);
    }
    return records;
}

}  // namespace nimbrel::journal::format

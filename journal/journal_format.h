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
// was made; fields marked + were added later and may be missing from older journals):
//   'H' header   folder, command, i64 start time
//   'R' rename   from, to, u64 device, u64 inode (0, 0: unknown),
//                + the temporary name (a last name in from's folder) the rename may pass
//                through ("" : none)
//   'X' not made u64 ordinal of a rename intent whose rename failed (the header is 0)
//   'P' rewrite  path, u64 digest of the replacement, u64 size of the replacement,
//                original bytes (a string), + the page's new file while it has a temporary
//                name (a last name in the page's folder), + u64 owner, group, mode,
//                i64 modification time (ns) of the original
//   'K' rewrite  path, u64 digest of the replacement, u64 size of the replacement,
//      (kept)    the original's file (a string: its path relative to the state folder, a
//                hard link to the page's own file), u64 size and u64 digest of the
//                original, + the temporary name of the new file, as for 'P'
//   'L' relink   path of a symbolic link, its old target, its new target, the temporary
//                name (a last name in the link's folder) of the new link until it is
//                renamed over the old one
//   'C' created  path of a new file, u64 size and u64 digest of its bytes, the temporary
//                name (a last name in its folder) it has until it is complete
//   'F' finish   empty: the run ended
//
// A page on a volume that cannot replace a file in one step is replaced in steps: its old
// file moves to backupName(temporary) beside it, the new file takes its name, the old file
// is removed. Undo looks for the old file under that name too.
//
// Every record is encoded and decoded below, and nowhere else.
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
    kNotMade = 'X',
    kRewrite = 'P',
    kKept = 'K',
    kRelink = 'L',
    kCreated = 'C',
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
    bool atEnd() const { return rest_.empty(); }

private:
    std::string_view rest_;
    bool ok_ = true;
};


// Writes one record into `out` in place: the head, then the fields, then end() patches
// the length and adds the checksum. Nothing is allocated when `out` has room.
class RecordWriter {
public:
    RecordWriter(std::string& out, Kind kind) : out_(out), start_(out.size())
    {
        putU64(out_, 0);
        out_.push_back(static_cast<char>(kind));
    }
    RecordWriter& u64(std::uint64_t v)
    {
        putU64(out_, v);
        return *this;
    }
    RecordWriter& string(std::string_view s)
    {
        putString(out_, s);
        return *this;
    }
    // `folder` and `name` as joinPath joins them; an empty folder gives `name` alone.
    RecordWriter& joined(std::string_view folder, std::string_view name)
    {
        const bool separator = !folder.empty() && folder.back() != '/';
        putU64(out_, folder.size() + (separator ? 1 : 0) + name.size());
        out_.append(folder);
        if (separator)
            out_.push_back('/');
        out_.append(name);
        return *this;
    }
    void end()
    {
        const std::uint64_t bodySize = out_.size() - start_ - 9;
        for (int i = 0; i < 8; ++i)
            out_[start_ + i] = static_cast<char>((bodySize >> (8 * i)) & 0xff);
        putU64(out_, digest(std::string_view(out_).substr(start_ + 8)));
    }

private:
    std::string& out_;
    std::size_t start_;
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


struct HeaderRecord {
    std::string folder;
    std::string command;
    std::int64_t started = 0;
};

// A rename intent. Encoded from its folder and names (folder empty: the names are whole
// paths), decoded as whole paths.
struct RenameRecord {
    std::string from;
    std::string to;
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    std::string temporary;
};

// The owner, mode and time a page had, given back with its bytes.
struct Owner {
    std::uint64_t uid = 0;
    std::uint64_t gid = 0;
    std::uint64_t mode = 0;  // 0: not recorded
    std::int64_t mtimeNs = 0;
};

// A page rewrite: kRewrite keeps the original bytes, kKept the original's file.
struct PageRecord {
    Kind kind = kRewrite;
    std::string path;
    std::uint64_t replacementDigest = 0;
    std::uint64_t replacementSize = 0;
    std::string_view original;  // kRewrite: a view into the journal's bytes
    std::string kept;           // kKept: relative to the state folder
    std::uint64_t originalSize = 0;
    std::uint64_t originalDigest = 0;
    std::string temporary;      // the new file's temporary name, a last name
    Owner owner;                // kRewrite
};

// A symbolic link given a new target.
struct RelinkRecord {
    std::string path;
    std::string target;     // as it was
    std::string newTarget;
    std::string temporary;  // a last name in the link's folder
};

// A file the run made that did not exist before.
struct CreatedRecord {
    std::string path;
    std::uint64_t size = 0;
    std::uint64_t digest = 0;
    std::string temporary;  // a last name in the file's folder
};

inline void encodeHeader(std::string& out, const HeaderRecord& r)
{
    RecordWriter(out, kHeader).string(r.folder).string(r.command)
        .u64(static_cast<std::uint64_t>(r.started)).end();
}

inline void encodeRename(std::string& out, std::string_view folder, std::string_view fromName,
                         std::string_view toName, std::uint64_t device, std::uint64_t inode,
                         std::string_view temporary)
{
    RecordWriter(out, kRename).joined(folder, fromName).joined(folder, toName).u64(device)
        .u64(inode).string(temporary).end();
}

inline void encodeNotMade(std::string& out, std::uint64_t intent)
{
    RecordWriter(out, kNotMade).u64(intent).end();
}

inline void encodeKept(std::string& out, const PageRecord& r)
{
    RecordWriter(out, kKept).string(r.path).u64(r.replacementDigest).u64(r.replacementSize)
        .string(r.kept).u64(r.originalSize).u64(r.originalDigest).string(r.temporary).end();
}

inline void encodeRelink(std::string& out, const RelinkRecord& r)
{
    RecordWriter(out, kRelink).string(r.path).string(r.target).string(r.newTarget)
        .string(r.temporary).end();
}

inline void encodeCreated(std::string& out, const CreatedRecord& r)
{
    RecordWriter(out, kCreated).string(r.path).u64(r.size).u64(r.digest).string(r.temporary)
        .end();
}

// The name a page's old file has between the steps of a replace, from the temporary name of
// its new file (a last name, as the page's record holds it).
inline std::string backupName(std::string_view temporary)
{
    return temporary.empty() ? std::string() : std::string(temporary) + "-old";
}

inline void encodeFinish(std::string& out) { RecordWriter(out, kFinish).end(); }

// A copy record holds a whole page: it is encoded as the bytes before the original, the
// original itself (not copied) and the bytes after it, so that a large page is written
// straight from where it lies.
struct CopyPieces {
    std::string before;
    std::string after;
};
inline CopyPieces encodeCopy(const PageRecord& r)
{
    CopyPieces pieces;
    std::string fields;
    putString(fields, r.path);
    putU64(fields, r.replacementDigest);
    putU64(fields, r.replacementSize);
    putU64(fields, r.original.size());
    std::string rest;
    putString(rest, r.temporary);
    putU64(rest, r.owner.uid);
    putU64(rest, r.owner.gid);
    putU64(rest, r.owner.mode);
    putU64(rest, static_cast<std::uint64_t>(r.owner.mtimeNs));
    putU64(pieces.before, fields.size() + r.original.size() + rest.size());
    pieces.before.push_back(static_cast<char>(kRewrite));
    pieces.before += fields;
    const char kind = static_cast<char>(kRewrite);
    pieces.after = rest;
    putU64(pieces.after,
           Hash().add({&kind, 1}).add(fields).add(r.original).add(rest).value());
    return pieces;
}

inline bool decodeHeader(const Record& record, HeaderRecord& r)
{
    if (record.kind != kHeader)
        return false;
    BodyReader body(record.body);
    r.folder = std::string(body.string());
    r.command = std::string(body.string());
    r.started = static_cast<std::int64_t>(body.u64());
    return body.ok();
}

inline bool decodeRename(const Record& record, RenameRecord& r)
{
    if (record.kind != kRename)
        return false;
    BodyReader body(record.body);
    r.from = std::string(body.string());
    r.to = std::string(body.string());
    r.device = body.u64();
    r.inode = body.u64();
    if (body.ok() && !body.atEnd())
        r.temporary = std::string(body.string());
    return body.ok();
}

inline bool decodeNotMade(const Record& record, std::uint64_t& intent)
{
    if (record.kind != kNotMade)
        return false;
    BodyReader body(record.body);
    intent = body.u64();
    return body.ok();
}

inline bool decodePage(const Record& record, PageRecord& r)
{
    if (record.kind != kRewrite && record.kind != kKept)
        return false;
    BodyReader body(record.body);
    r.kind = record.kind;
    r.path = std::string(body.string());
    r.replacementDigest = body.u64();
    r.replacementSize = body.u64();
    if (record.kind == kRewrite) {
        r.original = body.string();
    } else {
        r.kept = std::string(body.string());
        r.originalSize = body.u64();
        r.originalDigest = body.u64();
    }
    if (body.ok() && !body.atEnd())
        r.temporary = std::string(body.string());
    if (record.kind == kRewrite && body.ok() && !body.atEnd()) {
        r.owner.uid = body.u64();
        r.owner.gid = body.u64();
        r.owner.mode = body.u64();
        r.owner.mtimeNs = static_cast<std::int64_t>(body.u64());
    }
    return body.ok();
}

inline bool decodeRelink(const Record& record, RelinkRecord& r)
{
    if (record.kind != kRelink)
        return false;
    BodyReader body(record.body);
    r.path = std::string(body.string());
    r.target = std::string(body.string());
    r.newTarget = std::string(body.string());
    r.temporary = std::string(body.string());
    return body.ok();
}

inline bool decodeCreated(const Record& record, CreatedRecord& r)
{
    if (record.kind != kCreated)
        return false;
    BodyReader body(record.body);
    r.path = std::string(body.string());
    r.size = body.u64();
    r.digest = body.u64();
    r.temporary = std::string(body.string());
    return body.ok();
}

}  // namespace nimbrel::journal::format

// The journal: one file per run in the state folder, named <id>.journal while the run can
// be undone and <id>.undone afterwards, and the folder <id>.pages for the original pages the
// run keeps as hard links. The record layout is in journal_format.h.
#include "journal/journal.h"

#include <dirent.h>
#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <climits>
#include <map>
#include <set>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <thread>

#include "journal/journal_format.h"
#include "platform/paths.h"
#include "platform/rename.h"

namespace nimbrel::journal {

namespace fmt = format;

void pruneRunsIn(const std::string& where, std::time_t now);

namespace {

constexpr const char* kOpenSuffix = ".journal";
constexpr const char* kUndoneSuffix = ".undone";
constexpr const char* kPagesSuffix = ".pages";
// Enough of a journal's start for its header, nearly always.
constexpr std::size_t kHeaderRead = 4096;

bool endsWith(const std::string& s, const std::string& tail)
{
    return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

// The folder as the journal names it: absolute, symbolic links resolved where it exists,
// no trailing separator, so "Site", "Site/" and "./Site" are one folder.
std::string canonicalFolder(const std::string& folder)
{
    if (char* real = ::realpath(folder.c_str(), nullptr)) {
        std::string result(real);
        std::free(real);
        return result;
    }
    std::string base = "/";
    if (char* cwd = ::getcwd(nullptr, 0)) {
        base = cwd;
        std::free(cwd);
    }
    return absolutePath(base, folder);
}

std::string systemText(int err) { return std::strerror(err); }

// Makes `path` and any missing folders above it, new ones private to the user.
int makeFolders(const std::string& path)
{
    struct stat st;
    if (::stat(path.c_str(), &st) == 0)
        return S_ISDIR(st.st_mode) ? 0 : ENOTDIR;
    const std::string parent = parentOf(path);
    if (!parent.empty() && parent != path) {
        if (const int err = makeFolders(parent))
            return err;
    }
    if (::mkdir(path.c_str(), 0700) != 0 && errno != EEXIST)
        return errno;
    return 0;
}

// A name that sorts by time: newer runs sort after older ones.
std::string newRunId()
{
    static std::atomic<unsigned> counter{0};
    const auto now = std::chrono::system_clock::now().time_since_epoch();
    const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(now).count();
    const std::time_t seconds = static_cast<std::time_t>(ns / 1000000000);
    struct tm utc {};
    ::gmtime_r(&seconds, &utc);
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &utc);
    char id[96];
    std::snprintf(id, sizeof id, "%s-%09lld-%d-%u", stamp,
                  static_cast<long long>(ns % 1000000000), static_cast<int>(::getpid()),
                  counter++);
    return id;
}

std::mutex& unrecordedLock()
{
    static std::mutex lock;
    return lock;
}

// Runs of this process that could not be journalled, newest last.
std::vector<RunSummary>& unrecordedRuns()
{
    static std::vector<RunSummary> runs;
    return runs;
}

void rememberUnrecorded(RunSummary run)
{
    std::lock_guard<std::mutex> hold(unrecordedLock());
    auto& runs = unrecordedRuns();
    runs.erase(std::remove_if(runs.begin(), runs.end(),
                              [&](const RunSummary& r) { return r.id == run.id; }),
               runs.end());
    runs.push_back(std::move(run));
}

bool writeAll(int fd, const char* data, std::size_t size)
{
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        data += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

// The whole contents of a file, or false with errno set.
bool readFile(const std::string& path, std::string& out, std::size_t limit = SIZE_MAX)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    out.clear();
    char buffer[65536];
    while (out.size() < limit) {
        const ssize_t n = ::read(fd, buffer, std::min(sizeof buffer, limit - out.size()));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            const int err = errno;
            ::close(fd);
            errno = err;
            return false;
        }
        if (n == 0)
            break;
        out.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(fd);
    return true;
}

struct Header {
    std::string folder;
    std::string command;
    std::time_t started = 0;
};

bool readHeader(const fmt::Record& record, Header& header)
{
    if (record.kind != fmt::kHeader)
        return false;
    fmt::BodyReader body(record.body);
    header.folder = std::string(body.string());
    header.command = std::string(body.string());
    header.started = static_cast<std::time_t>(static_cast<std::int64_t>(body.u64()));
    return body.ok();
}

// The summary of a journal's records; false when they do not start with a header.
bool summarise(const std::vector<fmt::Record>& records, const std::string& id, RunSummary& run)
{
    Header header;
    if (records.empty() || !readHeader(records.front(), header))
        return false;
    run = RunSummary{};
    run.id = id;
    run.folder = header.folder;
    run.command = header.command;
    run.started = header.started;
    for (const fmt::Record& record : records) {
        if (record.kind == fmt::kRename)
            ++run.renames;
        else if (record.kind == fmt::kRewrite || record.kind == fmt::kKept)
            ++run.rewrites;
        else if (record.kind == fmt::kFinish)
            run.finished = true;
    }
    return true;
}

// Journals whose inode numbers are kept from one mount to the next. Elsewhere (FAT, exFAT,
// FUSE, network volumes) an entry may come back with another number, so the number proves
// nothing there.
bool keepsInodeNumbers(const std::string& path)
{
    struct statfs fs;
    if (::statfs(path.c_str(), &fs) != 0)
        return false;
    switch (static_cast<unsigned long>(fs.f_type)) {
    case 0xEF53UL:      // ext2/3/4
    case 0x58465342UL:  // xfs
    case 0x9123683EUL:  // btrfs
    case 0x01021994UL:  // tmpfs
    case 0x2FC12FC1UL:  // zfs
    case 0xF2F52010UL:  // f2fs
        return true;
    default:
        return false;
    }
}

// The listings of the folders an undo looks into, each read once and kept up to date with
// the undo's own renames: on a case-insensitive volume every rename back asks the listing
// which spelling is there, and a large folder is not read again per name.
class Listings {
public:
    // Whether the listing of `path`'s folder holds its last name spelled exactly so.
    bool has(const std::string& path)
    {
        const std::set<std::string>* names = of(parentOf(path));
        return names && names->count(lastNameOf(path)) != 0;
    }
    // Notes a rename made by the undo.
    void renamed(const std::string& from, const std::string& to)
    {
        forget(from);
        forget(to);
        const auto folder = cache_.find(parentOf(from));
        if (folder == cache_.end() || parentOf(from) != parentOf(to)) {
            unsure(from, to);
            return;
        }
        folder->second.erase(lastNameOf(from));
        folder->second.insert(lastNameOf(to));
    }

    // Forgets what a failed rename may have changed.
    void unsure(const std::string& from, const std::string& to)
    {
        forget(from);
        forget(to);
        cache_.erase(parentOf(from));
        cache_.erase(parentOf(to));
    }

private:
    // Listings below a renamed folder are under another path now.
    void forget(const std::string& folder)
    {
        const std::string prefix = folder + "/";
        for (auto it = cache_.lower_bound(folder); it != cache_.end();) {
            if (it->first == folder || it->first.compare(0, prefix.size(), prefix) == 0)
                it = cache_.erase(it);
            else if (it->first.compare(0, folder.size(), folder) != 0)
                break;
            else
                ++it;
        }
    }
    const std::set<std::string>* of(const std::string& folder)
    {
        const auto known = cache_.find(folder);
        if (known != cache_.end())
            return &known->second;
        DIR* listing = ::opendir(folder.empty() ? "." : folder.c_str());
        if (!listing)
            return nullptr;
        std::set<std::string> names;
        while (const dirent* entry = ::readdir(listing))
            names.insert(entry->d_name);
        ::closedir(listing);
        return &cache_.emplace(folder, std::move(names)).first->second;
    }

    std::map<std::string, std::set<std::string>> cache_;
};

// Removes a run's folder of kept pages (files only, as the recorder makes it); missing is
// fine.
void removeKeptPages(const std::string& folder)
{
    const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (dir < 0)
        return;
    if (DIR* listing = ::fdopendir(dir)) {
        while (const dirent* entry = ::readdir(listing)) {
            const std::string name = entry->d_name;
            if (name != "." && name != "..")
                ::unlinkat(dir, name.c_str(), 0);
        }
        ::closedir(listing);  // closes dir too
    } else {
        ::close(dir);
    }
    ::rmdir(folder.c_str());
}

// Removes a run: its journal first, so that a kill in between leaves kept pages without
// a journal, which the next pruning removes.
void removeRun(const std::string& where, const std::string& id, const char* suffix)
{
    ::unlink(joinPath(where, id + suffix).c_str());
    removeKeptPages(joinPath(where, id + kPagesSuffix));
}

// Replaces the file at `path` by `bytes` without a moment where it is half-written: a new
// file beside it, flushed, then renamed over it, with `mode`.
std::string replaceFile(const std::string& path, std::string_view bytes, mode_t mode)
{
    static std::atomic<unsigned> counter{0};
    const std::string folder = parentOf(path);
    const std::string temporary = joinPath(folder.empty() ? "." : folder,
                                           ".nimbrel-undo-" + std::to_string(::getpid()) + '-'
                                               + std::to_string(counter++));
    const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0)
        return systemText(errno);
    int err = 0;
    if (!writeAll(fd, bytes.data(), bytes.size()) || ::fchmod(fd, mode & 07777) != 0
        || ::fsync(fd) != 0)
        err = errno;
    if (::close(fd) != 0 && err == 0)
        err = errno;
    if (err == 0 && ::rename(temporary.c_str(), path.c_str()) != 0)
        err = errno;
    if (err != 0) {
        ::unlink(temporary.c_str());
        return systemText(err);
    }
    return {};
}

// One change of a run, as undo needs it.
struct Change {
    fmt::Kind kind;
    std::string path;  // rename: `from`; rewrite: the page
    std::string to;
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    std::uint64_t replacementDigest = 0;
    std::uint64_t replacementSize = 0;
    std::string_view original;
    std::string kept;  // kKept: the original's file, relative to the state folder
    std::uint64_t originalSize = 0;
    std::uint64_t originalDigest = 0;
};

bool readChange(const fmt::Record& record, Change& change)
{
    fmt::BodyReader body(record.body);
    change.kind = record.kind;
    if (record.kind == fmt::kRename) {
        change.path = std::string(body.string());
        change.to = std::string(body.string());
        change.device = body.u64();
        change.inode = body.u64();
    } else if (record.kind == fmt::kRewrite) {
        change.path = std::string(body.string());
        change.replacementDigest = body.u64();
        change.replacementSize = body.u64();
        change.original = body.string();
    } else if (record.kind == fmt::kKept) {
        change.path = std::string(body.string());
        change.replacementDigest = body.u64();
        change.replacementSize = body.u64();
        change.kept = std::string(body.string());
        change.originalSize = body.u64();
        change.originalDigest = body.u64();
    } else {
        return false;
    }
    return body.ok();
}

// Puts a rename back. Returns a problem line, or "" when reverted or never made (`reverted`
// tells which).
std::string revertRename(const Change& change, Listings& listings, bool& reverted)
{
    reverted = false;
    const std::string& from = change.path;
    const std::string& to = change.to;
    struct stat atTo, atFrom;
    const bool toThere = ::lstat(to.c_str(), &atTo) == 0;
    const bool fromThere = ::lstat(from.c_str(), &atFrom) == 0;
    bool entryAtTo = toThere && !fromThere;
    if (toThere && fromThere) {
        // Perhaps one entry under two spellings (a case-insensitive volume, where FUSE
        // drivers may even give each spelling its own inode number): the listing says
        // which spelling is there. Two entries in truth make the rename back refuse.
        const bool toListed = listings.has(to);
        const bool fromListed = listings.has(from);
        if (fromListed && !toListed)
            return {};
        entryAtTo = toListed && !fromListed;
    }
    if (!toThere && fromThere)
        return {};  // never renamed, or put back already
    if (!toThere)
        return to + " is gone; it was not renamed back to " + lastNameOf(from);
    if (!entryAtTo)
        return to + " was not renamed back to " + lastNameOf(from) + ": that name is taken";
    if (change.inode != 0 && static_cast<std::uint64_t>(atTo.st_dev) == change.device
        && static_cast<std::uint64_t>(atTo.st_ino) != change.inode && keepsInodeNumbers(to))
        return to + " is not the entry that was renamed; it was left as it is";
    const SysError error = renameNoReplace(to, from);
    if (error) {
        listings.unsure(to, from);
        return to + " was not renamed back to " + lastNameOf(from) + ": " + error.description;
    }
    listings.renamed(to, from);
    reverted = true;
    return {};
}

// Gives a page its original bytes back. Returns a problem line, or "".
std::string restorePage(const Change& change, bool& restored)
{
    restored = false;
    struct stat st;
    if (::lstat(change.path.c_str(), &st) != 0)
        return change.path + " is gone; its original text was not put back";
    std::string current;
    if (!S_ISREG(st.st_mode) || !readFile(change.path, current))
        return change.path + " cannot be read; its original text was not put back";
    const std::uint64_t currentDigest = fmt::digest(current);
    if (change.kind == fmt::kKept ? current.size() == change.originalSize
                                        && currentDigest == change.originalDigest
                                  : current == change.original)
        return {};  // never rewritten, or put back already
    if (current.size() != change.replacementSize || currentDigest != change.replacementDigest)
        return change.path + " was changed since; it was left as it is";
    std::string kept;
    mode_t mode = st.st_mode;
    if (change.kind == fmt::kKept) {
        const std::string file = joinPath(stateFolder(), change.kept);
        // The kept file is the old page itself: its mode is the page's mode as it was.
        struct stat keptStat {};
        if (::stat(file.c_str(), &keptStat) == 0)
            mode = keptStat.st_mode;
        if (!readFile(file, kept))
            return change.path + ": its original text was not put back: " + file
                   + " cannot be read: " + systemText(errno);
        // The kept file is the page's old file itself: it changed if someone wrote into
        // the old file after it was replaced.
        if (kept.size() != change.originalSize || fmt::digest(kept) != change.originalDigest)
            return change.path + ": its original text was not put back: " + file
                   + " is not the page as it was";
    }
    const std::string error = replaceFile(
        change.path, change.kind == fmt::kKept ? std::string_view(kept) : change.original, mode);
    if (!error.empty())
        return change.path + ": its original text was not put back: " + error;
    restored = true;
    return {};
}

}  // namespace

std::string stateFolder()
{
    const char* stateHome = std::getenv("XDG_STATE_HOME");
    if (stateHome && stateHome[0] == '/')
        return joinPath(stateHome, "nimbrel");
    std::string home;
    if (const char* env = std::getenv("HOME"); env && env[0] == '/')
        home = env;
    else if (const passwd* user = ::getpwuid(::getuid()); user && user->pw_dir)
        home = user->pw_dir;
    else
        home = "/";
    return joinPath(joinPath(home, ".local/state"), "nimbrel");
}

struct Recorder::State {
    RunSummary run;
    std::string file;  // the journal's path
    int fd = -1;
    bool on = false;
    bool folderSynced = false;
    bool finished = false;

    // The folder of the originals kept as links: made when the first is kept.
    std::string pagesName;   // relative to the state folder
    int pagesFd = -1;
    bool pagesUnusable = false;  // no links can be made there: copy the bytes
    bool pagesSynced = true;     // false: links made since the last flush
    std::size_t keptCount = 0;
    std::uint64_t folderChanges = 0;  // entries made in the state folder or the pages' folder

    // Old runs are pruned meanwhile: deleting a large run's kept pages gives their space
    // back, which takes a while on some disks, and nothing of this run waits for it.
    std::thread pruner;

    ~State()
    {
        closePages();
        if (pruner.joinable())
            pruner.join();
    }
    void closePages()
    {
        if (pagesFd >= 0)
            ::close(pagesFd);
        pagesFd = -1;
    }

    void off(const std::string& why)
    {
        closePages();
        if (fd >= 0)
            ::close(fd);
        fd = -1;
        on = false;
        run.recorded = false;
        run.problem = why;
        rememberUnrecorded(run);
    }

    // Records wait here until a few kilobytes have gathered, or until flush(): one
    // write() for many renames. A kill loses only what waits here; the passes, which record
    // after the fact, lose the records of their last few renames at most.
    std::string pending;
    static constexpr std::size_t kPendingLimit = 16384;

    bool append(fmt::Kind kind, std::string_view body)
    {
        if (!on)
            return false;
        const std::size_t kindAt = beginRecord(kind, body.size());
        pending.append(body);
        return endRecord(kindAt);
    }

    // A record written in place: its head, then the caller appends the body straight into
    // `pending`, then endRecord() adds the checksum. Returns where the kind byte is.
    std::size_t beginRecord(fmt::Kind kind, std::uint64_t bodySize)
    {
        if (pending.capacity() < kPendingLimit + 1024)
            pending.reserve(kPendingLimit + 1024);
        fmt::putU64(pending, bodySize);
        pending.push_back(static_cast<char>(kind));
        return pending.size() - 1;
    }
    bool endRecord(std::size_t kindAt)
    {
        fmt::putU64(pending, fmt::digest(std::string_view(pending).substr(kindAt)));
        return writeIfFull();
    }
    bool writeIfFull() { return pending.size() < kPendingLimit || writePending(); }

    bool writePending()
    {
        if (!on)
            return false;
        if (!writeAll(fd, pending.data(), pending.size())) {
            off("the journal " + file + " could not be written: " + systemText(errno));
            return false;
        }
        pending.clear();
        return true;
    }

    bool writeDirect(std::string_view bytes)
    {
        if (!writeAll(fd, bytes.data(), bytes.size())) {
            off("the journal " + file + " could not be written: " + systemText(errno));
            return false;
        }
        return true;
    }
};

Recorder::Recorder(const std::string& folder, const std::string& command)
    : state_(std::make_unique<State>())
{
    RunSummary& run = state_->run;
    run.id = newRunId();
    run.folder = canonicalFolder(folder);
    run.command = command;
    run.started = std::time(nullptr);

    const std::string where = stateFolder();
    if (const int err = makeFolders(where)) {
        state_->off("the journal folder " + where + " cannot be made: " + systemText(err));
        return;
    }
    state_->file = joinPath(where, run.id + kOpenSuffix);
    state_->fd = ::open(state_->file.c_str(),
                        O_WRONLY | O_CREAT | O_EXCL | O_APPEND | O_CLOEXEC, 0600);
    if (state_->fd < 0) {
        state_->off("the journal " + state_->file + " cannot be made: " + systemText(errno));
        return;
    }
    state_->on = true;
    std::string header;
    fmt::putString(header, run.folder);
    fmt::putString(header, run.command);
    fmt::putU64(header, static_cast<std::uint64_t>(static_cast<std::int64_t>(run.started)));
    // The header is written at once, so that another run's pruning sees whose run it is.
    state_->pending.assign(fmt::kMagic);
    if (!state_->append(fmt::kHeader, header) || !state_->writePending())
        return;
    state_->pruner = std::thread([where, started = run.started] { pruneRunsIn(where, started); });
}

Recorder::~Recorder() { finish(); }

bool Recorder::on() const { return state_->on; }

const std::string& Recorder::problem() const { return state_->run.problem; }

bool Recorder::willRename(const std::string& from, const std::string& to)
{
    if (!state_->on)
        return false;
    struct stat st {};
    const bool known = ::lstat(from.c_str(), &st) == 0;
    std::string body;
    fmt::putString(body, from);
    fmt::putString(body, to);
    fmt::putU64(body, known ? static_cast<std::uint64_t>(st.st_dev) : 0);
    fmt::putU64(body, known ? static_cast<std::uint64_t>(st.st_ino) : 0);
    if (!state_->append(fmt::kRename, body))
        return false;
    ++state_->run.renames;
    return true;
}

bool Recorder::renamed(const std::string& from, const std::string& to)
{
    return renamedIn({}, from, to);
}

namespace {

char* putU64At(char* at, std::uint64_t v)
{
    for (int i = 0; i < 8; ++i)
        *at++ = static_cast<char>((v >> (8 * i)) & 0xff);
    return at;
}

// `folder` and `name` as joinPath joins them, `size` bytes in all, as a string field of a
// record.
char* putJoinedAt(char* at, std::string_view folder, std::string_view name, std::size_t size)
{
    at = putU64At(at, size);
    std::memcpy(at, folder.data(), folder.size());
    at += folder.size();
    if (folder.size() + name.size() < size)
        *at++ = '/';
    std::memcpy(at, name.data(), name.size());
    return at + name.size();
}

std::size_t joinedSize(std::string_view folder, std::string_view name)
{
    return folder.size() + (!folder.empty() && folder.back() != '/' ? 1 : 0) + name.size();
}

}  // namespace

bool Recorder::renamedIn(std::string_view folder, std::string_view fromName,
                         std::string_view toName)
{
    State& s = *state_;
    if (!s.on)
        return false;
    // No device and inode here: a stat per rename would cost the passes as much as all the
    // rest of the recording. Undo then goes by the names alone. The record is written in
    // the pending buffer itself, made the right size once: nothing is allocated per rename.
    const std::size_t fromSize = joinedSize(folder, fromName);
    const std::size_t toSize = joinedSize(folder, toName);
    const std::size_t bodySize = 8 + fromSize + 8 + toSize + 16;
    const std::size_t start = s.pending.size();
    if (s.pending.capacity() < State::kPendingLimit + 1024)
        s.pending.reserve(State::kPendingLimit + 1024);
    s.pending.resize(start + 8 + 1 + bodySize + 8);
    char* at = putU64At(s.pending.data() + start, bodySize);
    char* const kind = at;
    *at++ = static_cast<char>(fmt::kRename);
    at = putJoinedAt(at, folder, fromName, fromSize);
    at = putJoinedAt(at, folder, toName, toSize);
    at = putU64At(at, 0);
    at = putU64At(at, 0);
    putU64At(at, fmt::digest(std::string_view(kind, static_cast<std::size_t>(at - kind))));
    if (!s.writeIfFull())
        return false;
    ++s.run.renames;
    return true;
}

Recorder::Fingerprint Recorder::Fingerprint::of(std::string_view bytes)
{
    return {bytes.size(), fmt::digest(bytes)};
}

bool Recorder::willRewrite(const std::string& path, std::string_view original,
                           std::string_view replacement)
{
    return recordCopy(path, original, Fingerprint::of(replacement));
}

bool Recorder::recordCopy(const std::string& path, std::string_view original,
                          const Fingerprint& replacement)
{
    State& s = *state_;
    if (!s.on)
        return false;
    // Written in pieces so that a large page is not copied: the checksum covers them all.
    std::string before;
    fmt::putString(before, path);
    fmt::putU64(before, replacement.digest);
    fmt::putU64(before, replacement.size);
    fmt::putU64(before, original.size());
    const std::string head = fmt::recordHead(fmt::kRewrite, before.size() + original.size());
    const char kind = static_cast<char>(fmt::kRewrite);
    const std::string tail = fmt::recordTail(fmt::Hash().add({&kind, 1}).add(before).add(original).value());
    s.pending += head;
    s.pending += before;
    if (!s.writePending() || !s.writeDirect(original) || !s.writeDirect(tail))
        return false;
    ++s.run.rewrites;
    return true;
}

Recorder::Kept Recorder::willReplace(const std::string& path, std::string_view original,
                                     std::string_view replacement, const Stamp& stamp)
{
    return willReplace(path, original, Fingerprint::of(original), Fingerprint::of(replacement),
                       stamp);
}

Recorder::Kept Recorder::willReplace(const std::string& path, std::string_view original,
                                     const Fingerprint& originalPrint,
                                     const Fingerprint& replacement, const Stamp& stamp)
{
    State& s = *state_;
    if (!s.on)
        return Kept::Failed;
    if (!s.pagesUnusable && s.pagesFd < 0) {
        const std::string name = s.run.id + kPagesSuffix;
        const std::string folder = joinPath(parentOf(s.file), name);
        if (::mkdir(folder.c_str(), 0700) == 0 || errno == EEXIST)
            s.pagesFd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (s.pagesFd < 0) {
            s.pagesUnusable = true;
        } else {
            s.pagesName = name;
            s.folderSynced = false;  // the new folder's own entry
            ++s.folderChanges;
        }
    }
    if (!s.pagesUnusable) {
        const std::string name = std::to_string(s.keptCount);
        // The link is checked against the page as it was read: a page replaced since (by
        // an editor that saves through a new file) is another file. What no check can
        // close is an edit made in place between this check and the rename over the page:
        // the edit ends up in the kept file (and is lost from the page, as it would be
        // anyway); undo sees the kept file's digest differ and leaves the page alone.
        if (::linkat(AT_FDCWD, path.c_str(), s.pagesFd, name.c_str(), 0) == 0) {
            struct stat st {};
            const bool found = ::fstatat(s.pagesFd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0;
            const bool same = found && S_ISREG(st.st_mode)
                              && static_cast<std::uint64_t>(st.st_ino) == stamp.inode
                              && static_cast<std::uint64_t>(st.st_size) == stamp.size
                              && std::int64_t(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec
                                     == stamp.mtimeNs;
            // A file with other links besides the page and ours can be changed through them
            // after the page is replaced: its bytes are copied instead.
            if (!same || st.st_nlink > 2) {
                ::unlinkat(s.pagesFd, name.c_str(), 0);
                if (!same)
                    return Kept::Changed;
            } else {
                std::string body;
                fmt::putString(body, path);
                fmt::putU64(body, replacement.digest);
                fmt::putU64(body, replacement.size);
                fmt::putString(body, s.pagesName + '/' + name);
                fmt::putU64(body, originalPrint.size);
                fmt::putU64(body, originalPrint.digest);
                ++s.keptCount;
                s.pagesSynced = false;
                ++s.folderChanges;
                if (!s.append(fmt::kKept, body))
                    return Kept::Failed;
                ++s.run.rewrites;
                return Kept::Linked;
            }
        } else if (errno == ENOENT) {
            return Kept::Changed;
        } else if (errno == EXDEV || errno == ENOTSUP || errno == EOPNOTSUPP) {
            s.pagesUnusable = true;  // no page of this run can be linked there
        }
        // Else (EPERM for a file of another user, EMLINK, ...) only this page is copied.
    }
    return recordCopy(path, original, replacement) ? Kept::Copied : Kept::Failed;
}

bool Recorder::flush()
{
    State& s = *state_;
    if (!s.writePending())
        return false;
    if (::fdatasync(s.fd) != 0) {
        s.off("the journal " + s.file + " could not be written: " + systemText(errno));
        return false;
    }
    if (!s.pagesSynced) {
        // A link is durable once its folder is: the kept file's data is on the disk already.
        if (::fsync(s.pagesFd) != 0) {
            s.off("the journal's folder " + parentOf(s.file) + '/' + s.pagesName
                  + " could not be written: " + systemText(errno));
            return false;
        }
        s.pagesSynced = true;
    }
    if (!s.folderSynced) {
        // The journal's own entry in the state folder must survive a crash too.
        const int dir = ::open(parentOf(s.file).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (dir >= 0) {
            ::fsync(dir);
            ::close(dir);
        }
        s.folderSynced = true;
    }
    return true;
}

bool Recorder::flushWithVolumeOf(const std::string& path)
{
    State& s = *state_;
    const auto mark = writeForVolumeFlush(path);
    if (!mark) {
        flush();
        return false;
    }
    // The journal, its folder, the folder of kept pages and the caller's files at once.
    if (::syncfs(s.fd) != 0) {
        s.off("the journal " + s.file + " could not be written: " + systemText(errno));
        return false;
    }
    volumeFlushed(*mark);
    return true;
}

std::optional<std::uint64_t> Recorder::writeForVolumeFlush(const std::string& path)
{
    State& s = *state_;
    struct stat journalAt {}, pathAt {};
    if (!s.on || ::fstat(s.fd, &journalAt) != 0 || ::stat(path.c_str(), &pathAt) != 0
        || journalAt.st_dev != pathAt.st_dev || !s.writePending())
        return std::nullopt;
    return s.folderChanges;
}

void Recorder::volumeFlushed(std::uint64_t mark)
{
    State& s = *state_;
    // Links made since the mark may have missed the flush: their folder is flushed later.
    if (s.folderChanges == mark) {
        s.folderSynced = true;
        s.pagesSynced = true;
    }
}

void Recorder::finish()
{
    State& s = *state_;
    if (s.finished)
        return;
    s.finished = true;
    if (!s.on)
        return;
    if (s.pruner.joinable())
        s.pruner.join();
    if (s.append(fmt::kFinish, {}) && flush()) {
        s.run.finished = true;
        s.closePages();
        ::close(s.fd);
        s.fd = -1;
        s.on = false;
    }
}

std::optional<RunSummary> lastRun(const std::string& folder)
{
    const std::string wanted = canonicalFolder(folder);
    std::optional<RunSummary> newest;

    const std::string where = stateFolder();
    if (DIR* listing = ::opendir(where.c_str())) {
        std::vector<std::string> ids;
        while (const dirent* entry = ::readdir(listing)) {
            const std::string name = entry->d_name;
            if (endsWith(name, kOpenSuffix))
                ids.push_back(name.substr(0, name.size() - std::strlen(kOpenSuffix)));
        }
        ::closedir(listing);
        std::sort(ids.rbegin(), ids.rend());
        for (const std::string& id : ids) {
            const std::string file = joinPath(where, id + kOpenSuffix);
            std::string bytes;
            // The header comes first and is small: read the rest only for the run wanted.
            if (!readFile(file, bytes, kHeaderRead))
                continue;
            auto records = fmt::parse(bytes, 1);
            Header header;
            if (records.empty() && bytes.size() == kHeaderRead && readFile(file, bytes))
                records = fmt::parse(bytes, 1);
            if (records.empty() || !readHeader(records.front(), header) || header.folder != wanted)
                continue;
            if (!readFile(file, bytes))
                continue;
            RunSummary run;
            if (summarise(fmt::parse(bytes), id, run)) {
                newest = run;
                break;
            }
        }
    }

    std::lock_guard<std::mutex> hold(unrecordedLock());
    for (auto it = unrecordedRuns().rbegin(); it != unrecordedRuns().rend(); ++it) {
        if (it->folder != wanted)
            continue;
        // A run whose journal broke off half-way has both: it counts as not recorded.
        if (!newest || it->id >= newest->id)
            newest = *it;
        break;
    }
    return newest;
}

UndoResult undoRun(const RunSummary& run, const UndoProgress& progress)
{
    UndoResult result;
    if (!run.recorded) {
        result.problems.push_back(run.problem.empty()
                                      ? "The run could not be recorded, so it cannot be undone."
                                      : "The run could not be recorded, so it cannot be undone: "
                                            + run.problem);
        return result;
    }
    const std::string file = joinPath(stateFolder(), run.id + kOpenSuffix);
    std::string bytes;
    if (!readFile(file, bytes)) {
        result.problems.push_back("The journal " + file + " cannot be read: "
                                  + systemText(errno));
        return result;
    }
    const std::vector<fmt::Record> records = fmt::parse(bytes);
    std::vector<Change> changes;
    changes.reserve(records.size());
    for (const fmt::Record& record : records) {
        Change change;
        if (readChange(record, change))
            changes.push_back(std::move(change));
    }

    const std::size_t total = changes.size();
    std::size_t done = 0;
    Listings listings;
    for (auto it = changes.rbegin(); it != changes.rend(); ++it) {
        if (progress.cancelled && progress.cancelled()) {
            result.cancelled = true;
            return result;  // the journal stays: undo can be run again and go on
        }
        bool did = false;
        const std::string problem = it->kind == fmt::kRename ? revertRename(*it, listings, did)
                                                             : restorePage(*it, did);
        if (!problem.empty())
            result.problems.push_back(problem);
        else if (did && it->kind == fmt::kRename)
            ++result.renamesReverted;
        else if (did)
            ++result.pagesRestored;
        if (progress.step)
            progress.step(++done, total);
    }

    const std::string undone = joinPath(stateFolder(), run.id + kUndoneSuffix);
    if (::rename(file.c_str(), undone.c_str()) != 0)
        result.problems.push_back("The journal " + file + " could not be marked as undone: "
                                  + systemText(errno));
    else if (result.problems.empty())
        removeKeptPages(joinPath(stateFolder(), run.id + kPagesSuffix));
    // Else the pages stay until the next run prunes the undone journal.
    return result;
}

void pruneRuns(std::time_t now) { pruneRunsIn(stateFolder(), now); }

void pruneRunsIn(const std::string& where, std::time_t now)
{
    DIR* listing = ::opendir(where.c_str());
    if (!listing)
        return;
    std::set<std::string> open, undone, pages;
    while (const dirent* entry = ::readdir(listing)) {
        const std::string name = entry->d_name;
        for (auto [suffix, ids] : {std::pair{kOpenSuffix, &open}, std::pair{kUndoneSuffix, &undone},
                                   std::pair{kPagesSuffix, &pages}})
            if (endsWith(name, suffix))
                ids->insert(name.substr(0, name.size() - std::strlen(suffix)));
    }
    ::closedir(listing);

    for (const std::string& id : undone)
        removeRun(where, id, kUndoneSuffix);
    // Kept pages whose journal is gone (a pruning that was killed half-way).
    for (const std::string& id : pages)
        if (!open.count(id) && !undone.count(id))
            removeKeptPages(joinPath(where, id + kPagesSuffix));

    // Newest first, per folder. A journal whose header cannot be read is left alone.
    std::map<std::string, std::size_t> runsOfFolder;
    const std::time_t oldest = now - std::time_t(kKeptDays) * 24 * 60 * 60;
    for (auto it = open.rbegin(); it != open.rend(); ++it) {
        std::string bytes;
        const auto records =
            readFile(joinPath(where, *it + kOpenSuffix), bytes, kHeaderRead)
                ? fmt::parse(bytes, 1)
                : std::vector<fmt::Record>{};
        Header header;
        if (records.empty() || !readHeader(records.front(), header))
            continue;
        if (++runsOfFolder[header.folder] > kKeptRuns || header.started < oldest)
            removeRun(where, *it, kOpenSuffix);
    }
}

}  // namespace nimbrel::journal

// The journals' storage: the state folder, run names, reading a run's summary, pruning.
#include "journal/storage.h"

#include <dirent.h>
#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <set>

#include "platform/paths.h"
#include "platform/real_path.h"

namespace nimbrel::journal {

namespace fmt = format;

namespace storage {

namespace {

// Enough of a journal's start for its header, nearly always.
constexpr std::size_t kHeaderRead = 4096;

bool endsWith(const std::string& s, const std::string& tail)
{
    return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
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

// The header of the journal `file`, read from its start only.
bool readHeaderOf(const std::string& file, fmt::HeaderRecord& header)
{
    std::string bytes;
    if (!readFile(file, bytes, kHeaderRead))
        return false;
    auto records = fmt::parse(bytes, 1);
    if (records.empty() && bytes.size() == kHeaderRead && readFile(file, bytes))
        records = fmt::parse(bytes, 1);
    return !records.empty() && fmt::decodeHeader(records.front(), header);
}

// The summary of a journal's records; false when they do not start with a header.
bool summarise(const std::vector<fmt::Record>& records, const std::string& id, RunSummary& run)
{
    fmt::HeaderRecord header;
    if (records.empty() || !fmt::decodeHeader(records.front(), header))
        return false;
    run = RunSummary{};
    run.id = id;
    run.folder = header.folder;
    run.command = header.command;
    run.started = static_cast<std::time_t>(header.started);
    for (const fmt::Record& record : records) {
        if (record.kind == fmt::kRename)
            ++run.renames;
        else if (record.kind == fmt::kNotMade && run.renames > 0)
            --run.renames;
        else if (record.kind == fmt::kRewrite || record.kind == fmt::kKept)
            ++run.rewrites;
        else if (record.kind == fmt::kRelink)
            ++run.relinks;
        else if (fmt::CreatedRecord created; fmt::decodeCreated(record, created)) {
            ++run.created;
            run.createdFiles.push_back(created.path);
        }
        else if (record.kind == fmt::kFinish)
            run.finished = true;
    }
    return true;
}

// Removes a run: its journal first, so that a kill in between leaves kept pages without
// a journal, which the next pruning removes.
void removeRun(const std::string& where, const std::string& id, const char* suffix)
{
    ::unlink(joinPath(where, id + suffix).c_str());
    removeKeptPages(joinPath(where, id + kPagesSuffix));
}

}  // namespace

std::string canonicalFolder(const std::string& folder)
{
    if (std::string real = realPathOf(folder); !real.empty())
        return real;
    std::string base = "/";
    if (char* cwd = ::getcwd(nullptr, 0)) {
        base = cwd;
        std::free(cwd);
    }
    return absolutePath(base, folder);
}

std::string systemText(int err) { return std::strerror(err); }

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

bool readFile(const std::string& path, std::string& out, std::size_t limit)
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

void rememberUnrecorded(RunSummary run)
{
    std::lock_guard<std::mutex> hold(unrecordedLock());
    auto& runs = unrecordedRuns();
    runs.erase(std::remove_if(runs.begin(), runs.end(),
                              [&](const RunSummary& r) { return r.id == run.id; }),
               runs.end());
    runs.push_back(std::move(run));
}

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
        fmt::HeaderRecord header;
        if (!readHeaderOf(joinPath(where, *it + kOpenSuffix), header))
            continue;
        if (++runsOfFolder[header.folder] > kKeptRuns || header.started < oldest)
            removeRun(where, *it, kOpenSuffix);
    }
}

std::optional<RunSummary> lastRunOf(const std::string& wanted)
{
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
            // The header comes first and is small: read the rest only for the run wanted.
            fmt::HeaderRecord header;
            if (!readHeaderOf(file, header) || header.folder != wanted)
                continue;
            std::string bytes;
            if (!readFile(file, bytes))
                continue;
            RunSummary run;
            const std::vector<fmt::Record> records = fmt::parse(bytes);
            if (!summarise(records, id, run))
                continue;
            // A run whose renames were all refused, and that changed nothing else, is no
            // change to undo: the run before it is the last change.
            const bool refusedOnly =
                run.renames + run.rewrites + run.relinks + run.created == 0 &&
                std::any_of(records.begin(), records.end(),
                            [](const fmt::Record& r) { return r.kind == fmt::kNotMade; });
            if (!refusedOnly) {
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

}  // namespace storage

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

std::optional<RunSummary> lastRun(const std::string& folder)
{
    return storage::lastRunOf(storage::canonicalFolder(folder));
}

void pruneRuns(std::time_t now) { storage::pruneRunsIn(stateFolder(), now); }

}  // namespace nimbrel::journal

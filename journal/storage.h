#pragma once
// Where journals are kept and how they are named, for the parts of the journal only: one
// file per run in the state folder, <id>.journal while the run can be undone and
// <id>.undone afterwards, and the folder <id>.pages for the original pages the run keeps
// as hard links.
#include <cstddef>
#include <cstdint>
#include <ctime>
#include <optional>
#include <string>
#include <vector>

#include "journal/journal.h"
#include "journal/journal_format.h"

namespace nimbrel::journal::storage {

inline constexpr const char* kOpenSuffix = ".journal";
inline constexpr const char* kUndoneSuffix = ".undone";
inline constexpr const char* kPagesSuffix = ".pages";

// The folder as the journal names it: absolute, symbolic links resolved where it exists,
// no trailing separator, so "Site", "Site/" and "./Site" are one folder.
std::string canonicalFolder(const std::string& folder);

std::string systemText(int err);

// Makes `path` and any missing folders above it, new ones private to the user; 0 or errno.
int makeFolders(const std::string& path);

// A name that sorts by time: newer runs sort after older ones.
std::string newRunId();

bool writeAll(int fd, const char* data, std::size_t size);

// The whole contents of a file (at most `limit` bytes), or false with errno set.
bool readFile(const std::string& path, std::string& out, std::size_t limit = SIZE_MAX);

// Remembers, for this process, a run whose journal could not be written.
void rememberUnrecorded(RunSummary run);

// Removes a run's folder of kept pages; missing is fine.
void removeKeptPages(const std::string& folder);

// The newest run over `folder` (as canonicalFolder gives it) not undone yet.
std::optional<RunSummary> lastRunOf(const std::string& folder);

// Deletes the journals no longer wanted in `where` (see pruneRuns()).
void pruneRunsIn(const std::string& where, std::time_t now);

}  // namespace nimbrel::journal::storage

#pragma once
// The system calls the rename routine makes, as one table that tests can replace to act
// between any two steps (create an entry, rename one onto a name, fail a call) without
// relying on timing. The program never replaces it.
#include <sys/stat.h>
#include <sys/types.h>

#include <string>
#include <vector>

namespace nimbrel {

// Each call returns 0 (openat: a descriptor) or -1 with errno set, as the system does.
struct RenameCalls {
    int (*renameat2)(int fromDir, const char* fromName, int toDir, const char* toName,
                     unsigned flags);
    int (*renameat)(int fromDir, const char* fromName, int toDir, const char* toName);
    int (*linkat)(int fromDir, const char* fromName, int toDir, const char* toName);
    int (*unlinkat)(int dir, const char* name, int flags);
    int (*mkdirat)(int dir, const char* name, mode_t mode);
    int (*openat)(int dir, const char* name, int flags, mode_t mode);
    int (*fstatat)(int dir, const char* name, struct stat* st, int flags);
    // The names in the folder, without "." and "..".
    int (*listNames)(int dir, std::vector<std::string>* names);
};

// The table that calls the system.
const RenameCalls& systemRenameCalls();

// The table in use: other code that renames, links or removes entries beside the rename
// routine (putting a page in place) calls through it too.
const RenameCalls& renameCalls();

// Makes the rename routine use `calls` from now on (nullptr: the system's again).
// Not for use while a rename runs on another thread.
void setRenameCalls(const RenameCalls* calls);

}  // namespace nimbrel

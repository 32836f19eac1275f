#pragma once
// A failure as the system reports it: its number (errno) and its description.
#include <cerrno>
#include <cstring>
#include <string>

namespace nimbrel {

struct SysError {
    int number = 0;           // 0: no failure
    std::string description;  // the system's words, sometimes with a path of ours added

    bool ok() const { return number == 0; }
    explicit operator bool() const { return number != 0; }

    static SysError none() { return {}; }
    static SysError fromErrno(int err) { return {err, std::strerror(err)}; }
    static SysError fromErrno(int err, const std::string& detail)
    {
        return {err, std::string(std::strerror(err)) + ": " + detail};
    }
};

}  // namespace nimbrel

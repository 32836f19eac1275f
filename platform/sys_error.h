#pragma once
// A failure as the system reports it: its number (errno) and its description.
#include <cerrno>
#include <cstring>
#include <string>
#include <utility>

namespace nimbrel {

struct SysError {
    int number = 0;           // 0: no failure
    std::string description;  // the system's words, sometimes with a path of ours added
    // The part of the description that says where an entry was left when a rename could
    // neither be made nor taken back (under a temporary name, say); empty otherwise.
    std::string where;

    SysError() = default;
    SysError(int n, std::string words, std::string left = {})
        : number(n), description(std::move(words)), where(std::move(left))
    {
    }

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

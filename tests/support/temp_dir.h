#pragma once
// A fresh temporary folder for one test, removed with everything in it when the object
// goes. Names are native byte strings, so tests can use names that are not valid UTF-8.
// Shared by the GoogleTest and Qt Test executables: no test framework in here. Failures
// to set up throw std::runtime_error.
#include <string>
#include <vector>

namespace nimbrel::test {

class TempDir {
public:
    // Creates a new folder under $TMPDIR (or /tmp when that is unset).
    TempDir();
    // Creates a new folder inside `parent`, for tests on a particular volume.
    explicit TempDir(const std::string& parent);
    // Removes the folder, first making read-only folders inside it writable again. Never
    // descends into a volume mounted inside it.
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    // The folder's absolute path, without a trailing separator.
    const std::string& path() const { return path_; }
    // path() joined with `relPath`; an empty `relPath` gives path() itself.
    std::string path(const std::string& relPath) const;

    // Creates (or empties) a file holding `contents`, with any missing parent folders.
    // Returns its full path.
    std::string createFile(const std::string& relPath, const std::string& contents = "");
    // Creates a folder with any missing parents. Returns its full path.
    std::string createDir(const std::string& relPath);

    // Whether an entry of that name exists (a dangling symbolic link counts).
    bool exists(const std::string& relPath) const;
    // The whole contents of a file.
    std::string read(const std::string& relPath) const;
    // The names in a folder as readdir gives them (bytes), sorted, without "." and "..".
    std::vector<std::string> names(const std::string& relPath = "") const;

private:
    std::string path_;
};

}  // namespace nimbrel::test

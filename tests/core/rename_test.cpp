// renameNoReplace against real folders: a case-sensitive temporary folder, the same cases
// again on a thread that is refused the calls some volumes refuse (so the fallbacks run),
// and a case-insensitive exFAT volume mounted through FUSE.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <iterator>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "platform/rename.h"
#include "tests/support/exfat_volume.h"
#include "tests/support/refused_calls.h"
#include "tests/support/temp_dir.h"

namespace nimbrel {
namespace {

using test::Calls;
using test::callsName;
using test::ExfatVolume;
using test::TempDir;

// Every entry below `rel`, depth first, as relative paths; folders end with '/'.
std::vector<std::string> tree(const TempDir& dir, const std::string& rel = "")
{
    std::vector<std::string> result;
    for (const std::string& name : dir.names(rel)) {
        const std::string path = rel.empty() ? name : rel + '/' + name;
        struct stat st;
        if (::lstat(dir.path(path).c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
            result.push_back(path + '/');
            for (const std::string& inner : tree(dir, path))
                result.push_back(inner);
        } else {
            result.push_back(path);
        }
    }
    return result;
}

struct RenameCase {
    std::string label;
    std::function<void(TempDir&)> setup;
    std::string from;  // relative to the temporary folder
    std::string to;
    int error;  // expected errno, 0 for success
    std::vector<std::string> treeAfter;
    std::vector<std::pair<std::string, std::string>> contentsAfter;  // file, contents
    bool fromCurrentFolder = false;  // pass the paths relative, from the temporary folder
    std::function<void(const TempDir&)> verify = nullptr;
};

// Test names say which case failed; the bytes of the struct would say nothing.
void PrintTo(const RenameCase& c, std::ostream* os)
{
    *os << c.label;
}

std::string repeat(const std::string& piece, int times)
{
    std::string result;
    for (int i = 0; i < times; ++i)
        result += piece;
    return result;
}

const std::string kCapitalA = "\xC8\xBA";      // U+023A, 2 bytes
const std::string kSmallA = "\xE2\xB1\xA5";    // U+2C65, its lower case, 3 bytes
const std::string kLatin1Cafe = "CAF\xC9.TXT";  // windows-1252, not UTF-8
const std::string kLatin1CafeLower = "caf\xC9.txt";

void expectHardLinks(const TempDir& dir, const std::string& a, const std::string& b)
{
    struct stat sa, sb;
    ASSERT_EQ(::lstat(dir.path(a).c_str(), &sa), 0);
    ASSERT_EQ(::lstat(dir.path(b).c_str(), &sb), 0);
    EXPECT_EQ(sa.st_ino, sb.st_ino);
    EXPECT_EQ(sa.st_nlink, 2u);
}

std::vector<RenameCase> caseSensitiveCases()
{
    return {
        {"FileCaseOnly", [](TempDir& d) { d.createFile("README.TXT", "read me"); },
         "README.TXT", "readme.txt", 0, {"readme.txt"}, {{"readme.txt", "read me"}}},
        {"FolderCaseOnly", [](TempDir& d) { d.createFile("Images/a.jpg", "a"); },
         "Images", "images", 0, {"images/", "images/a.jpg"}, {{"images/a.jpg", "a"}}},
        {"AlreadyLowerCase", [](TempDir& d) { d.createFile("photo.jpg", "p"); },
         "photo.jpg", "photo.jpg", 0, {"photo.jpg"}, {{"photo.jpg", "p"}}},
        {"MissingSource", [](TempDir& d) { d.createFile("other.txt"); },
         "GHOST.TXT", "ghost.txt", ENOENT, {"other.txt"}, {}},
        {"FileClash",
         [](TempDir& d) {
             d.createFile("README.TXT", "upper");
             d.createFile("readme.txt", "lower");
         },
         "README.TXT", "readme.txt", EEXIST, {"README.TXT", "readme.txt"},
         {{"README.TXT", "upper"}, {"readme.txt", "lower"}}},
        {"FolderClash",
         [](TempDir& d) {
             d.createFile("Images/a.jpg", "a");
             d.createFile("images/b.jpg", "b");
         },
         "Images", "images", EEXIST, {"Images/", "Images/a.jpg", "images/", "images/b.jpg"},
         {{"Images/a.jpg", "a"}, {"images/b.jpg", "b"}}},
        // rename(2) would silently replace the empty folder.
        {"EmptyFolderClash",
         [](TempDir& d) {
             d.createFile("Images/a.jpg", "a");
             d.createDir("images");
         },
         "Images", "images", EEXIST, {"Images/", "Images/a.jpg", "images/"},
         {{"Images/a.jpg", "a"}}},
        // rename(2) between two links of one file does nothing and reports success.
        {"HardLinksClash",
         [](TempDir& d) {
             d.createFile("README.TXT", "same");
             ASSERT_EQ(::link(d.path("README.TXT").c_str(), d.path("readme.txt").c_str()), 0);
         },
         "README.TXT", "readme.txt", EEXIST, {"README.TXT", "readme.txt"},
         {{"README.TXT", "same"}},
         false, [](const TempDir& d) { expectHardLinks(d, "README.TXT", "readme.txt"); }},
        // The lower case of U+023A is one byte longer: 85 of them still fit, 86 do not.
        {"LoweredNameFits", [](TempDir& d) { d.createFile(repeat(kCapitalA, 85), "x"); },
         repeat(kCapitalA, 85), repeat(kSmallA, 85), 0, {repeat(kSmallA, 85)},
         {{repeat(kSmallA, 85), "x"}}},
        {"LoweredNameTooLong", [](TempDir& d) { d.createFile(repeat(kCapitalA, 86), "x"); },
         repeat(kCapitalA, 86), repeat(kSmallA, 86), ENAMETOOLONG, {repeat(kCapitalA, 86)},
         {{repeat(kCapitalA, 86), "x"}}},
        {"NotUtf8", [](TempDir& d) { d.createFile(kLatin1Cafe, "cafe"); },
         kLatin1Cafe, kLatin1CafeLower, 0, {kLatin1CafeLower}, {{kLatin1CafeLower, "cafe"}}},
        // The link itself is renamed, never the file it points to.
        {"SymbolicLink",
         [](TempDir& d) {
             d.createFile("target.txt", "t");
             ASSERT_EQ(::symlink("target.txt", d.path("LINK").c_str()), 0);
         },
         "LINK", "link", 0, {"link", "target.txt"}, {{"link", "t"}},
         false,
         [](const TempDir& d) {
             char target[64] = {};
             ASSERT_GT(::readlink(d.path("link").c_str(), target, sizeof target - 1), 0);
             EXPECT_STREQ(target, "target.txt");
         }},
        {"RelativeName", [](TempDir& d) { d.createFile("NOTES.TXT", "n"); },
         "NOTES.TXT", "notes.txt", 0, {"notes.txt"}, {{"notes.txt", "n"}}, true},
        {"RelativePath", [](TempDir& d) { d.createFile("Docs/REPORT.DOC", "r"); },
         "Docs/REPORT.DOC", "Docs/report.doc", 0, {"Docs/", "Docs/report.doc"},
         {{"Docs/report.doc", "r"}}, true},
        {"IntoAnotherFolder",
         [](TempDir& d) {
             d.createFile("Docs/A.TXT", "a");
             d.createDir("Web");
         },
         "Docs/A.TXT", "Web/a.txt", 0, {"Docs/", "Web/", "Web/a.txt"}, {{"Web/a.txt", "a"}}},
    };
}

class RenameTest : public testing::TestWithParam<std::tuple<RenameCase, Calls>> {
protected:
    // Renames on a thread of its own, which takes the filter with it when it ends.
    SysError rename(const std::string& from, const std::string& to, Calls calls)
    {
        SysError result;
        skipReason_ = test::runRefused(calls, [&] { result = renameNoReplace(from, to); });
        return result;
    }

    std::string skipReason_;
};

// Restores the current folder when the test leaves it.
class CurrentFolder {
public:
    explicit CurrentFolder(const std::string& path)
    {
        char buffer[4096];
        if (::getcwd(buffer, sizeof buffer))
            saved_ = buffer;
        if (::chdir(path.c_str()) != 0)
            ADD_FAILURE() << "cannot change to " << path;
    }
    ~CurrentFolder()
    {
        if (!saved_.empty() && ::chdir(saved_.c_str()) != 0)
            ADD_FAILURE() << "cannot return to " << saved_;
    }

private:
    std::string saved_;
};

void expectOutcome(const RenameCase& c, const TempDir& dir, const SysError& result)
{
    EXPECT_EQ(result.number, c.error) << result.description;
    if (c.error != 0) {
        EXPECT_FALSE(result.description.empty());
    }
    EXPECT_EQ(tree(dir), c.treeAfter);
    for (const auto& [file, contents] : c.contentsAfter)
        EXPECT_EQ(dir.read(file), contents) << file;
    if (c.verify)
        c.verify(dir);
}

TEST_P(RenameTest, OnCaseSensitiveFolder)
{
    const auto& [c, calls] = GetParam();
    TempDir dir;
    c.setup(dir);
    ASSERT_FALSE(HasFatalFailure());

    SysError result;
    if (c.fromCurrentFolder) {
        CurrentFolder inside(dir.path());
        result = rename(c.from, c.to, calls);
    } else {
        result = rename(dir.path(c.from), dir.path(c.to), calls);
    }
    if (!skipReason_.empty())
        GTEST_SKIP() << skipReason_;
    expectOutcome(c, dir, result);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RenameTest,
    testing::Combine(testing::ValuesIn(caseSensitiveCases()),
                     testing::Values(Calls::All, Calls::NoFlag, Calls::NoFlagNoLinks,
                                     Calls::NoFlagNoLinksNoMkdir)),
    [](const testing::TestParamInfo<RenameTest::ParamType>& info) {
        return std::get<0>(info.param).label + "_" + callsName(std::get<1>(info.param));
    });

TEST(RenameNoReplace, EqualPathsSucceedOnlyWhereTheEntryExists)
{
    // The passes rename already lower-case names to themselves: that is done at once.
    TempDir dir;
    dir.createFile("a.txt", "a");
    EXPECT_TRUE(renameNoReplace(dir.path("a.txt"), dir.path("a.txt")).ok());
    EXPECT_EQ(dir.read("a.txt"), "a");
    // A name that is not there is no success.
    EXPECT_EQ(renameNoReplace(dir.path("gone.txt"), dir.path("gone.txt")).number, ENOENT);
    EXPECT_EQ(renameNoReplace("", "").number, ENOENT);
}

// On exFAT through FUSE the no-replace flag is refused, there are no hard links, and a
// name finds its entry whatever its case.
std::vector<RenameCase> exfatCases()
{
    return {
        {"FileCaseOnly", [](TempDir& d) { d.createFile("README.TXT", "read me"); },
         "README.TXT", "readme.txt", 0, {"readme.txt"}, {{"readme.txt", "read me"}}},
        {"MixedCaseFile", [](TempDir& d) { d.createFile("Index.Html", "i"); },
         "Index.Html", "index.html", 0, {"index.html"}, {{"index.html", "i"}}},
        {"FolderCaseOnly", [](TempDir& d) { d.createFile("Images/A.JPG", "a"); },
         "Images", "images", 0, {"images/", "images/A.JPG"}, {{"images/A.JPG", "a"}}},
        {"FileNewName", [](TempDir& d) { d.createFile("A.TXT", "a"); },
         "A.TXT", "b.txt", 0, {"b.txt"}, {{"b.txt", "a"}}},
        {"FolderNewName", [](TempDir& d) { d.createFile("Images/a.jpg", "a"); },
         "Images", "photos", 0, {"photos/", "photos/a.jpg"}, {{"photos/a.jpg", "a"}}},
        {"OntoOtherFile",
         [](TempDir& d) {
             d.createFile("a.txt", "a");
             d.createFile("readme.txt", "r");
         },
         "a.txt", "readme.txt", EEXIST, {"a.txt", "readme.txt"},
         {{"a.txt", "a"}, {"readme.txt", "r"}}},
        {"OntoOtherFileSpelledOtherwise",
         [](TempDir& d) {
             d.createFile("a.txt", "a");
             d.createFile("README.TXT", "r");
         },
         "a.txt", "readme.txt", EEXIST, {"README.TXT", "a.txt"},
         {{"a.txt", "a"}, {"README.TXT", "r"}}},
        {"OntoEmptyFolder",
         [](TempDir& d) {
             d.createFile("Photos/p.jpg", "p");
             d.createDir("Images");
         },
         "Photos", "images", EEXIST, {"Images/", "Photos/", "Photos/p.jpg"},
         {{"Photos/p.jpg", "p"}}},
    };
}

class ExfatRenameTest : public testing::TestWithParam<RenameCase> {};

TEST_P(ExfatRenameTest, OnCaseInsensitiveFuseVolume)
{
    ExfatVolume& volume = ExfatVolume::shared();
    if (!volume.mounted())
        GTEST_SKIP() << "no exFAT volume: " << volume.reason();
    const RenameCase& c = GetParam();
    TempDir dir(volume.root());
    c.setup(dir);
    ASSERT_FALSE(HasFatalFailure());

    const SysError result = renameNoReplace(dir.path(c.from), dir.path(c.to));
    expectOutcome(c, dir, result);
}

INSTANTIATE_TEST_SUITE_P(Cases, ExfatRenameTest, testing::ValuesIn(exfatCases()),
                         [](const testing::TestParamInfo<RenameCase>& info) {
                             return info.param.label;
                         });

// vfat and casefolded ext4: case-insensitive volumes the kernel drives itself, where both
// spellings are one inode and a plain rename between them changes nothing. Mounted from an
// image where the machine can; the exFAT cases hold there as well.
class KernelVolume {
public:
    explicit KernelVolume(bool vfat) : mount_(work_.createDir("mnt"))
    {
        const std::string image = work_.path("image");
        const std::string quiet = " >/dev/null 2>&1";
        const std::vector<std::string> steps =
            vfat ? std::vector<std::string>{"truncate -s 16M '" + image + "'",
                                            "mkfs.vfat '" + image + "'",
                                            "mount -o loop -t vfat '" + image + "' '" + mount_ + "'"}
                 : std::vector<std::string>{
                       "truncate -s 16M '" + image + "'", "mkfs.ext4 -q -O casefold '" + image + "'",
                       "mount -o loop -t ext4 '" + image + "' '" + mount_ + "'",
                       "mkdir '" + mount_ + "/folded'", "chattr +F '" + mount_ + "/folded'"};
        for (const std::string& step : steps) {
            if (std::system((step + quiet).c_str()) != 0) {
                reason_ = "cannot mount the volume here: " + step + " failed";
                return;
            }
            mounted_ = mounted_ || step.rfind("mount ", 0) == 0;
        }
        root_ = vfat ? mount_ : mount_ + "/folded";
    }
    ~KernelVolume()
    {
        if (mounted_ && std::system(("umount '" + mount_ + "'").c_str()) != 0)
            ADD_FAILURE() << "cannot unmount " << mount_;
    }
    // Empty when mounted.
    const std::string& reason() const { return reason_; }
    const std::string& root() const { return root_; }

private:
    TempDir work_;
    std::string mount_;
    std::string root_;
    std::string reason_;
    bool mounted_ = false;
};

TEST(RenameOnKernelCaseInsensitiveVolume, CaseOnlyRenamesLandAndClashesStay)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "mounting a test volume needs root";
    std::ifstream listing("/proc/filesystems");
    const std::string filesystems((std::istreambuf_iterator<char>(listing)), {});
    std::string skipped;
    for (const bool vfat : {true, false}) {
        const char* kind = vfat ? "vfat" : "casefolded ext4";
        const bool offered = vfat ? filesystems.find("\tvfat\n") != std::string::npos
                                  : ::access("/sys/fs/ext4/features/casefold", F_OK) == 0;
        if (!offered) {
            skipped += std::string(kind) + ": the kernel does not offer it; ";
            continue;
        }
        KernelVolume volume(vfat);
        if (!volume.reason().empty()) {
            skipped += std::string(kind) + ": " + volume.reason() + "; ";
            continue;
        }
        for (const RenameCase& c : exfatCases()) {
            SCOPED_TRACE(std::string(kind) + ": " + c.label);
            TempDir dir(volume.root());
            c.setup(dir);
            expectOutcome(c, dir, renameNoReplace(dir.path(c.from), dir.path(c.to)));
        }
    }
    if (!skipped.empty())
        GTEST_SKIP() << skipped;
}

}  // namespace
}  // namespace nimbrel

namespace nimbrel::test {
namespace {

// A pass holds its folder open and renames names inside it.
TEST(RenameFolder, RenamesInsideTheOpenFolderOnly)
{
    TempDir dir;
    dir.createFile("Web/README.TXT", "upper");
    dir.createFile("Web/readme.txt", "lower");
    dir.createFile("Web/Index.Html", "index");
    RenameFolder folder(dir.path("Web"));
    ASSERT_TRUE(folder.error().ok());
    EXPECT_TRUE(folder.rename("Index.Html", "index.html").ok());
    EXPECT_EQ(folder.rename("README.TXT", "readme.txt").number, EEXIST);
    EXPECT_TRUE(folder.rename("readme.txt", "readme.txt").ok());
    EXPECT_EQ(folder.rename("gone.txt", "gone.txt").number, ENOENT);
    EXPECT_EQ(folder.rename("index.html", "../index.html").number, EINVAL);
    EXPECT_EQ(dir.names("Web"), (std::vector<std::string>{"README.TXT", "index.html", "readme.txt"}));
    EXPECT_EQ(dir.read("Web/README.TXT"), "upper");
    EXPECT_EQ(dir.read("Web/readme.txt"), "lower");

    RenameFolder missing(dir.path("Gone"));
    EXPECT_EQ(missing.error().number, ENOENT);
    EXPECT_EQ(missing.rename("A", "a").number, ENOENT);
}

}  // namespace
}  // namespace nimbrel::test

// The coupled lists and the drives, against real temporary folders.
#include <gtest/gtest.h>

#include <algorithm>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include "engine/lists.h"
#include "platform/paths.h"
#include "platform/volumes.h"
#include "support/doubles.h"
#include "support/temp_dir.h"

namespace nimbrel::test {
namespace {

TEST(Volumes, KeepsTheVolumesAPersonWorksWith)
{
    const std::string mountinfo =
        "21 27 0:20 / /proc rw - proc proc rw\n"
        "23 27 0:6 / /dev rw - devtmpfs devtmpfs rw\n"
        "27 1 254:0 / / rw - ext4 /dev/vda rw\n"
        "30 27 254:1 / /home rw - ext4 /dev/vdb rw\n"
        "31 27 0:40 / /run/user/1000 rw - tmpfs tmpfs rw\n"
        "32 27 0:41 / /snap/core/1 ro - squashfs /dev/loop1 ro\n"
        "33 27 8:17 / /media/ann/MY\\040STICK rw - vfat /dev/sdb1 rw\n"
        "34 27 0:50 / /mnt/share rw - cifs //server/share rw\n"
        "35 27 0:51 / /sys/fs/cgroup rw - cgroup2 cgroup2 rw\n"
        "36 27 0:52 / /tmp rw - tmpfs tmpfs rw\n"
        "37 27 0:53 / /opt/sandbox rw - tmpfs tmpfs rw\n"
        "38 27 8:33 / /run/media/ann/CARD rw - exfat /dev/sdc1 rw\n";
    const auto volumes = parseMountInfo(mountinfo);
    std::vector<std::string> roots;
    for (const auto& v : volumes)
        roots.push_back(v.root);
    EXPECT_EQ(roots, (std::vector<std::string>{"/", "/home", "/media/ann/MY STICK", "/mnt/share",
                                                "/tmp", "/run/media/ann/CARD"}));
    EXPECT_EQ(volumes[3].label, "//server/share");
    EXPECT_TRUE(volumes[3].network);
    EXPECT_FALSE(volumes[1].network);
    EXPECT_EQ(volumeRootOf(volumes, "/home/ann/web"), "/home");
    EXPECT_EQ(volumeRootOf(volumes, "/homework"), "/");
    EXPECT_EQ(volumeRootOf(volumes, "/media/ann/MY STICK"), "/media/ann/MY STICK");
}

TEST(Volumes, TheRootIsAlwaysADrive)
{
    const auto volumes = parseMountInfo("27 1 0:30 / / rw - overlay overlay rw\n");
    ASSERT_EQ(volumes.size(), 1u);
    EXPECT_EQ(volumes[0].root, "/");
}

// Shares mounted through the desktop (gio mount) are folders inside the gvfs FUSE mount,
// which itself is no drive: each share is one.
TEST(Volumes, SharesMountedThroughTheDesktopAreDrives)
{
    TempDir gvfs;
    gvfs.createDir("smb-share:server=nas,share=web");
    gvfs.createDir("sftp:host=example.org,user=ann");
    gvfs.createFile("not-a-share");
    const std::string mountinfo =
        "27 1 254:0 / / rw - ext4 /dev/vda rw\n"
        "40 27 0:60 / /run/user/1000/doc rw - fuse.portal portal rw\n"
        "41 27 0:61 / " + gvfs.path() + " rw,nosuid - fuse.gvfsd-fuse gvfsd-fuse rw\n";
    EXPECT_EQ(parseMountInfo(mountinfo).size(), 1u);
    ASSERT_EQ(desktopShareFolders(mountinfo), std::vector<std::string>{gvfs.path()});
    std::vector<std::string> roots, labels;
    for (const auto& v : desktopShares(gvfs.path())) {
        roots.push_back(v.root);
        labels.push_back(v.label);
        EXPECT_TRUE(v.network);
    }
    EXPECT_EQ(roots, (std::vector<std::string>{gvfs.path("sftp:host=example.org,user=ann"),
                                               gvfs.path("smb-share:server=nas,share=web")}));
    EXPECT_EQ(labels, (std::vector<std::string>{"sftp://ann@example.org", "smb://nas/web"}));
    EXPECT_TRUE(desktopShares(gvfs.path("no such folder")).empty());
}

// A share's label is its address, read from the name gvfs gives its folder.
TEST(Volumes, ASharesLabelIsItsAddress)
{
    const struct {
        const char* folderName;
        const char* address;
    } cases[] = {
        {"sftp:host=127.0.0.1,port=2222,user=web", "sftp://web@127.0.0.1:2222"},
        {"smb-share:domain=HOME,server=nas,share=my%20site,user=ann", "smb://ann@nas/my site"},
        {"dav:host=example.org,prefix=%2Fremote.php%2Fwebdav,ssl=true", "dav://example.org/remote.php/webdav"},
        {"ftp:host=ftp.example.org", "ftp://ftp.example.org"},
        {"archive:file=x", "archive:file=x"},
        {"odd-name", "odd-name"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(desktopShareAddress(c.folderName), c.address) << c.folderName;
}

TEST(Paths, JoinAndTidy)
{
    EXPECT_EQ(joinPath("/", "a"), "/a");
    EXPECT_EQ(joinPath("/web", "a"), "/web/a");
    EXPECT_EQ(joinPath("/web/", "a"), "/web/a");
    EXPECT_EQ(parentOf("/web/a"), "/web");
    EXPECT_EQ(parentOf("/a"), "/");
    EXPECT_EQ(parentOf("a"), "");
    EXPECT_EQ(absolutePath("/web/site", "../img/./x"), "/web/img/x");
    EXPECT_EQ(absolutePath("/web", "/"), "/");
    EXPECT_EQ(absolutePath("/", "a//b/"), "/a/b");
}

struct ListsTest : ::testing::Test {
    TempDir work;
    FakeVolumes volumes{{{"/", ""}, {work.path(), "WORK"}}};
    Folders folders{volumes, work.path()};
    Lists lists{folders};
};

TEST_F(ListsTest, FileListShowsFilesOnlyInAStableOrder)
{
    work.createFile("b.txt");
    work.createFile("A.TXT");
    work.createFile(".hidden");
    work.createFile("a.txt");
    work.createFile("C.html");
    work.createDir("Folder");
    ASSERT_EQ(mkfifo(work.path("fifo").c_str(), 0600), 0);
    ASSERT_EQ(symlink("b.txt", work.path("Link.txt").c_str()), 0);
    ASSERT_EQ(symlink("Folder", work.path("FolderLink").c_str()), 0);
    ASSERT_EQ(symlink("nowhere", work.path("Dangling").c_str()), 0);
    const int sock = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    const std::string sockPath = work.path("sock");
    if (sockPath.size() < sizeof addr.sun_path) {
        std::copy(sockPath.begin(), sockPath.end(), addr.sun_path);
        ASSERT_EQ(bind(sock, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    }
    close(sock);

    ASSERT_FALSE(lists.setTreePath(work.path()));
    EXPECT_EQ(lists.filePath(), work.path());
    EXPECT_EQ(lists.files(), (std::vector<std::string>{".hidden", "A.TXT", "a.txt", "b.txt", "C.html",
                                                       "Dangling", "Link.txt"}));
}

TEST_F(ListsTest, FolderListShowsTheChainThenTheSubfolders)
{
    work.createDir("Web/Site/Img");
    work.createDir("Web/Site/css");
    work.createFile("Web/Site/index.html");
    ASSERT_FALSE(lists.setTreePath(work.path("Web/Site")));
    std::vector<std::string> names;
    std::vector<bool> open;
    for (const auto& row : lists.treeRows()) {
        names.push_back(row.name);
        open.push_back(row.open);
    }
    EXPECT_EQ(names, (std::vector<std::string>{work.path(), "Web", "Site", "css", "Img"}));
    EXPECT_EQ(open, (std::vector<bool>{true, true, true, false, false}));
    EXPECT_EQ(lists.treeRows()[4].path, work.path("Web/Site/Img"));
    EXPECT_EQ(lists.files(), std::vector<std::string>{"index.html"});
}

TEST_F(ListsTest, AFolderThatCannotBeReadChangesNothing)
{
    work.createFile("keep.txt");
    ASSERT_FALSE(lists.setTreePath(work.path()));
    const SysError error = lists.setTreePath(work.path("gone"));
    EXPECT_EQ(error.number, ENOENT);
    EXPECT_EQ(lists.treePath(), work.path());
    EXPECT_EQ(lists.files(), std::vector<std::string>{"keep.txt"});
}

// The quick sort agrees with the list's order: names that agree in their first sixteen
// letters but for case, names that are prefixes of others, bytes above ASCII.
TEST(ListOrder, SortingAgreesWithTheOrderEverywhere)
{
    std::vector<std::string> names = {
        "Page_100000.HTML", "page_100000.html", "Page_100000.HTM", "PAGE_1000000.HTML",
        "page_10000", "Page_10000", "a", "A", "", "b.txt", "B.TXT", "ab", "aB", "Ab",
        "0123456789abcdefXYZ", "0123456789ABCDEFxyz", "0123456789abcdef", "0123456789abcdeF",
        "\xc3\x84rger.txt", "\xc3\xa4rger.txt", "zz\xff", "ZZ\xfe", "_x", "[x", "~x", "a b", "a_b",
    };
    for (int round = 0; round < 20; ++round) {
        std::rotate(names.begin(), names.begin() + 7, names.end());
        std::swap(names[round % names.size()], names[(round * 5) % names.size()]);
        std::vector<std::string> expected = names;
        std::stable_sort(expected.begin(), expected.end(), listOrder);
        std::vector<std::string> sorted = names;
        sortInListOrder(sorted);
        ASSERT_EQ(sorted, expected);
    }
}

// Within a shared read every list takes the same read of a folder; once it ends, or after
// a message, the lists read the disk again.
TEST_F(ListsTest, ASharedReadLastsWhileItsScopeLives)
{
    work.createFile("a.txt");
    {
        Lists::SharedReads once(lists);
        ASSERT_FALSE(lists.setTreePath(work.path()));
        work.createFile("b.txt");
        work.createDir("Sub");
        ASSERT_FALSE(lists.reread());
        EXPECT_EQ(lists.files(), std::vector<std::string>{"a.txt"});
        EXPECT_EQ(lists.treeRows().size(), 1u);
        lists.forgetSharedRead();
        ASSERT_FALSE(lists.reread());
        EXPECT_EQ(lists.files(), (std::vector<std::string>{"a.txt", "b.txt"}));
        EXPECT_EQ(lists.treeRows().back().name, "Sub");
        work.createFile("c.txt");
    }
    ASSERT_FALSE(lists.reread());
    EXPECT_EQ(lists.files(), (std::vector<std::string>{"a.txt", "b.txt", "c.txt"}));
}

TEST_F(ListsTest, RereadKeepsTheSelectionOnTheSameEntry)
{
    work.createFile("b.txt");
    work.createFile("c.txt");
    ASSERT_FALSE(lists.setTreePath(work.path()));
    lists.selectFile(1);
    work.createFile("a.txt");
    ASSERT_FALSE(lists.rereadFiles());
    EXPECT_EQ(lists.selectedFileName(), "c.txt");
    unlink(work.path("c.txt").c_str());
    ASSERT_FALSE(lists.rereadFiles());
    EXPECT_EQ(lists.selectedFileName(), "");
}

TEST_F(ListsTest, EachDriveRemembersItsCurrentFolder)
{
    work.createDir("Deep/Down");
    ASSERT_FALSE(folders.setCurrentFolder(work.path("Deep/Down")));
    ASSERT_FALSE(folders.setCurrentFolder("/"));
    EXPECT_EQ(folders.currentFolderOfDrive(work.path()), work.path("Deep/Down"));
    ASSERT_FALSE(folders.setCurrentDrive(work.path()));
    EXPECT_EQ(folders.currentFolder(), work.path("Deep/Down"));
    ASSERT_FALSE(lists.setTreeToDrive(work.path()));
    EXPECT_EQ(lists.treePath(), work.path("Deep/Down"));
    ASSERT_FALSE(folders.setCurrentFolder(".."));
    EXPECT_EQ(folders.currentFolder(), work.path("Deep"));
}

}  // namespace
}  // namespace nimbrel::test

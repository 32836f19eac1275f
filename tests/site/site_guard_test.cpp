// Which folders site mode refuses, from the path and the mount table's text alone: the
// home and the folders above it, the system's folders, the roots of local system drives;
// and which it takes: the desktop's shares in $XDG_RUNTIME_DIR/gvfs, drives mounted below
// /media, /mnt and /run/media, network file systems' roots. Then the same through the
// command line in a private mount namespace, with real mounts.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>

#include "site/site_guard.h"
#include "support/temp_dir.h"

namespace nimbrel::test {
namespace {

using site::isSystemDriveRoot;
using site::neverASiteReason;
using site::Places;

const char kMounts[] =
    "27 1 254:0 / / rw,relatime - ext4 /dev/vda rw\n"
    "30 27 254:1 / /home rw - ext4 /dev/vdb rw\n"
    "31 27 0:40 / /run/user/1000 rw - tmpfs tmpfs rw\n"
    "32 31 0:41 / /run/user/1000/gvfs rw,nosuid - fuse.gvfsd-fuse gvfsd-fuse rw\n"
    "33 27 8:17 / /media/ann/STICK rw - vfat /dev/sdb1 rw\n"
    "34 27 8:33 / /mnt/backup rw - ext4 /dev/sdc1 rw\n"
    "35 27 8:49 / /run/media/ann/CARD rw - exfat /dev/sdd1 rw\n"
    "36 27 0:50 / /srv/www rw - nfs4 server:/www rw\n"
    "37 27 254:2 / /data rw shared:1 - ext4 /dev/vdc rw\n"
    "38 37 254:3 / /data/my\\040site rw - xfs /dev/vde rw\n"
    "39 27 0:60 / /opt/old\\040gvfs rw - fuse.gvfsd-fuse gvfsd-fuse rw\n";

TEST(SiteGuard, FoldersJudgedFromTheirPathAndTheMountTable)
{
    Places places;
    places.homes = {"/home/ann"};
    places.runtimeDir = "/run/user/1000";
    places.mountinfo = kMounts;
    const struct {
        const char* folder;
        const char* reason;  // a part of it; "" where the folder may be a site
        bool driveRoot;
    } cases[] = {
        {"/", "it holds your home folder", true},
        {"/home", "it holds your home folder", true},
        {"/home/ann", "it is your home folder", false},
        {"/home/ann/www", "", false},
        {"/usr/share/doc", "one of the system's folders", false},
        {"/var/lib", "one of the system's folders", false},
        {"/var/www/site", "", false},
        {"/srv", "the folders of others (/srv)", false},
        {"/media", "the folders of others (/media)", false},
        {"/data", "", true},
        {"/data/my site", "", true},
        {"/data/site", "", false},
        // The desktop's shares: the folder that holds them is none; each share's root and
        // what lies below it are sites.
        {"/run/user/1000", "one of the system's folders", true},
        {"/run/user/1000/doc", "one of the system's folders", false},
        {"/run/user/1000/gvfs", "it holds your network drives (/run/user/1000/gvfs)", false},
        {"/run/user/1000/gvfs/sftp:host=example.org,user=web", "", false},
        {"/run/user/1000/gvfs/smb-share:server=nas,share=www/site", "", false},
        {"/opt/old gvfs/dav:host=example.org", "", false},
        // Drives the user mounts: their roots are sites' folders; the folders that hold
        // them are not.
        {"/media/ann/STICK", "", false},
        {"/mnt/backup", "", false},
        {"/mnt/backup/site", "", false},
        {"/run/media/ann/CARD", "", false},
        {"/run/media/ann/CARD/site", "", false},
        {"/run/media/ann", "the folders of others (/run/media/ann)", false},
        {"/run/media", "the folders of others (/run/media)", false},
        // A share's root elsewhere.
        {"/srv/www", "", false},
    };
    for (const auto& c : cases) {
        const std::string reason = neverASiteReason(c.folder, places);
        if (*c.reason)
            EXPECT_NE(reason.find(c.reason), std::string::npos) << c.folder << ": " << reason;
        else
            EXPECT_EQ(reason, "") << c.folder;
        EXPECT_EQ(isSystemDriveRoot(c.folder, places), c.driveRoot) << c.folder;
    }
}

// The command line on real mounts, in a mount namespace of the test's own: a drive mounted
// below /mnt is a site from its root on; a local drive mounted elsewhere is refused there.
TEST(SiteGuard, MountRootsOnTheCommandLine)
{
    if (std::system("unshare --mount --propagation private true 2>/dev/null") != 0)
        GTEST_SKIP() << "no mount namespace can be made here (it takes root)";
    TempDir dir;
    const std::string home = dir.createDir("home");
    const struct {
        std::string folder;
        bool refused;
    } cases[] = {
        {"/mnt/share", false},
        {dir.path("drive"), true},
    };
    const std::string script = dir.createFile(
        "mount-and-run.sh",
        "set -e\n"
        "mount -t tmpfs nimbrel-test /mnt\n"
        "mkdir -p \"$1\"\n"
        "mount -t tmpfs nimbrel-drive \"$1\"\n"
        "mkdir \"$1/Docs\"\n"
        "printf '<a href=\"DOCS/A.HTML\">a</a>' > \"$1/Index.HTML\"\n"
        "printf a > \"$1/Docs/A.html\"\n"
        "cd /\n"
        "HOME=\"$3\" \"$2\" --site --dry-run \"$1\" 2>&1\n");
    for (const auto& c : cases) {
        const std::string command = "unshare --mount --propagation private sh '" + script +
                                    "' '" + c.folder + "' '" + std::getenv("NIMBREL_BIN") +
                                    "' '" + home + "'";
        std::string out;
        FILE* pipe = ::popen(command.c_str(), "r");
        ASSERT_NE(pipe, nullptr);
        char buffer[4096];
        for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;)
            out.append(buffer, n);
        const int status = ::pclose(pipe);
        ASSERT_TRUE(WIFEXITED(status)) << c.folder;
        if (c.refused) {
            EXPECT_EQ(WEXITSTATUS(status), 1) << c.folder << out;
            EXPECT_EQ(out, "nimbrel: " + c.folder +
                               " is the root of a drive. Site mode works on a website's folder, "
                               "not on a whole drive: name the site's own folder.\n");
        } else {
            EXPECT_EQ(WEXITSTATUS(status), 0) << c.folder << out;
            EXPECT_NE(out.find("rename  Docs/A.html -> docs/a.html"), std::string::npos) << out;
            EXPECT_NE(out.find("rewrite Index.HTML: 1 reference"), std::string::npos) << out;
        }
    }
}

}  // namespace
}  // namespace nimbrel::test

// --redirects in each format, written by the built program and, where Debian's apache2 and
// nginx are installed, loaded into the real server on a loopback port: an old address
// answers 301 with the new one as Location, and the new one answers 200.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <thread>

#include "site/site_program.h"
#include "support/temp_dir.h"

extern char** environ;

namespace nimbrel::test {
namespace {

bool contains(const std::string& text, const std::string& part)
{
    return text.find(part) != std::string::npos;
}

// A site every user can read (servers started as root read it as another user), with a
// blank and non-ASCII letters in names, and a lower-case page in a renamed folder.
struct Site {
    TempDir dir;
    std::string root = dir.createDir("Site");
    Site()
    {
        ::chmod(dir.path().c_str(), 0755);
        dir.createFile("Site/Index.HTML", "<a href=\"Docs/Chapter%201.HTM\">1</a>");
        dir.createFile("Site/Docs/Chapter 1.HTM", "chapter");
        dir.createFile("Site/Docs/index.html", "docs");
        dir.createFile("Site/\xC3\x9Cn\xC3\xAF C\xC3\xB4" "de/\xC3\x87" "a Va.HTML", "unicode");
        for (const char* folder : {"Site", "Site/Docs", "Site/\xC3\x9Cn\xC3\xAF C\xC3\xB4" "de"})
            ::chmod(dir.path(folder).c_str(), 0755);
    }
};

// Old address (as a browser sends it) -> new one.
const std::pair<const char*, const char*> kMoves[] = {
    {"/Index.HTML", "/index.html"},
    {"/Docs/Chapter%201.HTM", "/docs/chapter%201.htm"},
    {"/Docs/index.html", "/docs/index.html"},
    {"/%C3%9Cn%C3%AF%20C%C3%B4de/%C3%87a%20Va.HTML", "/%C3%BCn%C3%AF%20c%C3%B4de/%C3%A7a%20va.html"},
};

struct Answer {
    int status = 0;
    std::string location;
};

Answer get(int port, const std::string& path)
{
    Answer answer;
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        ::close(fd);
        return answer;
    }
    const std::string request = "GET " + path + " HTTP/1.0\r\nHost: localhost\r\n\r\n";
    if (::write(fd, request.data(), request.size()) < 0) {
    }
    std::string reply;
    char buffer[4096];
    for (ssize_t n; (n = ::read(fd, buffer, sizeof buffer)) > 0;)
        reply.append(buffer, static_cast<std::size_t>(n));
    ::close(fd);
    if (reply.rfind("HTTP/1.", 0) == 0)
        answer.status = std::atoi(reply.c_str() + 9);
    const std::size_t at = reply.find("\r\nLocation: ");
    if (at != std::string::npos) {
        const std::size_t start = at + 12;
        answer.location = reply.substr(start, reply.find("\r\n", start) - start);
    }
    return answer;
}

int freePort()
{
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    ::close(fd);
    return ntohs(address.sin_port);
}

// A server started for one test, stopped when the object goes.
class Server {
public:
    Server(const std::vector<std::string>& command, int port) : port_(port)
    {
        std::vector<std::string> args = command;
        std::vector<char*> argv;
        for (std::string& arg : args)
            argv.push_back(arg.data());
        argv.push_back(nullptr);
        if (posix_spawn(&pid_, argv[0], nullptr, nullptr, argv.data(), environ) != 0)
            pid_ = -1;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (pid_ > 0 && get(port_, "/").status == 0 &&
               std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    ~Server()
    {
        if (pid_ > 0) {
            ::kill(pid_, SIGTERM);
            ::waitpid(pid_, nullptr, 0);
        }
    }
    bool up() const { return pid_ > 0 && get(port_, "/").status != 0; }

private:
    pid_t pid_ = -1;
    int port_;
};

void expectMoves(int port, const std::string& base)
{
    for (const auto& [from, to] : kMoves) {
        const Answer old = get(port, base + from);
        EXPECT_EQ(old.status, 301) << from;
        // The servers make the address absolute: their scheme and host, then the path.
        const std::size_t host = old.location.find("://");
        const std::size_t path = host == std::string::npos ? 0 : old.location.find('/', host + 3);
        EXPECT_EQ(old.location.substr(path == std::string::npos ? 0 : path), base + to) << from;
        EXPECT_EQ(get(port, base + to).status, 200) << to;
    }
}

std::string runWithRedirects(Site& site, const std::string& spec)
{
    const ProgramResult run = runNimbrel({"--site", "--yes", "--redirects=" + spec, site.root});
    EXPECT_EQ(run.status, 0) << run.out << run.err;
    return run.out;
}

TEST(SiteRedirects, ApacheServesThem)
{
    Site site;
    const std::string out = runWithRedirects(site, "apache:" + site.root + "/.htaccess");
    EXPECT_TRUE(contains(out, "Wrote 5 redirects to " + site.root + "/.htaccess. It lies inside "
                              "the site and is in the run's journal: --undo removes it"))
        << out;
    const std::string text = site.dir.read("Site/.htaccess");
    EXPECT_TRUE(contains(text, "Redirect 301 \"/Docs/Chapter 1.HTM\" \"/docs/chapter%201.htm\"\n"))
        << text;
    if (::access("/usr/sbin/apache2", X_OK) != 0)
        GTEST_SKIP() << "apache2 is not installed: the redirects were not served";
    const int port = freePort();
    const std::string modules = "/usr/lib/apache2/modules/";
    std::ofstream(site.dir.path("apache.conf"))
        << "ServerRoot " << site.dir.path() << "\nDefaultRuntimeDir " << site.dir.path()
        << "\nPidFile " << site.dir.path("apache.pid") << "\nErrorLog " << site.dir.path("error.log")
        << "\nLoadModule mpm_event_module " << modules << "mod_mpm_event.so"
        << "\nLoadModule authz_core_module " << modules << "mod_authz_core.so"
        << "\nLoadModule alias_module " << modules << "mod_alias.so"
        << "\nUser nobody\nGroup nogroup\nServerName localhost\nListen 127.0.0.1:" << port
        << "\nDocumentRoot " << site.root << "\n<Directory " << site.root
        << ">\n  AllowOverride FileInfo\n  Require all granted\n</Directory>\n";
    Server apache({"/usr/sbin/apache2", "-f", site.dir.path("apache.conf"), "-DFOREGROUND"}, port);
    ASSERT_TRUE(apache.up()) << site.dir.read("error.log");
    expectMoves(port, "");
}

TEST(SiteRedirects, NginxServesThem)
{
    Site site;
    runWithRedirects(site, "nginx:" + site.dir.path("old-addresses.map"));
    const std::string text = site.dir.read("old-addresses.map");
    EXPECT_TRUE(contains(text, "    \"~^/Docs(/.*)?$\" \"/docs$1\";\n")) << text;
    if (::access("/usr/sbin/nginx", X_OK) != 0)
        GTEST_SKIP() << "nginx is not installed: the redirects were not served";
    const int port = freePort();
    const std::string here = site.dir.path();
    std::ofstream(site.dir.path("nginx.conf"))
        << "daemon off;\nmaster_process off;\npid " << here << "/nginx.pid;\nerror_log " << here
        << "/error.log;\nevents {}\nhttp {\n  access_log off;\n  client_body_temp_path " << here
        << ";\n  proxy_temp_path " << here << ";\n  fastcgi_temp_path " << here
        << ";\n  uwsgi_temp_path " << here << ";\n  scgi_temp_path " << here << ";\n  include "
        << here << "/old-addresses.map;\n  server {\n    listen 127.0.0.1:" << port
        << ";\n    root " << site.root
        << ";\n    if ($nimbrel_new_address) { return 301 $nimbrel_new_address; }\n  }\n}\n";
    Server nginx({"/usr/sbin/nginx", "-e", here + "/error.log", "-c", here + "/nginx.conf"}, port);
    ASSERT_TRUE(nginx.up()) << site.dir.read("error.log");
    expectMoves(port, "");
}

TEST(SiteRedirects, NetlifyAndTheBaseUrl)
{
    Site site;
    runWithRedirects(site, "netlify:" + site.dir.path("_redirects"));
    const std::string text = site.dir.read("_redirects");
    for (const char* line :
         {"/Docs/Chapter%201.HTM /docs/chapter%201.htm 301\n", "/Docs/* /docs/:splat 301\n",
          "/%C3%9Cn%C3%AF%20C%C3%B4de/%C3%87a%20Va.HTML "
          "/%C3%BCn%C3%AF%20c%C3%B4de/%C3%A7a%20va.html 301\n"})
        EXPECT_TRUE(contains(text, line)) << line << text;
    // The file inside a folder deeper than the folder's own rules.
    EXPECT_LT(text.find("/Docs/Chapter%201.HTM "), text.find("/Docs/* "));

    Site other;
    const ProgramResult preview = runNimbrel(
        {"--site", "-n", "--redirects=apache:-", "--base-url=/old site/", other.root});
    EXPECT_EQ(preview.status, 0) << preview.err;
    EXPECT_TRUE(contains(preview.out, "Redirect 301 \"/old site/Index.HTML\" "
                                      "\"/old%20site/index.html\"\n"))
        << preview.out;
    EXPECT_EQ(other.dir.names("Site").front(), "Docs");  // a dry run renames nothing
}

// A file inside the site is a change of the run: undo removes it, unless it was changed
// since, which leaves it where it is and says so.
TEST(SiteRedirects, AFileInsideTheSiteIsUndoneWithTheRun)
{
    const struct Case {
        const char* file;     // below Site/, as given
        const char* written;  // where it is after the run: its folder was renamed
        bool editedAfter;
    } cases[] = {
        {".htaccess", ".htaccess", false},
        {"Docs/redirects.map", "docs/redirects.map", false},
        {"_redirects", "_redirects", true},
    };
    for (const Case& c : cases) {
        Site site;
        const auto before = treeSnapshot(site.root);
        runWithRedirects(site, std::string("nginx:") + site.root + "/" + c.file);
        ASSERT_TRUE(site.dir.exists(std::string("Site/") + c.written)) << c.file;
        if (c.editedAfter)
            site.dir.createFile(std::string("Site/") + c.written, "the user's own rules");
        const ProgramResult undo = runNimbrel({"--undo", "--yes", site.root});
        if (!c.editedAfter) {
            EXPECT_EQ(undo.status, 0) << undo.out << undo.err;
            EXPECT_TRUE(contains(undo.out, "1 file removed")) << undo.out;
            EXPECT_EQ(treeSnapshot(site.root), before) << c.file;
            continue;
        }
        EXPECT_EQ(undo.status, 1) << undo.out << undo.err;
        EXPECT_TRUE(contains(undo.err, std::string(c.file) + " was changed since it was made; it "
                                                             "was left as it is"))
            << undo.err;
        EXPECT_EQ(site.dir.read(std::string("Site/") + c.file), "the user's own rules");
        auto after = treeSnapshot(site.root);
        after.erase(c.file);
        EXPECT_EQ(after, before) << c.file;
    }
}

TEST(SiteRedirects, AnExistingFileIsNeverReplaced)
{
    Site site;
    site.dir.createFile("taken.map", "the user's own map");
    const auto before = treeSnapshot(site.root);
    const ProgramResult run =
        runNimbrel({"--site", "--yes", "--redirects=nginx:" + site.dir.path("taken.map"), site.root});
    EXPECT_EQ(run.status, 1);
    EXPECT_TRUE(contains(run.err, "exists already; Nimbrel never replaces a file")) << run.err;
    EXPECT_EQ(site.dir.read("taken.map"), "the user's own map");
    EXPECT_EQ(treeSnapshot(site.root), before);
}

}  // namespace
}  // namespace nimbrel::test

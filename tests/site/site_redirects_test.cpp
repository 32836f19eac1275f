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

#include <cctype>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <memory>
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

// A site every user can read (servers started as root read it as another user), with
// blanks, '&', '+', '#' and non-ASCII letters in names, and lower-case pages in renamed
// folders (only their folder changes).
struct Site {
    TempDir dir;
    std::string root = dir.createDir("Site");
    Site()
    {
        ::chmod(dir.path().c_str(), 0755);
        dir.createFile("Site/Index.HTML", "<a href=\"Docs/Chapter%201.HTM\">1</a>");
        dir.createFile("Site/Docs/Chapter 1.HTM", "chapter");
        dir.createFile("Site/Docs/index.html", "docs");
        dir.createFile("Site/Sub Dir/plain page.html", "plain");
        dir.createFile("Site/Q&A.HTML", "questions");
        dir.createFile("Site/C++Guide.Html", "guide");
        dir.createFile("Site/C#Notes.HTML", "notes");
        dir.createFile("Site/START HERE.html", "start");
        dir.createFile("Site/\xC3\x9Cn\xC3\xAF C\xC3\xB4" "de/\xC3\x87" "a Va.HTML", "unicode");
        for (const char* folder :
             {"Site", "Site/Docs", "Site/Sub Dir", "Site/\xC3\x9Cn\xC3\xAF C\xC3\xB4" "de"})
            ::chmod(dir.path(folder).c_str(), 0755);
    }
};

// An old address in the spelling a request sends it, and where it must lead: the new
// address (as a URL, with the request's query), or "" where the request must be served as
// it is (the new address itself). `exact`: the spelling the old site's own links used,
// which every format matches; the others only a server that can ignore case does.
struct Move {
    const char* request;
    const char* location;
    bool exact;
};
const Move kMoves[] = {
    {"/Index.HTML", "/index.html", true},
    {"/INDEX.html", "/index.html", false},
    {"/index.html", "", true},
    {"/Docs/Chapter%201.HTM", "/docs/chapter%201.htm", true},
    {"/docs/CHAPTER%201.htm?x=1&y=%20", "/docs/chapter%201.htm?x=1&y=%20", false},
    {"/docs/chapter%201.htm?x=1", "", true},
    {"/Docs/index.html", "/docs/index.html", true},
    {"/DOCS/index.html?page=2", "/docs/index.html?page=2", false},
    {"/Sub%20Dir/plain%20page.html", "/sub%20dir/plain%20page.html", true},
    {"/sub%20DIR/plain%20page.html?q=a+b", "/sub%20dir/plain%20page.html?q=a+b", false},
    {"/Q&A.HTML", "/q%26a.html", true},
    {"/Q%26A.HTML", "/q%26a.html", true},
    {"/q&a.Html", "/q%26a.html", false},
    {"/q&a.html", "", true},
    {"/C++Guide.Html", "/c%2B%2Bguide.html", true},
    {"/C%2B%2BGuide.Html", "/c%2B%2Bguide.html", true},
    {"/c%2B%2BGUIDE.html", "/c%2B%2Bguide.html", false},
    {"/C%23Notes.HTML", "/c%23notes.html", true},
    {"/c%23NOTES.html?x", "/c%23notes.html?x", false},
    {"/START%20HERE.html", "/start%20here.html", true},
    {"/start%20here.HTML", "/start%20here.html", false},
    {"/start%20here.html", "", true},
    {"/%C3%9Cn%C3%AF%20C%C3%B4de/%C3%87a%20Va.HTML", "/%C3%BCn%C3%AF%20c%C3%B4de/%C3%A7a%20va.html",
     true},
    {"/%C3%BCN%C3%8F%20c%C3%94DE/%C3%A7A%20vA.html", "/%C3%BCn%C3%AF%20c%C3%B4de/%C3%A7a%20va.html",
     false},
};

// `location` as a URL's path and query (scheme and host dropped), %-escapes in upper case:
// servers write them in either case.
std::string pathOf(const std::string& location)
{
    const std::size_t host = location.find("://");
    const std::size_t path = host == std::string::npos ? 0 : location.find('/', host + 3);
    std::string out = location.substr(path == std::string::npos ? location.size() : path);
    for (std::size_t i = 0; i + 2 < out.size(); ++i)
        if (out[i] == '%') {
            out[i + 1] = static_cast<char>(std::toupper(static_cast<unsigned char>(out[i + 1])));
            out[i + 2] = static_cast<char>(std::toupper(static_cast<unsigned char>(out[i + 2])));
        }
    return out;
}

std::string decoded(const std::string& url)
{
    std::string out;
    for (std::size_t i = 0; i < url.size(); ++i) {
        if (url[i] == '%' && i + 2 < url.size()) {
            out += static_cast<char>(std::stoi(url.substr(i + 1, 2), nullptr, 16));
            i += 2;
        } else {
            out += url[i];
        }
    }
    return out;
}

// Whether `url` is written as a URL must be: nothing but letters, digits, "-._~", the
// delimiters and '%' followed by two hex digits.
bool isEncodedUrl(const std::string& url)
{
    for (std::size_t i = 0; i < url.size(); ++i) {
        const char c = url[i];
        if (c == '%') {
            if (i + 2 >= url.size() || !std::isxdigit(static_cast<unsigned char>(url[i + 1])) ||
                !std::isxdigit(static_cast<unsigned char>(url[i + 2])))
                return false;
        } else if (!std::isalnum(static_cast<unsigned char>(c)) &&
                   std::string_view("-._~:/?#[]@!$&'()*+,;=").find(c) == std::string_view::npos) {
            return false;
        }
    }
    return true;
}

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

// Every old address in every spelling answers 301 with its new address, which answers
// 200; the new addresses themselves answer 200.
void expectMoves(int port, const std::string& base)
{
    for (const Move& move : kMoves) {
        const Answer old = get(port, base + move.request);
        if (*move.location == '\0') {
            EXPECT_EQ(old.status, 200) << move.request << " -> " << old.location;
            continue;
        }
        EXPECT_EQ(old.status, 301) << move.request;
        // '&' and '+' may be escaped or not: they name the same file either way.
        EXPECT_EQ(decoded(pathOf(old.location)), decoded(base + move.location)) << move.request;
        EXPECT_TRUE(isEncodedUrl(old.location)) << move.request << " -> " << old.location;
        EXPECT_EQ(get(port, pathOf(old.location)).status, 200) << old.location;
    }
}

std::string runWithRedirects(Site& site, const std::string& spec, const std::string& base = "/")
{
    const ProgramResult run = runNimbrel(
        {"--site", "--yes", "--redirects=" + spec, "--base-url=" + base, site.root});
    EXPECT_EQ(run.status, 0) << run.out << run.err;
    return run.out;
}

// Apache serving `root` at `base` ("" or "/old site"), reading the .htaccess files there.
std::unique_ptr<Server> startApache(TempDir& dir, const std::string& root, const std::string& base,
                                    int port)
{
    const std::string modules = "/usr/lib/apache2/modules/";
    std::ofstream config(dir.path("apache.conf"));
    config << "ServerRoot " << dir.path() << "\nDefaultRuntimeDir " << dir.path()
           << "\nPidFile " << dir.path("apache.pid") << "\nErrorLog " << dir.path("error.log");
    for (const char* module : {"mpm_event", "authz_core", "alias", "rewrite"})
        config << "\nLoadModule " << module << "_module " << modules << "mod_" << module << ".so";
    config << "\nUser nobody\nGroup nogroup\nServerName localhost\nListen 127.0.0.1:" << port
           << "\nDocumentRoot \"" << (base.empty() ? root : dir.createDir("empty")) << "\"";
    if (!base.empty())
        config << "\nAlias \"" << base << "\" \"" << root << "\"";
    config << "\n<Directory \"" << root << "\">\n  AllowOverride FileInfo\n"
           << "  Options FollowSymLinks\n  Require all granted\n</Directory>\n";
    config.close();
    return std::make_unique<Server>(
        std::vector<std::string>{"/usr/sbin/apache2", "-f", dir.path("apache.conf"), "-DFOREGROUND"},
        port);
}

TEST(SiteRedirects, ApacheServesThem)
{
    Site site;
    const std::string out = runWithRedirects(site, "apache:" + site.root + "/.htaccess");
    EXPECT_TRUE(contains(out, "Wrote 10 redirects to " + site.root + "/.htaccess. It lies inside "
                              "the site and is in the run's journal: --undo removes it"))
        << out;
    const std::string text = site.dir.read("Site/.htaccess");
    EXPECT_TRUE(contains(text, "RewriteCond \"%{REQUEST_URI}\" \"!^/docs/chapter 1\\.htm$\"\n"
                               "RewriteCond \"%{REQUEST_URI}\" \"^/Docs/Chapter 1\\.HTM$\" [NC]\n"
                               "RewriteRule \"^\" \"/docs/chapter 1.htm\" [R=301,L]\n"))
        << text;
    if (::access("/usr/sbin/apache2", X_OK) != 0)
        GTEST_SKIP() << "apache2 is not installed: the redirects were not served";
    const int port = freePort();
    const auto apache = startApache(site.dir, site.root, "", port);
    ASSERT_TRUE(apache->up()) << site.dir.read("error.log");
    expectMoves(port, "");
}

// A site that is not at the server's root: its .htaccess matches the whole path.
TEST(SiteRedirects, ApacheServesThemBelowTheBaseUrl)
{
    Site site;
    runWithRedirects(site, "apache:" + site.root + "/.htaccess", "/old site/");
    if (::access("/usr/sbin/apache2", X_OK) != 0)
        GTEST_SKIP() << "apache2 is not installed: the redirects were not served";
    const int port = freePort();
    const auto apache = startApache(site.dir, site.root, "/old site", port);
    ASSERT_TRUE(apache->up()) << site.dir.read("error.log");
    expectMoves(port, "/old%20site");
}

TEST(SiteRedirects, NginxServesThem)
{
    Site site;
    runWithRedirects(site, "nginx:" + site.dir.path("old-addresses.map"));
    const std::string text = site.dir.read("old-addresses.map");
    EXPECT_TRUE(contains(text, "    \"~*^(?!(?-i:/docs)(?:/|$))/Docs(?:/|$)\" "
                               "\"/docs$nimbrel_below_1\";\n"))
        << text;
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
        << ";\n    root \"" << site.root
        << "\";\n    if ($nimbrel_new_address) { return 301 $nimbrel_new_address$is_args$args; }"
           "\n  }\n}\n";
    Server nginx({"/usr/sbin/nginx", "-e", here + "/error.log", "-c", here + "/nginx.conf"}, port);
    ASSERT_TRUE(nginx.up()) << site.dir.read("error.log");
    expectMoves(port, "");
}

// Netlify's own matching, as its redirect library does it (netlify-redirector, run with
// node; scripts/setup.sh installs it): the path compared as the browser sent it, letter
// case included. Every spelling the old site's links used is redirected.
TEST(SiteRedirects, NetlifyMatchesThem)
{
    const std::string tools = NIMBREL_TEST_TOOLS;
    Site site;
    runWithRedirects(site, "netlify:" + site.dir.path("_redirects"));
    const std::string text = site.dir.read("_redirects");
    for (const char* line : {"/Q&A.HTML /q%26a.html 301\n", "/Q%26A.HTML /q%26a.html 301\n",
                             "/Sub%20Dir/* /sub%20dir/:splat 301\n"})
        EXPECT_TRUE(contains(text, line)) << line << text;
    if (::access((tools + "/node_modules/netlify-redirector/index.js").c_str(), R_OK) != 0 ||
        ::access("/usr/bin/node", X_OK) != 0)
        GTEST_SKIP() << "node or netlify-redirector is missing (scripts/setup.sh installs them)";
    std::ofstream requests(site.dir.path("requests"));
    for (const Move& move : kMoves)
        requests << move.request << '\n';
    requests.close();
    const std::string answers = site.dir.path("answers");
    const std::string command = "NODE_PATH='" + tools + "/node_modules' /usr/bin/node '" +
                                NIMBREL_TEST_SOURCE "/site/netlify_match.js' '" +
                                site.dir.path("_redirects") + "' < '" + site.dir.path("requests") +
                                "' > '" + answers + "'";
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
    std::ifstream in(answers);
    for (const Move& move : kMoves) {
        std::string answer;
        std::getline(in, answer);
        if (*move.location && move.exact) {
            EXPECT_EQ(answer, std::string("301 ") + move.location) << move.request;
            EXPECT_TRUE(isEncodedUrl(answer.substr(4))) << move.request;
        } else if (*move.location == '\0') {
            EXPECT_EQ(answer, "none") << move.request;
        }
    }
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
    EXPECT_TRUE(contains(preview.out, "RewriteCond \"%{REQUEST_URI}\" \"^/old site/Index\\.HTML$\" "
                                      "[NC]\nRewriteRule \"^\" \"/old site/index.html\" [R=301,L]\n"))
        << preview.out;
    EXPECT_TRUE(other.dir.exists("Site/Docs/Chapter 1.HTM"));  // a dry run renames nothing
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

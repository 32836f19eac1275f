#include "site/site_program.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "support/temp_dir.h"

extern char** environ;

namespace nimbrel::test {

namespace {

std::string readAll(int fd)
{
    std::string text;
    char buffer[4096];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n <= 0)
            return text;
        text.append(buffer, static_cast<std::size_t>(n));
    }
}

void writeFile(const std::string& path, const std::string& contents)
{
    for (std::size_t at = path.find('/', 1); at != std::string::npos; at = path.find('/', at + 1))
        ::mkdir(path.substr(0, at).c_str(), 0755);
    std::ofstream(path, std::ios::binary) << contents;
}

void snapshotInto(const std::string& root, const std::string& rel,
                  std::map<std::string, std::string>& snapshot)
{
    DIR* dir = ::opendir((rel.empty() ? root : root + '/' + rel).c_str());
    if (!dir)
        return;
    std::vector<std::string> names;
    while (const dirent* entry = ::readdir(dir))
        if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0)
            names.emplace_back(entry->d_name);
    ::closedir(dir);
    for (const std::string& name : names) {
        const std::string path = rel.empty() ? name : rel + '/' + name;
        const std::string full = root + '/' + path;
        struct stat st {};
        ::lstat(full.c_str(), &st);
        std::string value = std::to_string(st.st_mode) + ':';
        if (S_ISREG(st.st_mode)) {
            std::ifstream in(full, std::ios::binary);
            std::ostringstream bytes;
            bytes << in.rdbuf();
            value += bytes.str();
        } else if (S_ISLNK(st.st_mode)) {
            char target[4096];
            const ssize_t n = ::readlink(full.c_str(), target, sizeof target);
            value.append(target, n > 0 ? static_cast<std::size_t>(n) : 0);
        }
        snapshot[path] = value;
        if (S_ISDIR(st.st_mode))
            snapshotInto(root, path, snapshot);
    }
}

}  // namespace

namespace {

// The program's environment: no display, HOME a private folder, `env` added.
std::vector<std::string> programEnvironment(const std::vector<std::string>& env)
{
    static TempDir home;
    std::vector<std::string> environment = env;
    if (std::none_of(env.begin(), env.end(),
                     [](const std::string& e) { return e.rfind("HOME=", 0) == 0; }))
        environment.push_back("HOME=" + home.path());
    std::vector<std::string> dropped{"DISPLAY=", "WAYLAND_DISPLAY=", "QT_QPA_PLATFORM=", "HOME="};
    for (const std::string& entry : environment)
        dropped.push_back(entry.substr(0, entry.find('=') + 1));
    for (char** e = environ; *e; ++e) {
        const std::string entry = *e;
        bool keep = true;
        for (const std::string& name : dropped)
            keep = keep && entry.rfind(name, 0) != 0;
        if (keep)
            environment.push_back(entry);
    }
    return environment;
}

const char* programPath()
{
    const char* bin = std::getenv("NIMBREL_BIN");
    if (!bin)
        throw std::runtime_error("NIMBREL_BIN is not set");
    return bin;
}

std::vector<char*> pointers(std::vector<std::string>& strings, const char* first = nullptr)
{
    std::vector<char*> out;
    if (first)
        out.push_back(const_cast<char*>(first));
    for (std::string& s : strings)
        out.push_back(s.data());
    out.push_back(nullptr);
    return out;
}

int exitStatus(pid_t pid)
{
    int status = 0;
    ::waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

}  // namespace

ProgramResult runNimbrelInTerminal(const std::vector<std::string>& args, const std::string& input,
                                   const std::vector<std::string>& env)
{
    const char* bin = programPath();
    std::vector<std::string> environment = programEnvironment(env);
    std::vector<std::string> copies = args;
    std::vector<char*> envp = pointers(environment), argv = pointers(copies, bin);
    int terminal = -1;
    const pid_t pid = ::forkpty(&terminal, nullptr, nullptr, nullptr);
    if (pid < 0)
        throw std::runtime_error("no pseudo-terminal");
    if (pid == 0) {
        ::execve(bin, argv.data(), envp.data());
        ::_exit(127);
    }
    if (!input.empty() && ::write(terminal, input.data(), input.size()) < 0)
        throw std::runtime_error("the terminal could not be written");
    ProgramResult result;
    // The terminal ends (EIO) when the program has ended and closed it.
    result.out = readAll(terminal);
    ::close(terminal);
    result.status = exitStatus(pid);
    return result;
}

ProgramResult runNimbrel(const std::vector<std::string>& args, const std::vector<std::string>& env)
{
    const char* bin = programPath();
    std::vector<std::string> environment = programEnvironment(env);
    std::vector<std::string> copies = args;
    std::vector<char*> envp = pointers(environment), argv = pointers(copies, bin);

    int out[2], err[2];
    if (::pipe2(out, O_CLOEXEC) != 0 || ::pipe2(err, O_CLOEXEC) != 0)
        throw std::runtime_error("pipe");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_adddup2(&actions, err[1], 2);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    pid_t pid = 0;
    const int spawned = posix_spawn(&pid, bin, &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    ::close(err[1]);
    if (spawned != 0) {
        ::close(out[0]);
        ::close(err[0]);
        throw std::runtime_error("the program could not be started");
    }
    ProgramResult result;
    // Standard error is small: read it after standard output has ended.
    result.out = readAll(out[0]);
    result.err = readAll(err[0]);
    ::close(out[0]);
    ::close(err[0]);
    result.status = exitStatus(pid);
    return result;
}

std::map<std::string, std::string> treeSnapshot(const std::string& root)
{
    std::map<std::string, std::string> snapshot;
    snapshotInto(root, "", snapshot);
    return snapshot;
}

void createMixedCaseSite(const std::string& root)
{
    const struct {
        const char* path;
        const char* contents;
    } files[] = {
        {"Index.HTML",
         "<!DOCTYPE html><html><head><title>Home</title>"
         "<link rel=\"stylesheet\" href=\"CSS/Site.css\"></head><body>"
         "<a href=\"docs/intro.html#Start\">Intro</a> <a href=\"Docs/Guide/Chapter%201.HTM\">One</a>"
         " <img src=\"images/LOGO.gif\" alt=\"Logo\"> <a href=\"Docs/\">Docs</a>"
         " <a href=\"http://Example.COM/Index.HTML\">out</a></body></html>\n"},
        {"Docs/Intro.html",
         "<html><body><a href=\"../INDEX.html\">Home</a> <a href=\"guide/CHAPTER 1.htm\">One</a>"
         " <img srcset=\"/Images/Logo.GIF 1x, ../images/Photo.JPG 2x\" src=\"../Images/logo.gif\">"
         "</body></html>\n"},
        {"Docs/Guide/Chapter 1.htm",
         "<html><body style=\"background: url('../../IMAGES/photo.jpg')\">"
         "<a href=\"/docs/INTRO.HTML?Page=2&amp;Show=All\">Intro</a>"
         " <object data=\"../../Images/Map.SVG\"></object></body></html>\n"},
        {"Docs/index.html", "<html><body><a href=\"Intro.HTML\">Intro</a></body></html>\n"},
        {"CSS/Site.css",
         "@import url(\"Print.CSS\");\nbody { background: url(../images/BACK.png) }\n"},
        {"CSS/Print.CSS", "h1 { background: url( ../Images/Logo.Gif ) }\n"},
        {"Images/Logo.GIF", "GIF89a"},
        {"Images/Photo.JPG", "\xFF\xD8\xFF"},
        {"Images/Back.PNG", "\x89PNG"},
        {"Images/Map.SVG",
         "<svg xmlns=\"http://www.w3.org/2000/svg\" xmlns:xlink=\"http://www.w3.org/1999/xlink\">"
         "<image xlink:href=\"LOGO.GIF\" width=\"1\" height=\"1\"/></svg>\n"},
    };
    for (const auto& file : files)
        writeFile(root + '/' + file.path, file.contents);
}

}  // namespace nimbrel::test

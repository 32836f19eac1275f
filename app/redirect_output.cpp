#include "app/redirect_output.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <iostream>

#include "platform/rename.h"
#include "site/report.h"

namespace nimbrel {

namespace {

std::string folderOfFile(const std::string& file)
{
    const std::size_t slash = file.rfind('/');
    return slash == std::string::npos ? "." : slash == 0 ? "/" : file.substr(0, slash);
}

// Writes `bytes` to a new file `path`: to a temporary file beside it first, flushed, then
// moved to its name without replacing anything, so that no half-written file is left.
std::string writeNewFile(const std::string& path, const std::string& bytes)
{
    std::string temporary = folderOfFile(path) + "/.nimbrel-redirects-XXXXXX";
    const int fd = ::mkstemp(temporary.data());
    if (fd < 0)
        return std::strerror(errno);
    ::fchmod(fd, 0644);
    std::size_t done = 0;
    int error = 0;
    while (done < bytes.size() && error == 0) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno != EINTR)
            error = errno;
        else if (n > 0)
            done += static_cast<std::size_t>(n);
    }
    if (error == 0 && ::fsync(fd) != 0)
        error = errno;
    if (::close(fd) != 0 && error == 0)
        error = errno;
    if (error != 0) {
        ::unlink(temporary.c_str());
        return std::strerror(error);
    }
    const SysError moved = renameNoReplace(temporary, path);
    if (moved) {
        ::unlink(temporary.c_str());
        return moved.description;
    }
    return {};
}

}  // namespace

RedirectOutput::RedirectOutput(const Options& options, const std::string& siteFolder)
    : file_(options.redirectFile), baseUrl_(options.baseUrl)
{
    format_ = options.redirectFormat == "nginx"     ? site::RedirectFormat::Nginx
              : options.redirectFormat == "netlify" ? site::RedirectFormat::Netlify
                                                    : site::RedirectFormat::Apache;
    if (file_.empty() || file_ == "-")
        return;
    if (char* real = ::realpath(folderOfFile(file_).c_str(), nullptr)) {
        const std::string folder = real;
        std::free(real);
        inside_ = folder == siteFolder || folder.rfind(siteFolder + '/', 0) == 0;
    }
}

std::string RedirectOutput::problem() const
{
    struct stat st {};
    if (off() || file_ == "-")
        return {};
    if (::lstat(file_.c_str(), &st) == 0)
        return file_ + " exists already; Nimbrel never replaces a file: name a new one, or - "
                       "for standard output.";
    if (::stat(folderOfFile(file_).c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
        return "the folder of " + file_ + " does not exist.";
    return {};
}

std::string RedirectOutput::write(const site::Plan& plan, const std::vector<std::string>& failed,
                                  bool dryRun, bool& ok) const
{
    ok = true;
    const std::vector<site::Redirect> redirects = site::redirectsOf(plan, failed);
    const std::string text = site::redirectFile(format_, redirects, baseUrl_);
    const std::string count = site::counted(redirects.size(), "redirect", "redirects");
    if (file_ == "-") {
        std::cout << text << std::flush;
        return {};
    }
    if (dryRun && inside_)
        return "The " + count + " would be written to " + site::printable(file_) +
               ", inside the site: a dry run writes nothing there (--redirects=" +
               (format_ == site::RedirectFormat::Nginx     ? "nginx"
                : format_ == site::RedirectFormat::Netlify ? "netlify"
                                                           : "apache") +
               ":- shows them).";
    const std::string problem = writeNewFile(file_, text);
    if (!problem.empty()) {
        ok = false;
        return "problem " + site::printable(file_) + ": the redirects could not be written: " +
               problem;
    }
    std::string said = "Wrote " + count + " to " + site::printable(file_) + ".";
    if (inside_ && !dryRun)
        said += " It lies inside the site but is not in the run's journal: --undo leaves it "
                "where it is; remove it by hand after an undo.";
    return said;
}

}  // namespace nimbrel

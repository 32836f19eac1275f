#include "app/redirect_output.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <iostream>

#include "platform/new_file.h"
#include "platform/real_path.h"
#include "site/report.h"

namespace nimbrel {

namespace {

std::string folderOfFile(const std::string& file)
{
    const std::size_t slash = file.rfind('/');
    return slash == std::string::npos ? "." : slash == 0 ? "/" : file.substr(0, slash);
}

// The paths of the renames that failed in a run.
std::vector<std::string> failedPaths(const site::ApplyResult& result)
{
    std::vector<std::string> failed;
    for (const site::ApplyFailure& failure : result.failures)
        failed.push_back(failure.path);
    return failed;
}

}  // namespace

RedirectOutput::RedirectOutput(const Options::Redirects& redirects, const std::string& baseUrl,
                               const std::string& siteFolder)
    : file_(redirects.file), baseUrl_(baseUrl)
{
    format_ = redirects.format == "nginx"     ? site::RedirectFormat::Nginx
              : redirects.format == "netlify" ? site::RedirectFormat::Netlify
                                              : site::RedirectFormat::Apache;
    if (file_.empty() || file_ == "-")
        return;
    if (const std::string folder = realPathOf(folderOfFile(file_)); !folder.empty()) {
        inside_ = folder == siteFolder || folder.rfind(siteFolder + '/', 0) == 0;
        realFile_ = folder + '/' + file_.substr(file_.rfind('/') + 1);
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
    std::size_t redirects = 0;
    const std::string text = contents(plan, failed, redirects);
    const std::string count = site::counted(redirects, "redirect", "redirects");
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
    if (const SysError error = writeNewFile(file_, text)) {
        ok = false;
        return "problem " + site::printable(file_) + ": the redirects could not be written: " +
               error.description;
    }
    return "Wrote " + count + " to " + site::printable(file_) + ".";
}

std::string RedirectOutput::contents(const site::Plan& plan,
                                     const std::vector<std::string>& failed,
                                     std::size_t& count) const
{
    const std::vector<site::Redirect> redirects = site::redirectsOf(plan, failed);
    count = redirects.size();
    return site::redirectFile(format_, redirects, baseUrl_);
}

site::NewFile RedirectOutput::newFileOf(const site::Plan& plan) const
{
    return {realFile_, [this, &plan](const site::ApplyResult& result) -> std::optional<std::string> {
                if (result.renamed == 0)
                    return std::nullopt;
                std::size_t count = 0;
                return contents(plan, failedPaths(result), count);
            }};
}

std::string RedirectOutput::madeInSite(const site::Plan& plan, const site::ApplyResult& result,
                                       bool& ok) const
{
    ok = result.newFileProblem.empty();
    if (!ok)
        return "problem " + site::printable(file_) + ": the redirects could not be written: " +
               result.newFileProblem;
    if (result.newFile.empty())
        return {};
    std::size_t count = 0;
    contents(plan, failedPaths(result), count);
    return "Wrote " + site::counted(count, "redirect", "redirects") + " to " +
           site::printable(result.newFile) +
           ". It lies inside the site and is in the run's journal: --undo removes it, unless "
           "it was changed since.";
}

}  // namespace nimbrel

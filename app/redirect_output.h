#pragma once
// Where --redirects writes: standard output, or a new file (never one that exists).
#include <string>

#include "app/options.h"
#include "site/apply.h"
#include "site/plan.h"
#include "site/redirects.h"

namespace nimbrel {

class RedirectOutput {
public:
    // For one --redirects, the site's address on its server (--base-url) and the site's
    // folder (a real path).
    RedirectOutput(const Options::Redirects& redirects, const std::string& baseUrl,
                   const std::string& siteFolder);

    bool off() const { return file_.empty(); }
    // Empty, or why the file cannot be written (it exists already): checked before anything
    // is changed.
    std::string problem() const;
    // Whether the file lies inside the site's folder: then it is a change of the run, made
    // by applyPlan (see newFileOf()), not by write().
    bool insideSite() const { return inside_; }

    // Writes the redirects of `plan` (less the renames in `failed`). `dryRun`: a file inside
    // the site is not written. Returns the lines for a person to read (what was written
    // where, or what went wrong); `ok` false when the file could not be written.
    std::string write(const site::Plan& plan, const std::vector<std::string>& failed,
                      bool dryRun, bool& ok) const;

    // The file inside the site as the run makes it: the redirects of the renames it made,
    // none when it renamed nothing.
    site::NewFile newFileOf(const site::Plan& plan) const;
    // What the run did with that file, for a person to read; `ok` false when it was wanted
    // and could not be made.
    std::string madeInSite(const site::Plan& plan, const site::ApplyResult& result,
                           bool& ok) const;

private:
    // The file's contents, and how many redirects it holds.
    std::string contents(const site::Plan& plan, const std::vector<std::string>& failed,
                         std::size_t& count) const;

    std::string file_;
    std::string realFile_;  // inside the site: its absolute path, the folder's real one
    std::string baseUrl_;
    site::RedirectFormat format_ = site::RedirectFormat::Apache;
    bool inside_ = false;
};

}  // namespace nimbrel

#pragma once
// The command line's options, read from all its words: what the user asked for, before
// anything is done. Pure: no disk work, no output.
#include <string>
#include <vector>

namespace nimbrel {

enum class ReportFormat { Text, Json, Junit, Github };

// Which findings make --check fail: every one, references spelt other than their entry
// only, or broken references only. A page that cannot be read fails it whatever is chosen.
enum class FailOn { All, Case, Broken };

struct Options {
    bool site = false;     // --site
    bool dryRun = false;   // -n, --dry-run
    bool undo = false;     // --undo
    bool check = false;    // --check
    bool help = false;     // -h, --help
    bool version = false;  // -V, --version
    bool yes = false;      // -y, --yes: no question
    bool quiet = false;    // -q, --quiet: problems and the summary only
    bool skipUnreadable = false;  // --skip-unreadable: apply although pages were not read
    ReportFormat format = ReportFormat::Text;
    bool formatGiven = false;
    FailOn failOn = FailOn::All;  // --fail-on
    bool failOnGiven = false;
    bool summaryOnly = false;  // --summary: the summary line only
    struct Redirects {
        std::string format;  // apache, nginx or netlify
        std::string file;    // "-": standard output
    };
    std::vector<Redirects> redirects;  // --redirects=FORMAT:FILE, once per format
    std::string baseUrl = "/";   // --base-url: the site's address on its server, from '/'
                                 // to a '/' that ends it
    std::string siteUrl;  // --site-url: where the site is served ("https://example.com/
                          // docs/"), normalised; empty when not given
    std::vector<std::string> operands;  // the words that are not options, in order
    std::vector<std::string> given;     // the option words as typed, in order
};

// Whether one of the --redirects goes to standard output: then standard output holds it
// alone, and the texts for a person go to standard error.
bool redirectsToStandardOutput(const Options& options);

// Whether `word` is an option: '-' and more, but not "--" alone (what follows "--" is a
// file name).
bool isOption(const char* word);

// Reads the options of argv[1..], wherever they stand before "--", as GNU programs do:
// long ones ("--format=json" or "--format json"), short ones alone or together ("-ny").
// Every other word, and every word after "--", is an operand. Checks that they go
// together. Returns an empty string, or what is wrong in a sentence for the user.
std::string parseOptions(int argc, char** argv, Options& options);

}  // namespace nimbrel

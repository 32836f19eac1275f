#include "app/options.h"

#include <cstring>

#include "site/resolve.h"

namespace nimbrel {

namespace {

std::string parseFormat(const std::string& value, Options& options)
{
    if (value == "text")
        options.format = ReportFormat::Text;
    else if (value == "json")
        options.format = ReportFormat::Json;
    else if (value == "junit")
        options.format = ReportFormat::Junit;
    else if (value == "github")
        options.format = ReportFormat::Github;
    else
        return "unknown format " + value + ": text, json, junit or github.";
    options.formatGiven = true;
    return {};
}

std::string parseFailOn(const std::string& value, Options& options)
{
    if (value == "all")
        options.failOn = FailOn::All;
    else if (value == "case")
        options.failOn = FailOn::Case;
    else if (value == "broken")
        options.failOn = FailOn::Broken;
    else
        return "--fail-on wants case, broken or all (not \"" + value + "\").";
    options.failOnGiven = true;
    return {};
}

std::string parseRedirects(const std::string& value, Options& options)
{
    const std::size_t colon = value.find(':');
    const std::string format = value.substr(0, colon);
    if (format != "apache" && format != "nginx" && format != "netlify")
        return "--redirects wants FORMAT:FILE, FORMAT apache, nginx or netlify (not \"" +
               format + "\").";
    if (colon == std::string::npos || colon + 1 == value.size())
        return "--redirects wants FORMAT:FILE: the FILE is missing (- for standard output).";
    const std::string file = value.substr(colon + 1);
    for (const Options::Redirects& given : options.redirects) {
        if (given.format == format)
            return "--redirects=" + format + " is given twice: each format once, to its own FILE.";
        if (given.file == file)
            return file == "-" ? std::string("only one --redirects can go to standard output.")
                               : "--redirects names " + file + " twice: each format to its own FILE.";
    }
    options.redirects.push_back({format, file});
    return {};
}

std::string parseBaseUrl(const std::string& value, Options& options)
{
    if (value.empty() || value[0] != '/' || value.find_first_of("?#") != std::string::npos ||
        value.find("//") != std::string::npos)
        return "--base-url wants the site's path on its server, such as /docs/ (not \"" +
               value + "\").";
    options.baseUrl = value.back() == '/' ? value : value + '/';
    return {};
}

std::string parseSiteUrl(const std::string& value, Options& options)
{
    options.siteUrl = site::siteUrlOf(value);
    if (options.siteUrl.empty())
        return "--site-url wants the site's address, such as https://example.com/docs/ (not \"" +
               value + "\").";
    return {};
}

// The options that take a value, and what reads it.
struct Valued {
    const char* name;
    std::string (*read)(const std::string&, Options&);
};
const Valued kValued[] = {
    {"--format", parseFormat},
    {"--fail-on", parseFailOn},
    {"--redirects", parseRedirects},
    {"--base-url", parseBaseUrl},
    {"--site-url", parseSiteUrl},
};

struct Flag {
    char letter;  // 0: none
    const char* name;
    bool Options::*field;
};
const Flag kFlags[] = {
    {0, "--site", &Options::site},       {'n', "--dry-run", &Options::dryRun},
    {0, "--undo", &Options::undo},       {0, "--check", &Options::check},
    {'h', "--help", &Options::help},     {'V', "--version", &Options::version},
    {'y', "--yes", &Options::yes},       {'q', "--quiet", &Options::quiet},
    {0, "--summary", &Options::summaryOnly},
    {0, "--skip-unreadable", &Options::skipUnreadable},
};

std::string unknown(const std::string& option)
{
    return "unknown option " + option +
           ". A file whose name starts with '-' goes after \"--\": nimbrel -- " + option + ".";
}

// Whether the options go together; an empty string when they do.
std::string combinationProblem(const Options& o)
{
    if (int(o.site) + int(o.undo) + int(o.check) > 1)
        return "--site, --undo and --check cannot be used together.";
    if (o.dryRun && !o.site)
        return "--dry-run goes with --site.";
    if (!o.site && !o.undo && !o.check)
        return o.given.empty() ? std::string("name what to do with the folder: --site, "
                                             "--check or --undo.")
                               : o.given.front() + " goes with --site, --check or --undo.";
    if (o.formatGiven && o.undo)
        return "--format goes with --site or --check.";
    if (o.skipUnreadable && (!o.site || o.dryRun))
        return "--skip-unreadable goes with --site, without --dry-run.";
    if (o.failOnGiven && !o.check)
        return "--fail-on goes with --check.";
    if (!o.redirects.empty() && !o.site)
        return "--redirects goes with --site.";
    if (redirectsToStandardOutput(o) && o.format != ReportFormat::Text)
        return "--redirects to standard output goes with the text report only: name a FILE.";
    if (o.summaryOnly && o.format != ReportFormat::Text)
        return "--summary goes with the text report.";
    if (o.baseUrl != "/" && o.redirects.empty())
        return "--base-url goes with --redirects.";
    if (!o.siteUrl.empty() && o.undo)
        return "--site-url goes with --site or --check.";
    if (o.operands.size() != 1)
        return std::string(o.site ? "--site" : o.undo ? "--undo" : "--check") +
               " needs exactly one FOLDER.";
    return {};
}

}  // namespace

bool redirectsToStandardOutput(const Options& options)
{
    for (const Options::Redirects& redirects : options.redirects)
        if (redirects.file == "-")
            return true;
    return false;
}

bool isOption(const char* word)
{
    return word[0] == '-' && word[1] != '\0' && std::strcmp(word, "--") != 0;
}

namespace {

std::string readOptions(int argc, char** argv, Options& options)
{
    int i = 1;
    for (; i < argc; ++i) {
        if (std::strcmp(argv[i], "--") == 0)
            break;
        if (!isOption(argv[i])) {
            options.operands.push_back(argv[i]);
            continue;
        }
        const std::string word = argv[i];
        options.given.push_back(word);
        if (word.compare(0, 2, "--") == 0) {
            const std::size_t equals = word.find('=');
            const std::string name = word.substr(0, equals);
            bool known = false;
            for (const Valued& valued : kValued) {
                if (name != valued.name)
                    continue;
                known = true;
                std::string value;
                if (equals != std::string::npos)
                    value = word.substr(equals + 1);
                else if (i + 1 < argc)
                    value = argv[++i];
                else
                    return name + " needs a value.";
                const std::string problem = valued.read(value, options);
                if (!problem.empty())
                    return problem;
            }
            for (const Flag& flag : kFlags)
                if (word == flag.name) {
                    known = true;
                    options.*flag.field = true;
                }
            if (!known)
                return unknown(word);
            continue;
        }
        for (const char* letter = argv[i] + 1; *letter; ++letter) {
            bool known = false;
            for (const Flag& flag : kFlags)
                if (flag.letter != 0 && flag.letter == *letter) {
                    known = true;
                    options.*flag.field = true;
                }
            if (!known)
                return unknown(word.size() == 2 ? word : "-" + std::string(1, *letter));
        }
    }
    if (i < argc)  // after "--": names only
        options.operands.insert(options.operands.end(), argv + i + 1, argv + argc);
    if (options.help || options.version)
        return {};
    const std::string problem = combinationProblem(options);
    // The redirects are for the site's path on its server, which its address names.
    if (problem.empty() && options.baseUrl == "/" && !options.siteUrl.empty())
        options.baseUrl = options.siteUrl.substr(options.siteUrl.find('/', options.siteUrl.find("//") + 2));
    return problem;
}

}  // namespace

std::string parseOptions(int argc, char** argv, Options& options)
{
    std::string problem = readOptions(argc, argv, options);
    // Names with an option of site mode: nothing is renamed, and a file whose name looks
    // like an option can still be named.
    if (problem.empty() || options.site || options.undo || options.check)
        return problem;
    if (problem.rfind("unknown option", 0) != 0 && !options.given.empty())
        problem += " A file whose name starts with '-' goes after \"--\": nimbrel -- " +
                   (options.given.size() == 1 ? options.given.front() : "-NAME") + ".";
    return options.operands.empty() ? problem : problem + " Nothing was renamed.";
}

}  // namespace nimbrel

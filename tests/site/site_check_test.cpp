// --check and the reports for programs (--format=json, --format=junit), run as the built
// program: the same answer on a case-sensitive disk and on an exFAT volume.
#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QXmlStreamReader>

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <regex>
#include <sstream>

#include "site/site_program.h"
#include "support/exfat_volume.h"
#include "support/temp_dir.h"

namespace nimbrel::test {
namespace {

// A site with one reference of each finding: spelt as listed, in another case, with a
// %-escape and a fragment, root-relative, and broken.
std::string createCheckSite(TempDir& dir)
{
    dir.createFile("Site/Index.html",
                          "<!DOCTYPE html>\n<a href=\"Docs/Guide.html\">ok</a>\n"
                          "  <a href=\"docs/guide.HTML#Top\">case</a>\n"
                          "<img src=\"/Images/Blue%20Logo.PNG\"><a href=\"Gone.html\">gone</a>\n");
    dir.createFile("Site/Docs/Guide.html", "<a href=\"../index.html\">home</a>");
    dir.createFile("Site/Images/Blue Logo.png", "PNG");
    return dir.path("Site");
}

const char* const kFindings =
    "Index.html:3:12: docs/guide.HTML#Top names Docs/Guide.html: write Docs/Guide.html#Top\n"
    "Index.html:4:11: /Images/Blue%20Logo.PNG names Images/Blue Logo.png: write "
    "/Images/Blue%20Logo.png\n"
    "Index.html:4:45: Gone.html names nothing in the site (Gone.html)\n"
    "Docs/Guide.html:1:10: ../index.html names Index.html: write ../Index.html\n";

TEST(SiteCheck, SameReportOnEveryDiskAndCleanOnceFixed)
{
    std::vector<std::pair<std::string, std::unique_ptr<TempDir>>> disks;
    disks.emplace_back("case-sensitive disk", std::make_unique<TempDir>());
    ExfatVolume& volume = ExfatVolume::shared();
    if (volume.mounted())
        disks.emplace_back("exFAT", std::make_unique<TempDir>(volume.root()));
    for (auto& [disk, dir] : disks) {
        const std::string site = createCheckSite(*dir);
        const auto before = treeSnapshot(site);
        const ProgramResult check = runNimbrel({"--check", site});
        EXPECT_EQ(check.status, 1) << disk << check.err;
        EXPECT_EQ(check.out, kFindings) << disk;
        EXPECT_NE(check.err.find("Checked 2 pages, 5 local references: 3 spelt other than the "
                                 "name they point at, 1 broken, 0 failures."),
                  std::string::npos) << disk << check.err;
        EXPECT_EQ(treeSnapshot(site), before) << disk;

        // Fixed: every name lower-case, every reference rewritten, the broken one gone.
        ASSERT_EQ(runNimbrel({"--site", "--yes", site}).status, 0) << disk;
        dir->createFile("Site/Gone.html");
        const ProgramResult fixed = runNimbrel({"--check", site});
        EXPECT_EQ(fixed.status, 0) << disk << fixed.out << fixed.err;
        EXPECT_EQ(fixed.out, "Checked 3 pages, 5 local references: 0 spelt other than the name "
                             "they point at, 0 broken, 0 failures.\n") << disk;
    }
    if (!volume.mounted())
        GTEST_SKIP() << "no exFAT volume: " << volume.reason() << " (checked on one disk only)";
}

QJsonObject parsedJson(const std::string& text)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(QByteArray::fromStdString(text), &error);
    EXPECT_EQ(error.error, QJsonParseError::NoError) << error.errorString().toStdString() << text;
    EXPECT_TRUE(document.isObject()) << text;
    return document.object();
}

// The entries of a JSON report by type.
std::map<QString, std::vector<QJsonObject>> byType(const QJsonObject& report)
{
    std::map<QString, std::vector<QJsonObject>> types;
    for (const QJsonValue& entry : report["entries"].toArray())
        types[entry.toObject()["type"].toString()].push_back(entry.toObject());
    return types;
}

TEST(SiteReports, Json)
{
    TempDir dir;
    const std::string site = createCheckSite(dir);
    const ProgramResult check = runNimbrel({"--check", "--format=json", site});
    EXPECT_EQ(check.status, 1);
    EXPECT_EQ(check.err, "");
    const QJsonObject checked = parsedJson(check.out);
    auto types = byType(checked);
    ASSERT_EQ(types["inexact"].size(), 3u) << check.out;
    ASSERT_EQ(types["broken"].size(), 1u) << check.out;
    const QJsonObject first = types["inexact"][0];
    EXPECT_EQ(first["page"].toString(), "Index.html");
    EXPECT_EQ(first["line"].toInt(), 3);
    EXPECT_EQ(first["column"].toInt(), 12);
    EXPECT_EQ(first["reference"].toString(), "docs/guide.HTML#Top");
    EXPECT_EQ(first["exact"].toString(), "Docs/Guide.html#Top");
    EXPECT_EQ(types["broken"][0]["target"].toString(), "Gone.html");
    EXPECT_EQ(checked["summary"].toObject()["clean"].toBool(), false);

    dir.createFile("Site/index.HTML", "a clash with Index.html");
    dir.createFile("Site/App.js", "load('Docs/Guide.html')");

    for (const std::vector<std::string>& options :
         {std::vector<std::string>{"--site", "--dry-run"}, {"--site", "--yes"}}) {
        std::vector<std::string> args = options;
        args.push_back("--format=json");
        args.push_back(site);
        const ProgramResult run = runNimbrel(args);
        EXPECT_EQ(run.status, 1) << run.err;  // the clash
        const QJsonObject report = parsedJson(run.out);
        types = byType(report);
        EXPECT_EQ(types["rename"].size(), 5u) << run.out;
        ASSERT_EQ(types["rewrite"].size(), 1u) << run.out;
        const QJsonArray references = types["rewrite"][0]["references"].toArray();
        ASSERT_EQ(references.size(), 3) << run.out;
        EXPECT_EQ(references[0].toObject()["old"].toString(), "Docs/Guide.html");
        EXPECT_EQ(references[0].toObject()["new"].toString(), "docs/guide.html");
        EXPECT_EQ(references[0].toObject()["line"].toInt(), 2);
        EXPECT_EQ(references[0].toObject()["column"].toInt(), 10);
        EXPECT_EQ(types["clash"].size(), 1u);
        EXPECT_EQ(types["broken"].size(), 1u);
        EXPECT_EQ(types["script"].size(), 1u);
        const QJsonObject summary = report["summary"].toObject();
        EXPECT_EQ(summary["renames"].toInt(), 5);
        EXPECT_EQ(summary["broken"].toInt(), 1);
        const bool ran = options[1] == "--yes";
        EXPECT_EQ(summary.contains("renamed"), ran);
        EXPECT_EQ(report["undo"].toString().toStdString(),
                  ran ? "nimbrel --undo " + site : std::string());
    }
}

struct JunitCase {
    std::string name;
    std::vector<std::string> failures;  // their type attributes
    int errors = 0;
};

// The test cases of a JUnit report, after checking its shape: testsuites holding
// testsuite elements holding testcase elements, failures inside those, counts that add up.
std::vector<JunitCase> junitCases(const std::string& xml)
{
    QXmlStreamReader reader(QByteArray::fromStdString(xml));
    std::vector<JunitCase> cases;
    std::vector<QString> open;
    int failures = 0, errors = 0, declaredFailures = -1, declaredErrors = -1, declaredTests = -1;
    while (!reader.atEnd()) {
        reader.readNext();
        if (reader.isStartElement()) {
            const QString name = reader.name().toString();
            const QString parent = open.empty() ? QString() : open.back();
            if (name == "testsuites") {
                EXPECT_TRUE(open.empty());
            } else if (name == "testsuite") {
                EXPECT_EQ(parent, "testsuites");
                declaredTests = reader.attributes().value("tests").toInt();
                declaredFailures = reader.attributes().value("failures").toInt();
                declaredErrors = reader.attributes().value("errors").toInt();
            } else if (name == "testcase") {
                EXPECT_EQ(parent, "testsuite");
                EXPECT_FALSE(reader.attributes().value("classname").isEmpty());
                cases.push_back({reader.attributes().value("name").toString().toStdString(), {}});
            } else if (name == "failure") {
                EXPECT_EQ(parent, "testcase");
                EXPECT_FALSE(reader.attributes().value("message").isEmpty());
                cases.back().failures.push_back(
                    reader.attributes().value("type").toString().toStdString());
                ++failures;
            } else if (name == "error") {
                EXPECT_EQ(parent, "testcase");
                ++cases.back().errors;
                ++errors;
            } else {
                ADD_FAILURE() << "unexpected element " << name.toStdString();
            }
            open.push_back(name);
        } else if (reader.isEndElement()) {
            open.pop_back();
        }
    }
    EXPECT_FALSE(reader.hasError()) << reader.errorString().toStdString() << xml;
    EXPECT_EQ(declaredTests, static_cast<int>(cases.size())) << xml;
    EXPECT_EQ(declaredFailures, failures) << xml;
    EXPECT_EQ(declaredErrors, errors) << xml;
    return cases;
}

TEST(SiteReports, Junit)
{
    TempDir dir;
    const std::string site = createCheckSite(dir);
    const ProgramResult check = runNimbrel({"--check", "--format=junit", site});
    EXPECT_EQ(check.status, 1);
    const std::vector<JunitCase> cases = junitCases(check.out);
    ASSERT_EQ(cases.size(), 2u) << check.out;
    EXPECT_EQ(cases[0].name, "Index.html");
    EXPECT_EQ(cases[0].failures, (std::vector<std::string>{"inexact", "inexact", "broken"}));
    EXPECT_EQ(cases[1].name, "Docs/Guide.html");
    EXPECT_EQ(cases[1].failures, (std::vector<std::string>{"inexact"}));

    const ProgramResult dryRun = runNimbrel({"--site", "-n", "--format=junit", site});
    EXPECT_EQ(dryRun.status, 0) << dryRun.err;
    const std::vector<JunitCase> planned = junitCases(dryRun.out);
    ASSERT_EQ(planned.size(), 1u) << dryRun.out;  // the one page to rewrite
    EXPECT_EQ(planned[0].failures, (std::vector<std::string>{"broken"}));
}

TEST(SiteReports, JunitPageThatCannotBeReadIsAnErrorInItsOwnCase)
{
    TempDir dir;
    const std::string site = createCheckSite(dir);
    dir.createFile("Site/Wide.html", std::string("\xFF\xFE<\0a\0>\0", 8));
    const ProgramResult check = runNimbrel({"--check", "--format=junit", site});
    EXPECT_EQ(check.status, 1);
    const std::vector<JunitCase> cases = junitCases(check.out);
    ASSERT_EQ(cases.size(), 3u) << check.out;
    EXPECT_EQ(cases[1].name, "Wide.html");
    EXPECT_EQ(cases[1].errors, 1);
    EXPECT_TRUE(cases[1].failures.empty());
    EXPECT_EQ(cases[2].name, "Docs/Guide.html");
    EXPECT_EQ(cases[2].failures, (std::vector<std::string>{"inexact"}));
}

// The reports as CI tools read them: junitparser finds each finding's file, line, a short
// message and the whole finding in the body; broken references of a dry run have their
// line too.
TEST(SiteReports, JunitAsJunitparserReadsIt)
{
    if (::access("/usr/bin/python3", X_OK) != 0 ||
        std::system("/usr/bin/python3 -c 'import junitparser' 2>/dev/null") != 0)
        GTEST_SKIP() << "python3-junitparser is not installed (scripts/setup.sh installs it)";
    TempDir dir;
    const std::string site = createCheckSite(dir);
    const struct Case {
        std::vector<std::string> args;
        const char* expected;
    } cases[] = {
        {{"--check", "--format=junit", site},
         "CASE Index.html|Index.html|3\n"
         "RESULT inexact|Spelt other than its entry: write Docs/Guide.html#Top|"
         "Index.html:3:12: docs/guide.HTML#Top names Docs/Guide.html: write Docs/Guide.html#Top\n"
         "RESULT inexact|Spelt other than its entry: write /Images/Blue%20Logo.png|"
         "Index.html:4:11: /Images/Blue%20Logo.PNG names Images/Blue Logo.png: write "
         "/Images/Blue%20Logo.png\n"
         "RESULT broken|Broken reference: Gone.html names nothing in the site|"
         "Index.html:4:45: Gone.html names nothing in the site (Gone.html)\n"
         "CASE Docs/Guide.html|Docs/Guide.html|1\n"
         "RESULT inexact|Spelt other than its entry: write ../Index.html|"
         "Docs/Guide.html:1:10: ../index.html names Index.html: write ../Index.html\n"},
        {{"--site", "-n", "--format=junit", site},
         "CASE Index.html|Index.html|4\n"
         "RESULT broken|Broken reference: Gone.html names nothing in the site|"
         "Index.html:4:45: Gone.html names nothing in the site (Gone.html)\n"},
    };
    for (const Case& c : cases) {
        const ProgramResult run = runNimbrel(c.args);
        const std::string report = dir.createFile("report.xml", run.out);
        const std::string command = "/usr/bin/python3 '" NIMBREL_TEST_SOURCE
                                    "/site/junit_read.py' '" + report + "' > '" +
                                    dir.path("read.txt") + "'";
        ASSERT_EQ(std::system(command.c_str()), 0) << run.out;
        EXPECT_EQ(dir.read("read.txt"), c.expected) << c.args[0] << run.out;
    }
    const ProgramResult dryRun = runNimbrel({"--site", "-n", "--format=json", site});
    const auto broken = byType(parsedJson(dryRun.out))["broken"];
    ASSERT_EQ(broken.size(), 1u) << dryRun.out;
    EXPECT_EQ(broken[0]["line"].toInt(), 4);
    EXPECT_EQ(broken[0]["column"].toInt(), 45);
}

// --format=github: one workflow command a finding, with file, line and column, escaped as
// the runner reads them; whatever fails the check is an error, the rest warnings.
TEST(SiteReports, GithubWorkflowCommands)
{
    TempDir dir;
    const std::string site = createCheckSite(dir);
    dir.createFile("Site/100%, done.html", "<a href=\"Gone,%20too.html\">x</a>");
    const std::regex command(
        "::(error|warning|notice) file=([^,:]|%2C|%3A)+(,line=[0-9]+,col=[0-9]+)?,"
        "title=([^,:%\n]|%25|%2C|%3A)+::([^%\r\n]|%25|%0D|%0A)+");
    const ProgramResult check = runNimbrel({"--check", "--format=github", "--fail-on=case", site});
    EXPECT_EQ(check.status, 1) << check.err;
    std::istringstream lines(check.out);
    std::vector<std::string> all;
    for (std::string line; std::getline(lines, line);) {
        EXPECT_TRUE(std::regex_match(line, command)) << line;
        all.push_back(line);
    }
    ASSERT_EQ(all.size(), 5u) << check.out;
    const auto said = [&](const std::string& line) {
        return std::find(all.begin(), all.end(), line) != all.end();
    };
    EXPECT_TRUE(said("::error file=" + site + "/Index.html,line=3,col=12,title=Reference spelt "
                     "other than its entry::" + site + "/Index.html:3:12: docs/guide.HTML#Top "
                     "names Docs/Guide.html: write Docs/Guide.html#Top"))
        << check.out;
    EXPECT_TRUE(said("::warning file=" + site + "/Index.html,line=4,col=45,title=Broken "
                     "reference::" + site + "/Index.html:4:45: Gone.html names nothing in the "
                     "site (Gone.html)"))
        << check.out;
    EXPECT_TRUE(said("::warning file=" + site + "/100%25%2C done.html,line=1,col=10,title=Broken "
                     "reference::" + site + "/100%25, done.html:1:10: Gone,%2520too.html names "
                     "nothing in the site (Gone, too.html)"))
        << check.out;
    EXPECT_NE(check.err.find("Checked 3 pages"), std::string::npos) << check.err;

    const ProgramResult dryRun = runNimbrel({"--site", "-n", "--format=github", site});
    EXPECT_NE(dryRun.out.find("::warning file=" + site + "/Index.html,line=4,col=45,title=Broken "
                              "reference::"),
              std::string::npos)
        << dryRun.out;
    EXPECT_EQ(dryRun.out.find("Plan:"), std::string::npos) << dryRun.out;
}

// --fail-on: what makes the check fail. Every finding is reported whatever is chosen.
TEST(SiteCheck, FailOn)
{
    const struct Site {
        const char* name;
        const char* page;
    } sites[] = {
        {"clean", "<a href=\"Page.html\">x</a>"},
        {"case", "<a href=\"page.html\">x</a>"},
        {"broken", "<a href=\"Page.html\">x</a><a href=\"Gone.html\">x</a>"},
        {"both", "<a href=\"page.html\">x</a><a href=\"Gone.html\">x</a>"},
    };
    const struct Row {
        const char* failOn;  // nullptr: not given
        int status[4];       // for each site above
    } rows[] = {
        {nullptr, {0, 1, 1, 1}},
        {"all", {0, 1, 1, 1}},
        {"case", {0, 1, 0, 1}},
        {"broken", {0, 0, 1, 1}},
    };
    for (const Row& row : rows) {
        for (std::size_t k = 0; k < 4; ++k) {
            TempDir dir;
            dir.createFile("Site/Page.html", sites[k].page);
            std::vector<std::string> args{"--check"};
            if (row.failOn)
                args.push_back(std::string("--fail-on=") + row.failOn);
            args.push_back(dir.path("Site"));
            const ProgramResult check = runNimbrel(args);
            EXPECT_EQ(check.status, row.status[k])
                << (row.failOn ? row.failOn : "default") << " on " << sites[k].name << check.err;
            const std::string said = check.out + check.err;
            EXPECT_EQ(said.find("Gone.html names nothing") != std::string::npos,
                      std::string(sites[k].name) == "broken" || std::string(sites[k].name) == "both")
                << said;
        }
    }
    TempDir dir;
    const ProgramResult wrong = runNimbrel({"--check", "--fail-on=spelling", dir.path()});
    EXPECT_EQ(wrong.status, 2);
    EXPECT_NE(wrong.err.find("--fail-on wants case, broken or all"), std::string::npos) << wrong.err;
    const ProgramResult notCheck = runNimbrel({"--site", "--fail-on=case", dir.path()});
    EXPECT_EQ(notCheck.status, 2);
    EXPECT_NE(notCheck.err.find("--fail-on goes with --check"), std::string::npos) << notCheck.err;
}

// The spelling --check suggests keeps each character as the page wrote it, as the site run
// rewrites it: a character reference stays one, a %-escape stays one.
TEST(SiteCheck, SuggestionsKeepHowCharactersWereWritten)
{
    TempDir dir;
    dir.createFile("Site/Index.html",
                   "<a href=\"cut&amp;paste.html\">1</a>\n"
                   "<a href=\"caf%C3%A9%20menu.html\">2</a>\n"
                   "<a href=\"caf&#xE9;%20MENU.html#Top\">3</a>\n");
    dir.createFile("Site/Cut&Paste.HTML");
    dir.createFile("Site/Caf\xC3\xA9 Menu.Html");
    const ProgramResult check = runNimbrel({"--check", dir.path("Site")});
    EXPECT_EQ(check.out,
              "Index.html:1:10: cut&paste.html names Cut&Paste.HTML: write Cut&amp;Paste.HTML\n"
              "Index.html:2:10: caf%C3%A9%20menu.html names Caf\xC3\xA9 Menu.Html: write "
              "Caf%C3%A9%20Menu.Html\n"
              "Index.html:3:10: caf\xC3\xA9%20MENU.html#Top names Caf\xC3\xA9 Menu.Html: write "
              "Caf&#xE9;%20Menu.Html#Top\n");
}

}  // namespace
}  // namespace nimbrel::test

// --check and the reports for programs (--format=json, --format=junit), run as the built
// program: the same answer on a case-sensitive disk and on an exFAT volume.
#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QXmlStreamReader>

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

}  // namespace
}  // namespace nimbrel::test

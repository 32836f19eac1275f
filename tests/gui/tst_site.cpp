// The Site menu through the real main window: planning, the preview, applying, cancelling
// at each step and undoing, with message boxes answered by the scripted double and the
// worker held at known points by its test hook (no sleeps).
#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QProcess>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScopeGuard>
#include <QSettings>
#include <QTabBar>
#include <QTreeView>
#include <QtTest>
#include <atomic>
#include <cstdlib>
#include <future>
#include <fcntl.h>
#include <map>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include "gui/support/form_rig.h"
#include "gui/support/site_rig.h"
#include "site/apply.h"
#include "site/site_run.h"
#include "ui/site_check.h"
#include "ui/site_commands.h"
#include "ui/site_dialogs.h"
#include "ui/site_preview.h"
#include "ui/site_redirects.h"
#include "ui/site_views.h"
#include "ui/site_worker.h"
#include "windows/site_help.h"

using namespace nimbrel;
using namespace nimbrel::test;

namespace {

// A small memory file system mounted on a folder of its own: the root of a drive. Needs
// the right to mount (root); mounted() says whether it could be.
struct TmpfsMount {
    explicit TmpfsMount(const std::string& where) : dir(where)
    {
        mounted_ = ::mount("nimbrel-test", dir.path().c_str(), "tmpfs", 0, "size=1m") == 0;
    }
    ~TmpfsMount()
    {
        if (mounted_)
            ::umount2(dir.path().c_str(), MNT_DETACH);
    }
    bool mounted() const { return mounted_; }
    TempDir dir;

private:
    bool mounted_ = false;
};

QStringList shown(QListView* list)
{
    QStringList rows;
    for (int r = 0; r < list->model()->rowCount(); ++r)
        rows << list->model()->index(r, 0).data().toString().trimmed();
    return rows;
}

}  // namespace

class SiteWindowTest : public QObject {
    Q_OBJECT

private:
    TempDir home_;

private slots:
    void initTestCase()
    {
        // The journals already go to a private state folder (tests/support); the home
        // folder is a private one too.
        setenv("HOME", home_.path().c_str(), 1);
    }

    // Every test starts from no remembered choice (Save Redirects keeps its last one).
    void init() { QSettings().clear(); }

    void menuSitsBesideTheFileMenu()
    {
        FormRig rig;
        const QList<QAction*> menus = rig.form->menuBar()->actions();
        QCOMPARE(menus.size(), 2);
        QCOMPARE(menus[0]->text(), QString("&File"));
        QCOMPARE(menus[1]->text(), QString("&Site"));
        QCOMPARE(rig.form->fileMenu->actions().size(), 10);
        QCOMPARE(rig.form->siteItems[0]->text(), QString("&Make Site Case Safe..."));
        QCOMPARE(rig.form->siteItems[1]->text(), QString("&Undo Last Change"));
        QStringList site;
        for (QAction* item : rig.form->siteMenu->actions())
            site << (item->isSeparator() ? "-" : item->text());
        QCOMPARE(site, (QStringList{"&Make Site Case Safe...", "&Check Site...",
                                    "&Undo Last Change", "-", "Site Mode &Help"}));
    }

    // Site Mode Help opens its own page; the File menu's help window is not touched.
    void siteModeHelp()
    {
        FormRig rig;
        rig.form->show();
        rig.form->siteHelpItem->trigger();
        SiteHelpWindow* help = rig.form->siteHelpWindow();
        QVERIFY(help);
        QVERIFY(help->isVisible());
        QCOMPARE(help->heading->text(), QString("Site Mode Help"));
        for (const char* topic : {"Make Site Case Safe...", "Check Site...", "Save Redirects...",
                                  "Undo Last Change", "Cancel"})
            QVERIFY2(help->text->text().contains(topic), topic);
        QVERIFY(!rig.form->helpWindow());
        QVERIFY(rig.sound.played.empty());
        QCOMPARE(help->backButton->text(), QString("<- &Go back."));
        help->backButton->click();
        QVERIFY(!help->isVisible());
        rig.form->siteHelpItem->trigger();
        QCOMPARE(rig.form->siteHelpWindow(), help);
        QVERIFY(help->isVisible());
    }

    void previewShowsThePlanAndCancelChangesNothing()
    {
        FormRig rig;
        makeSite(rig.work);
        const auto before = snapshot(rig.work, "Web");
        SitePreviewDialog* preview = openPreview(rig, rig.work.path("Web"));
        QVERIFY(preview);

        QCOMPARE(preview->summary->text(),
                 QString("Plan: 6 entries to rename, 2 pages to rewrite, 3 references to change, "
                         "1 clash, 1 broken reference, 1 script to check, 0 failures."));
        QCOMPARE(preview->tabs->count(), 3);
        QCOMPARE(preview->tabs->tabText(0), QString("&Renames (6)"));
        QCOMPARE(preview->tabs->tabText(1), QString("&Pages (2)"));
        QCOMPARE(preview->tabs->tabText(2), QString("Pro&blems (3)"));
        QCOMPARE(preview->tabs->currentIndex(), 0);
        QCOMPARE(preview->shownRows(),
                 (QStringList{"rename\tDocs/Intro.HTML\tdocs/intro.html", "folder\tDocs\tdocs",
                              "rename\tImages/Logo.GIF\timages/logo.gif",
                              "folder\tImages\timages", "rename\tIndex.html\tindex.html",
                              "rename\tjs/App.js\tjs/app.js"}));
        QTest::keyClick(preview, Qt::Key_P, Qt::AltModifier);
        QCOMPARE(preview->tabs->currentIndex(), 1);
        QCOMPARE(preview->shownRows(), (QStringList{"page\tIndex.html\t2 references",
                                                    "page\tDocs/Intro.HTML\t1 reference"}));
        // The plan's order until a header is clicked.
        QHeaderView* header = preview->table->header();
        QTest::mouseClick(header->viewport(), Qt::LeftButton, {},
                          QPoint(header->sectionViewportPosition(1) + 4, header->height() / 2));
        QCOMPARE(preview->shownRows(), (QStringList{"page\tDocs/Intro.HTML\t1 reference",
                                                    "page\tIndex.html\t2 references"}));
        // The count sorts as a number.
        preview->table->sortByColumn(2, Qt::DescendingOrder);
        QCOMPARE(preview->shownRows(), (QStringList{"page\tIndex.html\t2 references",
                                                    "page\tDocs/Intro.HTML\t1 reference"}));
        preview->table->sortByColumn(2, Qt::AscendingOrder);
        QCOMPARE(preview->shownRows(), (QStringList{"page\tDocs/Intro.HTML\t1 reference",
                                                    "page\tIndex.html\t2 references"}));
        preview->table->sortByColumn(-1, Qt::AscendingOrder);
        preview->showTab(PlanTab::Problems);
        QCOMPARE(preview->shownRows(),
                 (QStringList{"clash\tClash.html, clash.html\tone name when lowered: neither "
                              "is renamed",
                              "broken\tMissing.html\t1 reference in Index.html",
                              "script\tjs/App.js\tcheck by hand: Images/Logo.GIF"}));
        QVERIFY(preview->applyButton->isEnabled());

        // The filter looks at the paths only, in any case: "script" is no path here.
        QTest::keyClicks(preview->filter, "script");
        QCOMPARE(preview->shownRows(), QStringList());
        preview->filter->clear();
        preview->showTab(PlanTab::Renames);
        QTest::keyClicks(preview->filter, "INDEX");
        QCOMPARE(preview->shownRows(), QStringList{"rename\tIndex.html\tindex.html"});
        preview->filter->clear();

        // Copy takes the selected rows, by the button and by Ctrl+C in the table.
        QVERIFY(!preview->copyButton->isEnabled());
        preview->table->selectionModel()->select(
            preview->table->model()->index(1, 0),
            QItemSelectionModel::Select | QItemSelectionModel::Rows);
        preview->table->selectionModel()->select(
            preview->table->model()->index(4, 0),
            QItemSelectionModel::Select | QItemSelectionModel::Rows);
        const QString copied = "folder\tDocs\tdocs\nrename\tIndex.html\tindex.html\n";
        QApplication::clipboard()->clear();
        QVERIFY(preview->copyButton->isEnabled());
        preview->copyButton->click();
        QCOMPARE(QApplication::clipboard()->text(), copied);
        QApplication::clipboard()->clear();
        preview->table->setFocus();
        QTest::keyClick(preview->table, Qt::Key_C, Qt::ControlModifier);
        QCOMPARE(QApplication::clipboard()->text(), copied);
        // Enter in the filter box or the table applies nothing.
        QTest::keyClick(preview->filter, Qt::Key_Return);
        QTest::keyClick(preview->table, Qt::Key_Return);
        QVERIFY(preview->isVisible());

        QTest::keyClick(preview, Qt::Key_Escape);
        QVERIFY(waitForEnd(rig));
        QCOMPARE(snapshot(rig.work, "Web"), before);
        QVERIFY(rig.messages.shown.empty());
        QVERIFY(rig.form->text1->toPlainText().startsWith("Cancelled: nothing was changed"));
    }

    // Selecting a page shows each changed reference: its line, the text before and after,
    // the changed letters marked, and the line around it.
    void thePageViewShowsEachChangedReference()
    {
        FormRig rig;
        makeSite(rig.work);
        SitePreviewDialog* preview = openPreview(rig, rig.work.path("Web"));
        QVERIFY(preview);
        preview->showTab(PlanTab::Pages);
        QVERIFY(preview->changesView->isVisibleTo(preview));
        QVERIFY(preview->pageChanges().empty());
        QVERIFY(preview->selectPath("Index.html"));
        QCOMPARE(preview->changesLabel->text(), QString("Index.html: 2 references"));
        QAbstractItemModel* changes = preview->changesView->model();
        QCOMPARE(changes->rowCount(), 2);
        auto cells = [&](int row) {
            QStringList out;
            for (int c = 0; c < 4; ++c)
                out << changes->index(row, c).data().toString();
            return out;
        };
        QCOMPARE(cells(0), (QStringList{"1", "Docs/Intro.HTML#Top", "docs/intro.html#Top",
                                        "<html><body><a href=\"Docs/Intro.HTML#Top\">Intro</a>"}));
        QCOMPARE(cells(1), (QStringList{"2", "Images/Logo.GIF", "images/logo.gif",
                                        "<img src=\"Images/Logo.GIF\"><a href=\"Missing.html\">gone</a>"}));
        auto runs = [&](int row, int column) {
            return changes->index(row, column).data(kMarkedRunsRole).value<QList<int>>();
        };
        QCOMPARE(runs(0, 1), (QList<int>{0, 1, 5, 1, 11, 4}));
        QCOMPARE(runs(0, 2), (QList<int>{0, 1, 5, 1, 11, 4}));
        QCOMPARE(runs(1, 3), (QList<int>{10, 1, 17, 1, 22, 3}));  // in its line
        // Other tabs have no page to show.
        preview->showTab(PlanTab::Renames);
        QVERIFY(!preview->changesView->isVisibleTo(preview));
        preview->reject();
        QVERIFY(waitForEnd(rig));
    }

    // A page with hundreds of references: every one listed with its line; a target named
    // by many references in several pages is one row of the problems.
    void aLargePageAndAManyTimesBrokenTarget()
    {
        FormRig rig;
        std::string page, other;
        for (int i = 0; i < 400; ++i)
            page += "<p><a href=\"Docs/Page.HTML\">x</a> <a href=\"gone/NOWHERE.html\">y</a>\n";
        for (int i = 0; i < 30; ++i)
            other += "<a href=\"../Gone/Nowhere.html\">z</a>\n";
        rig.work.createFile("Web/Index.html", page);
        rig.work.createFile("Web/Docs/Page.HTML", other);
        SitePreviewDialog* preview = openPreview(rig, rig.work.path("Web"));
        QVERIFY(preview);
        preview->showTab(PlanTab::Problems);
        QCOMPARE(preview->shownRows(),
                 QStringList{"broken\tgone/NOWHERE.html\t430 references in 2 pages, first in "
                             "Index.html"});
        preview->showTab(PlanTab::Pages);
        QVERIFY(preview->selectPath("Index.html"));
        const std::vector<ReferenceLine>& changes = preview->pageChanges();
        QCOMPARE(changes.size(), std::size_t(400));
        QCOMPARE(changes.back().line, std::size_t(400));
        QCOMPARE(changes.back().before, QString("Docs/Page.HTML"));
        QCOMPARE(preview->changesView->model()->rowCount(), 400);
        preview->changesView->scrollToBottom();
        preview->reject();
        QVERIFY(waitForEnd(rig));
    }

    // Check Site lists each reference spelt otherwise than its entry and each that names
    // nothing, and changes nothing.
    void checkSiteListsTheFindings()
    {
        FormRig rig;
        makeSite(rig.work);
        rig.work.createFile("Web/About.html",
                            "<p>\n<a href=\"index.HTML\">home</a> <img src=\"images/logo.gif\">\n"
                            "<a href=\"Gone.html\">gone</a>\n");
        const auto before = snapshot(rig.work, "Web");
        rig.openFolder(rig.work.path("Web"));
        rig.form->show();
        QCOMPARE(rig.form->checkSiteItem->text(), QString("&Check Site..."));
        rig.form->checkSiteItem->trigger();
        QVERIFY(QTest::qWaitFor([&] { return rig.form->siteCommands().checkDialog() != nullptr; }));
        SiteCheckDialog* check = rig.form->siteCommands().checkDialog();
        QCOMPARE(QApplication::activeModalWidget(), check);
        QCOMPARE(check->summary->text(),
                 QString("Checked 5 pages and 7 references: 2 name their entry in another "
                         "spelling, 2 name nothing. Nothing was changed."));
        QCOMPARE(check->shownRows(),
                 (QStringList{"spelling\tAbout.html\t2\tindex.HTML\tIndex.html",
                              "spelling\tAbout.html\t2\timages/logo.gif\tImages/Logo.GIF",
                              "broken\tAbout.html\t3\tGone.html\tnames nothing (Gone.html)",
                              "broken\tIndex.html\t2\tMissing.html\tnames nothing (Missing.html)"}));
        QCOMPARE(check->table->model()->index(0, 3).data(kMarkedRunsRole).value<QList<int>>(),
                 (QList<int>{0, 1, 6, 4}));
        QTest::keyClicks(check->filter, "INDEX");
        QCOMPARE(check->shownRows(),
                 QStringList{"broken\tIndex.html\t2\tMissing.html\tnames nothing (Missing.html)"});
        QCOMPARE(rig.form->text1->toPlainText(), check->summary->text());
        QTest::keyClick(check, Qt::Key_Escape);
        QVERIFY(waitForEnd(rig));
        QCOMPARE(snapshot(rig.work, "Web"), before);
        QVERIFY(rig.messages.shown.empty());
    }

    // Save Redirects in the preview writes the file the command line writes for the same
    // plan; the chooser starts outside the site, and a file that exists is refused.
    void saveRedirectsWritesTheCommandLinesFile_data()
    {
        QTest::addColumn<int>("format");
        QTest::addColumn<QString>("name");
        QTest::newRow("apache") << 0 << "apache";
        QTest::newRow("nginx") << 1 << "nginx";
        QTest::newRow("netlify") << 2 << "netlify";
    }
    void saveRedirectsWritesTheCommandLinesFile()
    {
        QFETCH(int, format);
        QFETCH(QString, name);
        FormRig rig;
        makeSite(rig.work);
        const auto before = snapshot(rig.work, "Web");
        SitePreviewDialog* preview = openPreview(rig, rig.work.path("Web"));
        QVERIFY(preview);
        QVERIFY(preview->redirectsButton->isEnabled());
        preview->redirectsButton->click();
        SiteRedirectsDialog* dialog = rig.form->siteCommands().redirectsDialog();
        QVERIFY(dialog);
        QCOMPARE(QApplication::activeModalWidget(), dialog);
        QCOMPARE(dialog->startFolder().toStdString(), rig.work.path());
        QVERIFY(dialog->file->text().startsWith(QString::fromStdString(rig.work.path() + "/")));
        QVERIFY(!dialog->file->text().startsWith(QString::fromStdString(rig.work.path("Web/"))));

        dialog->format->setCurrentIndex(format);
        dialog->baseUrl->setText("/old site");
        // A file that exists: never replaced.
        rig.work.createFile("taken", "mine");
        dialog->file->setText(QString::fromStdString(rig.work.path("taken")));
        dialog->saveButton->click();
        QVERIFY(dialog->problem->text().contains("exists already"));
        QCOMPARE(rig.work.read("taken"), std::string("mine"));

        const std::string written = rig.work.path("window." + name.toStdString());
        dialog->file->setText(QString::fromStdString(written));
        dialog->saveButton->click();
        QVERIFY2(!dialog->isVisible(), qPrintable(dialog->problem->text()));
        QTRY_VERIFY(!rig.form->siteCommands().redirectsDialog());
        QCOMPARE(QApplication::activeModalWidget(), preview);
        QVERIFY(rig.form->text1->toPlainText().contains(
            QString::fromStdString("Wrote 6 redirects to " + written + ".")));
        QTest::keyClick(preview, Qt::Key_Escape);
        QVERIFY(waitForEnd(rig));
        QCOMPARE(snapshot(rig.work, "Web"), before);

        const std::string fromCommandLine = rig.work.path("cli." + name.toStdString());
        QProcess cli;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        for (const char* variable : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
            environment.remove(variable);
        cli.setProcessEnvironment(environment);
        cli.start(qEnvironmentVariable("NIMBREL_BIN"),
                  {"--site", "--dry-run", "--yes",
                   "--redirects=" + name + ":" + QString::fromStdString(fromCommandLine),
                   "--base-url=/old site", QString::fromStdString(rig.work.path("Web"))});
        QVERIFY(cli.waitForFinished(20000));
        QVERIFY2(QFileInfo::exists(QString::fromStdString(fromCommandLine)),
                 cli.readAllStandardError().constData());
        QCOMPARE(rig.work.read("window." + name.toStdString()), rig.work.read("cli." + name.toStdString()));
        QVERIFY(!rig.work.read("cli." + name.toStdString()).empty());
    }

    // Save Redirects says where it wrote the file and how many rules it holds, and keeps the
    // format and the site's address chosen in the preview for the summary and the next run.
    void saveRedirectsConfirmsAndRemembersTheChoice()
    {
        FormRig rig;
        makeSite(rig.work);
        SitePreviewDialog* preview = openPreview(rig, rig.work.path("Web"));
        QVERIFY(preview);
        preview->redirectsButton->click();
        SiteRedirectsDialog* dialog = rig.form->siteCommands().redirectsDialog();
        QVERIFY(dialog);
        dialog->format->setCurrentIndex(2);
        dialog->baseUrl->setText("/old site/");
        const std::string written = rig.work.path("old.redirects");
        dialog->file->setText(QString::fromStdString(written));
        dialog->saveButton->click();
        QTRY_VERIFY(!rig.form->siteCommands().redirectsDialog());
        // Netlify: a rule for each of the four files, two for each of the two folders.
        QCOMPARE(rig.messages.shown.size(), std::size_t(1));
        QCOMPARE(rig.messages.shown[0].text,
                 "Wrote 6 redirects to " + written + ". The file holds 8 rules.");
        QCOMPARE(rig.messages.shown[0].title, std::optional<std::string>("Save Redirects"));

        QCOMPARE(QApplication::activeModalWidget(), preview);
        preview->applyButton->click();
        QVERIFY(QTest::qWaitFor([&] { return rig.form->siteCommands().summaryDialog() != nullptr; }));
        rig.form->siteCommands().summaryDialog()->redirectsButton->click();
        dialog = rig.form->siteCommands().redirectsDialog();
        QVERIFY(dialog);
        QCOMPARE(dialog->format->currentIndex(), 2);
        QCOMPARE(dialog->baseUrl->text(), QString("/old site/"));
        dialog->cancelButton->click();
        closeSummary(rig);
        QVERIFY(waitForEnd(rig));

        FormRig next;
        makeSite(next.work);
        preview = openPreview(next, next.work.path("Web"));
        QVERIFY(preview);
        preview->redirectsButton->click();
        dialog = next.form->siteCommands().redirectsDialog();
        QVERIFY(dialog);
        QCOMPARE(dialog->format->currentIndex(), 2);
        QCOMPARE(dialog->baseUrl->text(), QString("/old site/"));
        dialog->cancelButton->click();
        QTest::keyClick(preview, Qt::Key_Escape);
        QVERIFY(waitForEnd(next));
    }

    // The lists show the folder they showed under its name of now, after a run renamed it
    // and after the undo gave its old name back.
    void theListsFollowTheirFolderThroughARunAndItsUndo()
    {
        FormRig rig;
        makeSite(rig.work);
        SitePreviewDialog* preview = openPreview(rig, rig.work.path("Web"));
        QVERIFY(preview);
        rig.openFolder(rig.work.path("Web/Docs"));
        QCOMPARE(shown(rig.form->FileFlb), QStringList{"Intro.HTML"});
        QTest::keyClick(preview->applyButton, Qt::Key_A, Qt::AltModifier);
        QVERIFY(QTest::qWaitFor([&] { return rig.form->siteCommands().summaryDialog() != nullptr; }));
        QCOMPARE(rig.form->lists().filePath(), rig.work.path("Web/docs"));
        QCOMPARE(shown(rig.form->FileFlb), QStringList{"intro.html"});
        closeSummary(rig, true);
        QVERIFY(QTest::qWaitFor([&] { return !rig.messages.shown.empty() &&
                                             !rig.form->siteCommands().busy(); }, 20000));
        QCOMPARE(rig.form->lists().filePath(), rig.work.path("Web/Docs"));
        QCOMPARE(shown(rig.form->FileFlb), QStringList{"Intro.HTML"});
    }

    // Counts are written the locale's way in every window: the preview as Check Site.
    void numbersTheLocalesWayEverywhere()
    {
        const QLocale saved;
        QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
        FormRig rig;
        std::string page = "<a href=\"Docs/Intro.HTML\">i</a>";
        for (int k = 0; k < 1234; ++k)
            page += "<a href=\"Gone.html\">g</a>";
        rig.work.createFile("Web/Index.html", page);
        rig.work.createFile("Web/Docs/Intro.HTML", "intro");
        SitePreviewDialog* preview = openPreview(rig, rig.work.path("Web"));
        QVERIFY(preview);
        QVERIFY2(preview->summary->text().contains("1.234 broken references"),
                 qPrintable(preview->summary->text()));
        QTest::keyClick(preview, Qt::Key_Escape);
        QVERIFY(waitForEnd(rig));
        rig.form->checkSiteItem->trigger();
        QVERIFY(QTest::qWaitFor([&] { return rig.form->siteCommands().checkDialog() != nullptr; }));
        SiteCheckDialog* check = rig.form->siteCommands().checkDialog();
        QVERIFY2(check->summary->text().contains("1.234 name nothing"),
                 qPrintable(check->summary->text()));
        QTest::keyClick(check, Qt::Key_Escape);
        QVERIFY(waitForEnd(rig));
        QLocale::setDefault(saved);
    }

    void applyChangesTheTreeAndThePages()
    {
        FormRig rig;
        makeSite(rig.work);
        SitePreviewDialog* preview = openPreview(rig, rig.work.path("Web"));
        QVERIFY(preview);
        QTest::keyClick(preview->applyButton, Qt::Key_A, Qt::AltModifier);
        // The summary offers the redirects too; after the run a file inside the site is
        // written as a change of its own, with a word on undo.
        QVERIFY(QTest::qWaitFor([&] { return rig.form->siteCommands().summaryDialog() != nullptr; }));
        rig.form->siteCommands().summaryDialog()->redirectsButton->click();
        SiteRedirectsDialog* redirects = rig.form->siteCommands().redirectsDialog();
        QVERIFY(redirects);
        redirects->file->setText(QString::fromStdString(rig.work.path("Web/_redirects")));
        redirects->format->setCurrentIndex(2);
        redirects->saveButton->click();
        QVERIFY2(!redirects->isVisible(), qPrintable(redirects->problem->text()));
        QVERIFY(rig.work.read("Web/_redirects").find("/Docs/Intro.HTML /docs/intro.html 301") !=
                std::string::npos);
        QVERIFY(rig.form->text1->toPlainText().endsWith(
            "Undo Last Change removes it, unless it was changed since."));
        ::unlink(rig.work.path("Web/_redirects").c_str());
        const std::string box = closeSummary(rig);
        QVERIFY(waitForEnd(rig));

        QCOMPARE(rig.work.names("Web"), (std::vector<std::string>{
                                            "Clash.html", "clash.html", "docs", "images",
                                            "index.html", "js"}));
        QCOMPARE(rig.work.read("Web/index.html"),
                 std::string("<html><body><a href=\"docs/intro.html#Top\">Intro</a>\n"
                             "<img src=\"images/logo.gif\"><a href=\"Missing.html\">gone</a>\n"
                             "<a href=\"https://Example.COM/Page.HTML\">out</a></body></html>\n"));
        QCOMPARE(rig.work.read("Web/docs/intro.html"),
                 std::string("<p>Back to <a href=\"../index.html\">home</a></p>\n"));
        // A summary in the preview's counts with each problem; text1 the same lines. The one
        // box said where the redirects went.
        QCOMPARE(rig.messages.shown.size(), std::size_t(1));
        QVERIFY(rig.messages.shown[0].text.rfind("Wrote 6 redirects to ", 0) == 0);
        const std::string summary =
            "6 entries renamed, 2 pages rewritten, 3 references changed, 1 clash, 1 broken "
            "reference, 1 script to check, 0 failures.";
        QCOMPARE(box, summary + "\nclash   Clash.html, clash.html: neither is renamed");
        QCOMPARE(rig.form->text1->toPlainText().toStdString(),
                 summary + "\nclash   Clash.html, clash.html: neither is renamed\nWrote 6 "
                           "redirects to " + rig.work.path("Web/_redirects") +
                     ". The file holds 8 rules. It lies inside the site and is recorded as a "
                     "change of its own: Undo "
                     "Last Change removes it, unless it was changed since.");
        QVERIFY(shown(rig.form->FileFlb).contains("index.html"));
        QVERIFY(shown(rig.form->TreeDir).contains("docs"));
    }

    // A page that cannot be read (here one written in UTF-16) comes first in the preview's
    // problems, and Apply names it in its question: No changes nothing, Yes changes the rest.
    void anUnreadPageIsNamedBeforeApplying_data()
    {
        QTest::addColumn<int>("answer");
        QTest::newRow("no") << int(kAnswerNo);
        QTest::newRow("yes") << int(kAnswerYes);
    }

    void anUnreadPageIsNamedBeforeApplying()
    {
        QFETCH(int, answer);
        FormRig rig;
        rig.work.createFile("Web/Target.HTML", "target");
        rig.work.createFile("Web/Index.HTML", "<a href=\"Target.HTML\">");
        rig.work.createFile("Web/Other.HTML", std::string("\xFF\xFE<\0a\0>\0", 8));
        const auto before = snapshot(rig.work, "Web");
        SitePreviewDialog* preview = openPreview(rig, rig.work.path("Web"));
        QVERIFY(preview);
        preview->showTab(PlanTab::Problems);
        QVERIFY(!preview->shownRows().isEmpty());
        QCOMPARE(preview->shownRows().first(),
                 QString("unread\tOther.HTML\twritten in UTF-16, which site mode cannot read "
                         "(what it links is unknown)"));
        rig.messages.answers = {answer};
        preview->applyButton->click();
        if (answer == kAnswerYes)
            closeSummary(rig);
        QVERIFY(waitForEnd(rig));
        QCOMPARE(rig.messages.shown.size(), std::size_t(1));
        QCOMPARE(rig.messages.shown[0].text,
                 std::string("This page or folder could not be read:\n    Other.HTML\n\nWhat "
                             "they link is unknown: if the rest of the site is changed, they may "
                             "then link old names.\n\nChange the rest of the site anyway?"));
        if (answer == kAnswerNo) {
            QCOMPARE(snapshot(rig.work, "Web"), before);
        } else {
            QCOMPARE(rig.work.names("Web"),
                     (std::vector<std::string>{"index.html", "other.html", "target.html"}));
            QCOMPARE(rig.work.read("Web/index.html"), std::string("<a href=\"target.html\">"));
        }
    }

    void aFailureIsReportedWithItsReason()
    {
        FormRig rig;
        makeSite(rig.work);
        SitePreviewDialog* preview = openPreview(rig, rig.work.path("Web"));
        QVERIFY(preview);
        // The page changes after the plan read it: it is left alone and reported.
        rig.work.createFile("Web/Docs/Intro.HTML", "<p>Edited since, <a href=\"../Index.html\">home</a></p>\n");
        preview->applyButton->click();
        const std::string box = closeSummary(rig);
        QVERIFY(waitForEnd(rig));
        QVERIFY(rig.messages.shown.empty());
        QVERIFY2(box.find("1 failure.") != std::string::npos, box.c_str());
        QVERIFY2(box.find("\nproblem Docs/Intro.HTML: ") != std::string::npos, box.c_str());
        QCOMPARE(rig.work.read("Web/docs/intro.html"),
                 std::string("<p>Edited since, <a href=\"../Index.html\">home</a></p>\n"));
    }

    // A job that reports on every page is heard of a few times a second, not on every
    // page; its last report arrives before its end, and one made just before it waits is
    // not lost.
    void workerProgressIsPaced()
    {
        SiteWorker worker;
        std::vector<qulonglong> heard;
        QObject::connect(&worker, &SiteWorker::progressed,
                         [&](qulonglong done, qulonglong, const QString&) { heard.push_back(done); });
        QSignalSpy finished(&worker, &SiteWorker::finished);
        constexpr std::size_t kReports = 200000;
        std::atomic<bool> reported{false};
        std::promise<void> go;
        std::shared_future<void> going = go.get_future().share();
        QElapsedTimer took;
        took.start();
        QVERIFY(worker.start([&, going](SiteJob& job) {
            for (std::size_t k = 1; k <= kReports; ++k)
                job.report(k, kReports, "Reading pages");
            job.report(kReports / 2, kReports, "Reading pages");  // then waits
            reported = true;
            going.wait();
            job.report(kReports, kReports, "Reading pages");
        }));
        QTRY_VERIFY(reported);
        QTRY_COMPARE(heard.empty() ? 0 : heard.back(), qulonglong(kReports / 2));
        QVERIFY(finished.isEmpty());
        go.set_value();
        QVERIFY(finished.wait(5000));
        QCOMPARE(heard.back(), qulonglong(kReports));
        // One at the start, then one each pause at most.
        QVERIFY2(static_cast<qint64>(heard.size()) <=
                     2 + took.elapsed() / SiteWorker::kProgressEvery,
                 qPrintable(QString::number(heard.size())));
    }

    void cancelWhilePlanning()
    {
        FormRig rig;
        makeSite(rig.work);
        const auto before = snapshot(rig.work, "Web");
        Gate gate;
        gate.install(rig.form->siteCommands().worker(), 1);
        rig.openFolder(rig.work.path("Web"));
        rig.form->show();
        rig.form->siteItems[0]->trigger();

        QTRY_VERIFY(gate.holding);
        SiteProgressDialog* progress = rig.form->siteCommands().progressDialog();
        QVERIFY(progress);
        QCOMPARE(QApplication::activeModalWidget(), progress);
        QTest::keyClick(progress, Qt::Key_Escape);
        QVERIFY(!progress->cancelButton->isEnabled());
        gate.open.set_value();
        QVERIFY(waitForEnd(rig));

        QVERIFY(!rig.form->siteCommands().previewDialog());
        QCOMPARE(snapshot(rig.work, "Web"), before);
        QVERIFY(rig.messages.shown.empty());
        QVERIFY(rig.form->text1->toPlainText().startsWith("Planning stopped: nothing was changed"));
    }

    void cancelWhileApplyingUndoesWhatWasDone()
    {
        FormRig rig;
        makeSite(rig.work);
        const auto before = snapshot(rig.work, "Web");
        SitePreviewDialog* preview = openPreview(rig, rig.work.path("Web"));
        QVERIFY(preview);
        // Held before its fifth change: the pages and a rename are done by then.
        Gate gate;
        gate.install(rig.form->siteCommands().worker(), 5);
        preview->applyButton->click();

        QTRY_VERIFY(gate.holding);
        QVERIFY(snapshot(rig.work, "Web") != before);
        SiteProgressDialog* progress = rig.form->siteCommands().progressDialog();
        QVERIFY(progress);
        progress->cancelButton->click();
        gate.open.set_value();
        QVERIFY(waitForEnd(rig));

        QCOMPARE(snapshot(rig.work, "Web"), before);
        QCOMPARE(rig.messages.shown.size(), std::size_t(1));
        QVERIFY2(rig.messages.shown[0].text.rfind("Cancelled. What had been done is undone: ", 0) == 0,
                 rig.messages.shown[0].text.c_str());
        // Nothing is left to undo from that run.
        rig.form->siteItems[1]->trigger();
        QCOMPARE(rig.messages.shown.size(), std::size_t(2));
        QCOMPARE(rig.messages.shown[1].text, "Nothing to undo in " + rig.work.path("Web") +
                                                 ": Nimbrel has made no change there that "
                                                 "is not undone yet.");
    }

    // A job held for good (standing for a read that never returns): Cancel ends the
    // command all the same, the window closes, and the job, let go later, touches nothing
    // of the window and still undoes what an apply had done.
    void aJobThatNeverAnswersIsLetGo_data()
    {
        QTest::addColumn<bool>("applying");
        QTest::newRow("planning") << false;
        QTest::newRow("applying") << true;
    }
    void aJobThatNeverAnswersIsLetGo()
    {
        QFETCH(bool, applying);
        Gate gate;
        auto rig = std::make_unique<FormRig>();
        makeSite(rig->work);
        const auto before = snapshot(rig->work, "Web");
        rig->openFolder(rig->work.path("Web"));
        rig->form->show();
        if (applying) {
            rig->form->siteItems[0]->trigger();
            SitePreviewDialog* preview = waitForPreview(*rig);
            QVERIFY(preview);
            gate.install(rig->form->siteCommands().worker(), 5);
            preview->applyButton->click();
        } else {
            gate.install(rig->form->siteCommands().worker(), 1);
            rig->form->siteItems[0]->trigger();
        }
        QTRY_VERIFY(gate.holding);
        SiteProgressDialog* progress = rig->form->siteCommands().progressDialog();
        QVERIFY(progress);
        progress->cancelButton->click();
        QVERIFY(waitForEnd(*rig));
        QVERIFY(!rig->form->siteCommands().progressDialog());
        QVERIFY(!rig->form->siteCommands().previewDialog());
        if (applying) {
            QCOMPARE(rig->messages.shown.size(), std::size_t(1));
            QVERIFY2(rig->messages.shown[0].text.rfind("Stopped. The run has not ended yet", 0) == 0,
                     rig->messages.shown[0].text.c_str());
        } else {
            QVERIFY(rig->messages.shown.empty());
            QVERIFY(rig->form->text1->toPlainText().startsWith("Planning stopped: nothing was changed"));
        }
        rig->form->close();
        QCOMPARE(rig->ended, 1);
        QCOMPARE(SiteWorker::threadsRunning(), 1);

        if (applying) {
            // Let go, the run ends by itself, and its stop undoes it.
            gate.open.set_value();
            QVERIFY(waitForThreads());
            QCOMPARE(snapshot(rig->work, "Web"), before);
        } else {
            rig.reset();
            gate.open.set_value();
            QVERIFY(waitForThreads());
        }
    }

    // A named pipe called like a page: whatever the reading does with it, stopping ends
    // the command at once and the window closes.
    void aPipeNamedLikeAPageStopsNothing()
    {
        FormRig rig;
        makeSite(rig.work);
        const std::string fifo = rig.work.path("Web/Feed.html");
        QCOMPARE(::mkfifo(fifo.c_str(), 0644), 0);
        rig.openFolder(rig.work.path("Web"));
        rig.form->show();
        rig.form->siteItems[0]->trigger();
        QTRY_VERIFY(QApplication::activeModalWidget() != nullptr);
        // The reading never opens the pipe, so it may end before the key arrives: Escape
        // then closes the preview that follows instead, and the command ends all the same.
        QVERIFY(QTest::qWaitFor([&] {
            if (QWidget* modal = QApplication::activeModalWidget())
                QTest::keyClick(modal, Qt::Key_Escape);
            return !rig.form->siteCommands().busy();
        }, 20000));
        // A preview closed by the key is deleted once the event loop runs again.
        QTRY_VERIFY(!rig.form->siteCommands().progressDialog());
        QTRY_VERIFY(!rig.form->siteCommands().previewDialog());
        rig.form->close();
        QCOMPARE(rig.ended, 1);
        // A reader still waiting on the pipe gets its end of file.
        QVERIFY(QTest::qWaitFor([&] {
            const int fd = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
            if (fd >= 0)
                ::close(fd);
            return SiteWorker::threadsRunning() == 0;
        }, 20000));
    }

    // Closing the progress window or the main window during a job asks first; No goes on,
    // Yes stops the job (an apply is undone) and the main window then closes.
    void closingDuringAJobAsks_data()
    {
        QTest::addColumn<bool>("mainWindow");
        QTest::addColumn<int>("answer");
        QTest::newRow("progress window, No") << false << kAnswerNo;
        QTest::newRow("progress window, Yes") << false << kAnswerYes;
        QTest::newRow("main window, No") << true << kAnswerNo;
        QTest::newRow("main window, Yes") << true << kAnswerYes;
    }
    void closingDuringAJobAsks()
    {
        QFETCH(bool, mainWindow);
        QFETCH(int, answer);
        FormRig rig;
        makeSite(rig.work);
        const auto before = snapshot(rig.work, "Web");
        SitePreviewDialog* preview = openPreview(rig, rig.work.path("Web"));
        QVERIFY(preview);
        Gate gate;
        gate.install(rig.form->siteCommands().worker(), 5);
        preview->applyButton->click();
        QTRY_VERIFY(gate.holding);
        SiteProgressDialog* progress = rig.form->siteCommands().progressDialog();
        QVERIFY(progress);

        rig.messages.answers = {answer};
        if (mainWindow)
            rig.form->close();
        else
            progress->close();
        QCOMPARE(rig.messages.shown.size(), std::size_t(1));
        QCOMPARE(rig.messages.shown[0].buttons, Buttons::YesNo);
        QCOMPARE(rig.messages.shown[0].text,
                 "Stop changing the site in " + rig.work.path("Web") +
                     "? What has been changed so far is undone.");
        QCOMPARE(rig.ended, 0);
        QCOMPARE(progress->cancelPressed(), answer == kAnswerYes);
        gate.open.set_value();
        if (answer == kAnswerNo)
            QVERIFY(closeSummary(rig).find(" entries renamed") != std::string::npos);
        QVERIFY(waitForEnd(rig));
        if (answer == kAnswerYes) {
            QCOMPARE(snapshot(rig.work, "Web"), before);
            QVERIFY2(rig.messages.shown[1].text.rfind("Cancelled. What had been done is undone", 0) == 0,
                     rig.messages.shown[1].text.c_str());
        } else {
            QVERIFY(snapshot(rig.work, "Web") != before);
        }
        QTRY_COMPARE(rig.ended, mainWindow && answer == kAnswerYes ? 1 : 0);
    }

    // Undo from the menu after the run, or by the summary's Undo button: the same question,
    // then the tree as it was.
    void undoAfterASiteRun_data()
    {
        QTest::addColumn<bool>("fromSummary");
        QTest::addColumn<int>("answer");
        QTest::newRow("menu, Yes") << false << kAnswerYes;
        QTest::newRow("menu, No") << false << kAnswerNo;
        QTest::newRow("summary's Undo, Yes") << true << kAnswerYes;
    }
    void undoAfterASiteRun()
    {
        QFETCH(bool, fromSummary);
        QFETCH(int, answer);
        FormRig rig;
        makeSite(rig.work);
        const auto before = snapshot(rig.work, "Web");
        SitePreviewDialog* preview = openPreview(rig, rig.work.path("Web"));
        QVERIFY(preview);
        preview->applyButton->click();
        QVERIFY(QTest::qWaitFor([&] { return rig.form->siteCommands().summaryDialog() != nullptr; }));
        QVERIFY(rig.form->siteCommands().summaryDialog()->undoButton->isVisible());
        const auto after = snapshot(rig.work, "Web");

        rig.messages.answers = {answer};
        closeSummary(rig, fromSummary);
        if (!fromSummary) {
            QVERIFY(waitForEnd(rig));
            rig.form->siteItems[1]->trigger();
        }
        QVERIFY(rig.messages.shown.size() >= 1);
        const auto& question = rig.messages.shown[0];
        QCOMPARE(question.buttons, Buttons::YesNo);
        QVERIFY2(question.text.rfind("Undo the last change Nimbrel made in " +
                                         rig.work.path("Web") + "?\n\n\"" + site::kSiteCommand +
                                         "\" of ", 0) == 0,
                 question.text.c_str());
        QVERIFY2(question.text.find(": 6 entries renamed, 2 pages rewritten.") !=
                     std::string::npos,
                 question.text.c_str());
        QVERIFY(waitForEnd(rig));
        if (answer == kAnswerNo) {
            QCOMPARE(rig.messages.shown.size(), std::size_t(1));
            QCOMPARE(snapshot(rig.work, "Web"), after);
            return;
        }
        QCOMPARE(snapshot(rig.work, "Web"), before);
        QCOMPARE(rig.messages.shown.size(), std::size_t(2));
        QVERIFY2(rig.messages.shown[1].text.find(
                     ": 6 entries renamed back, 2 pages restored, 0 failures.") !=
                     std::string::npos,
                 rig.messages.shown[1].text.c_str());
        QCOMPARE(rig.form->text1->toPlainText().toStdString(), rig.messages.shown[1].text);
        QVERIFY(shown(rig.form->FileFlb).contains("Index.html"));
    }

    void undoAfterTheCurrentFolderPass()
    {
        FormRig rig;
        rig.work.createFile("Web/Index.Html", "home");
        rig.work.createFile("Web/README.TXT", "read me");
        rig.openFolder(rig.work.path("Web"));
        rig.form->show();
        rig.messages.answers = {kAnswerYes};
        rig.form->menuItems[0]->trigger();  // "Change ALL To Lower case"
        QCOMPARE(rig.work.names("Web"), (std::vector<std::string>{"index.html", "readme.txt"}));

        rig.form->siteItems[1]->trigger();
        QCOMPARE(rig.messages.shown.size(), std::size_t(2));
        QVERIFY2(rig.messages.shown[1].text.find(": 2 entries renamed.") != std::string::npos,
                 rig.messages.shown[1].text.c_str());
        QVERIFY(waitForEnd(rig));
        QCOMPARE(rig.work.names("Web"), (std::vector<std::string>{"Index.Html", "README.TXT"}));
        QCOMPARE(rig.work.read("Web/Index.Html"), std::string("home"));
        QCOMPARE(shown(rig.form->FileFlb), (QStringList{"Index.Html", "README.TXT"}));
    }

    void nothingToUndo()
    {
        FormRig rig;
        rig.work.createFile("Web/Index.Html");
        rig.openFolder(rig.work.path("Web"));
        rig.form->siteItems[1]->trigger();
        QCOMPARE(rig.messages.texts(),
                 std::vector<std::string>{"Nothing to undo in " + rig.work.path("Web") +
                                          ": Nimbrel has made no change there that is not "
                                          "undone yet."});
        QVERIFY(!rig.form->siteCommands().busy());
    }

    // Both faces judge a folder alike: the window refuses what the command line refuses,
    // with the same message in a box, for Make Site Case Safe and Check Site, and nothing
    // changes; the desktop's own mounts (a share in $XDG_RUNTIME_DIR/gvfs, its root, a link
    // to it) are sites like any other.
    void bothFacesGuardTheSameFolders_data()
    {
        QTest::addColumn<QString>("folder");
        QTest::addColumn<bool>("refused");
        QTest::addColumn<QString>("reason");
        QTest::newRow("home") << "home" << true << "it is your home folder";
        QTest::newRow("above home") << "above home" << true << "it holds your home folder";
        QTest::newRow("/usr") << "/usr" << true << "it is one of the system's folders";
        QTest::newRow("/") << "/" << true << "is the root of a drive";
        QTest::newRow("a drive's root") << "drive" << true << "is the root of a drive";
        QTest::newRow("the network drives' folder")
            << "gvfs" << true << "it holds your network drives";
        QTest::newRow("a share's root") << "share" << false << "";
        QTest::newRow("a site on a share") << "share/site" << false << "";
        QTest::newRow("a link to a share") << "link" << false << "";
    }
    void bothFacesGuardTheSameFolders()
    {
        QFETCH(QString, folder);
        QFETCH(bool, refused);
        QFETCH(QString, reason);
        FormRig rig;
        makeSite(rig.work);
        rig.work.createFile("home/Web/Index.HTML", "<a href=\"INDEX.HTML\">");
        const std::string home = rig.work.path("home/Web");
        const std::string share = rig.work.path("run/gvfs/sftp:host=example.org,user=web");
        rig.work.createFile("run/gvfs/sftp:host=example.org,user=web/Index.HTML",
                            "<a href=\"Site/Page.HTML\">");
        rig.work.createFile("run/gvfs/sftp:host=example.org,user=web/Site/Page.HTML",
                            "<a href=\"PAGE.HTML\">");
        QCOMPARE(::symlink(share.c_str(), rig.work.path("Link").c_str()), 0);
        const std::map<QString, std::string> folders = {
            {"home", home},
            {"above home", rig.work.path("home")},
            {"/usr", "/usr"},
            {"/", "/"},
            {"gvfs", rig.work.path("run/gvfs")},
            {"share", share},
            {"share/site", share + "/Site"},
            {"link", rig.work.path("Link")},
        };
        std::unique_ptr<TmpfsMount> drive;
        std::string path;
        if (folder == "drive") {
            drive = std::make_unique<TmpfsMount>(rig.work.path());
            if (!drive->mounted())
                QSKIP("no file system could be mounted here (it takes root)");
            makeSite(drive->dir);
            path = drive->dir.path();
        } else {
            path = folders.at(folder);
        }
        const QByteArray savedHome = qgetenv("HOME"), savedRuntime = qgetenv("XDG_RUNTIME_DIR");
        qputenv("HOME", QByteArray::fromStdString(home));
        qputenv("XDG_RUNTIME_DIR", QByteArray::fromStdString(rig.work.path("run")));
        const auto restore = qScopeGuard([&] {
            qputenv("HOME", savedHome);
            qputenv("XDG_RUNTIME_DIR", savedRuntime);
        });
        const auto before = snapshot(rig.work, ".");

        // The command line, without --yes: it would ask first, so nothing can change.
        QProcess cli;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        for (const char* variable : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
            environment.remove(variable);
        cli.setProcessEnvironment(environment);
        QStringList args{"--site", QString::fromStdString(path)};
        if (!refused)
            args.insert(1, "--dry-run");
        cli.start(qEnvironmentVariable("NIMBREL_BIN"), args);
        QVERIFY(cli.waitForFinished(20000));
        const std::string err = cli.readAllStandardError().toStdString();
        QVERIFY2(cli.exitCode() == (refused ? 1 : 0), err.c_str());

        rig.openFolder(path);
        rig.form->show();
        for (QAction* item : {rig.form->siteItems[0], rig.form->checkSiteItem}) {
            rig.messages.shown.clear();
            item->trigger();
            if (refused) {
                QVERIFY(waitForEnd(rig));
                QCOMPARE(rig.messages.texts().size(), std::size_t(1));
                const std::string box = rig.messages.texts()[0];
                QVERIFY2(box.find(reason.toStdString()) != std::string::npos, box.c_str());
                QCOMPARE(err, "nimbrel: " + box + "\n");
                QVERIFY(!rig.form->siteCommands().previewDialog());
                QTRY_VERIFY(!rig.form->siteCommands().progressDialog());
                continue;
            }
            QVERIFY2(QTest::qWaitFor([&] {
                         return rig.form->siteCommands().previewDialog() ||
                                rig.form->siteCommands().checkDialog() ||
                                !rig.form->siteCommands().busy();
                     }),
                     "no end");
            QVERIFY2(rig.messages.shown.empty(),
                     rig.messages.shown.empty() ? "" : rig.messages.shown[0].text.c_str());
            QWidget* shownDialog = rig.form->siteCommands().previewDialog();
            if (!shownDialog)
                shownDialog = rig.form->siteCommands().checkDialog();
            QVERIFY(shownDialog);
            QTest::keyClick(shownDialog, Qt::Key_Escape);
            QVERIFY(waitForEnd(rig));
        }
        QCOMPARE(snapshot(rig.work, "."), before);
    }

    // The folder's lock is taken before the site is read and held while the preview is
    // open: a pass there, or a run of another program, is refused; Cancel lets it go.
    void theLockIsHeldFromPreviewToApply()
    {
        FormRig rig;
        makeSite(rig.work);
        const auto before = snapshot(rig.work, "Web");
        SitePreviewDialog* preview = openPreview(rig, rig.work.path("Web"));
        QVERIFY(preview);
        const std::string busy = rig.work.path("Web") + " is busy: Nimbrel is running \"" +
                                 site::kSiteCommand + "\" on ";

        rig.messages.answers = {kAnswerYes};
        rig.form->menuItems[0]->trigger();  // "Change ALL To Lower case"
        QVERIFY(!rig.messages.shown.empty());
        QVERIFY2(rig.messages.shown.back().text.rfind(busy, 0) == 0,
                 rig.messages.shown.back().text.c_str());
        QCOMPARE(snapshot(rig.work, "Web"), before);

        const auto runAnother = [&](const QStringList& args) {
            QProcess cli;
            QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
            for (const char* variable : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
                environment.remove(variable);
            cli.setProcessEnvironment(environment);
            cli.start(qEnvironmentVariable("NIMBREL_BIN"), args);
            cli.waitForFinished(20000);
            return std::make_pair(cli.exitCode(), cli.readAllStandardError().toStdString());
        };
        const auto [status, err] = runAnother(
            {"--site", "--yes", QString::fromStdString(rig.work.path("Web"))});
        QCOMPARE(status, 1);
        QVERIFY2(err.find(busy) != std::string::npos, err.c_str());
        QCOMPARE(snapshot(rig.work, "Web"), before);
        QCOMPARE(QApplication::activeModalWidget(), preview);

        QTest::keyClick(preview, Qt::Key_Escape);
        QVERIFY(waitForEnd(rig));
        const auto [after, said] = runAnother(
            {"--site", "--yes", QString::fromStdString(rig.work.path("Web"))});
        QVERIFY2(said.find("is busy") == std::string::npos, said.c_str());
        QVERIFY(snapshot(rig.work, "Web") != before);
    }

    // A redirect file inside the site, saved in the preview (a change of the run) or in the
    // summary (a run of its own): undo removes it, and its question names it.
    void aRedirectFileInsideTheSiteIsUndone_data()
    {
        QTest::addColumn<bool>("afterTheRun");
        QTest::addColumn<bool>("summarysUndo");
        QTest::newRow("from the preview") << false << false;
        QTest::newRow("from the summary") << true << false;
        QTest::newRow("from the summary, then its Undo") << true << true;
    }
    void aRedirectFileInsideTheSiteIsUndone()
    {
        QFETCH(bool, afterTheRun);
        QFETCH(bool, summarysUndo);
        FormRig rig;
        makeSite(rig.work);
        const auto before = snapshot(rig.work, "Web");
        const std::string file = rig.work.path("Web/.htaccess");
        SitePreviewDialog* preview = openPreview(rig, rig.work.path("Web"));
        QVERIFY(preview);
        const auto save = [&](QPushButton* button) {
            button->click();
            SiteRedirectsDialog* dialog = rig.form->siteCommands().redirectsDialog();
            QVERIFY(dialog);
            dialog->file->setText(QString::fromStdString(file));
            dialog->saveButton->click();
            QVERIFY2(!dialog->isVisible(), qPrintable(dialog->problem->text()));
            QTRY_VERIFY(!rig.form->siteCommands().redirectsDialog());
        };
        if (!afterTheRun) {
            save(preview->redirectsButton);
            QVERIFY(!QFileInfo::exists(QString::fromStdString(file)));
            QVERIFY(rig.form->text1->toPlainText().contains(
                QString::fromStdString("will be written to " + file + " once Apply")));
        }
        preview->applyButton->click();
        QVERIFY(QTest::qWaitFor([&] { return rig.form->siteCommands().summaryDialog() != nullptr; }));
        if (afterTheRun)
            save(rig.form->siteCommands().summaryDialog()->redirectsButton);
        QVERIFY(rig.work.read("Web/.htaccess").find("/docs/intro.html") !=
                std::string::npos);
        if (summarysUndo) {
            // The file first, then the run it followed: each after its own question (after
            // the box that said where the redirects went).
            rig.messages.shown.clear();
            rig.messages.answers = {kAnswerYes, kAnswerYes};
            closeSummary(rig, true);
            QVERIFY(waitForEnd(rig));
            QCOMPARE(rig.messages.shown.size(), std::size_t(3));
            QVERIFY2(rig.messages.shown[0].text.find("1 file made (.htaccess)") != std::string::npos,
                     rig.messages.shown[0].text.c_str());
            QVERIFY2(rig.messages.shown[1].text.find(std::string("\"") + site::kSiteCommand +
                                                     "\" of ") != std::string::npos,
                     rig.messages.shown[1].text.c_str());
            QVERIFY2(rig.messages.shown[2].text.find(" 0 failures.") != std::string::npos,
                     rig.messages.shown[2].text.c_str());
            QCOMPARE(snapshot(rig.work, "Web"), before);
            return;
        }
        const std::string summary = closeSummary(rig);
        if (!afterTheRun)
            QVERIFY2(summary.find("Wrote 6 redirects to " + file +
                                  ". It lies inside the site and is a change of the run") !=
                         std::string::npos,
                     summary.c_str());
        QVERIFY(waitForEnd(rig));

        // The boxes that said where the redirects went, then the undo's question.
        rig.messages.shown.clear();
        rig.messages.answers = {kAnswerYes};
        rig.form->siteItems[1]->trigger();
        QVERIFY(waitForEnd(rig));
        QVERIFY(!rig.messages.shown.empty());
        const std::string& question = rig.messages.shown[0].text;
        QVERIFY2(question.find("1 file made (.htaccess)") != std::string::npos, question.c_str());
        if (afterTheRun) {
            QVERIFY2(question.find(std::string("\"") + site::kSaveRedirectsCommand + "\" of ") !=
                         std::string::npos,
                     question.c_str());
            QVERIFY2(question.find("The file .htaccess is removed") != std::string::npos,
                     question.c_str());
        }
        QVERIFY(!QFileInfo::exists(QString::fromStdString(file)));
        if (afterTheRun) {
            // The site run is the last change now: a second undo gives it back.
            QVERIFY(snapshot(rig.work, "Web") != before);
            rig.messages.answers = {kAnswerYes};
            rig.form->siteItems[1]->trigger();
            QVERIFY(waitForEnd(rig));
        }
        QCOMPARE(snapshot(rig.work, "Web"), before);
    }

    void aJournalThatCannotBeWrittenStopsNoPass()
    {
        FormRig rig;
        rig.work.createFile("Web/Index.Html");
        // A file where the state folder should be: no journal can be made below it.
        const std::string stateHome = rig.work.createFile("not-a-folder", "");
        const QByteArray savedState = qgetenv("XDG_STATE_HOME");
        qputenv("XDG_STATE_HOME", QByteArray::fromStdString(stateHome));
        rig.openFolder(rig.work.path("Web"));
        rig.form->show();
        rig.messages.answers = {kAnswerYes};
        rig.form->menuItems[0]->trigger();
        rig.form->siteItems[1]->trigger();
        qputenv("XDG_STATE_HOME", savedState);

        QCOMPARE(rig.work.names("Web"), std::vector<std::string>{"index.html"});
        QCOMPARE(rig.messages.shown.size(), std::size_t(2));
        const std::string& box = rig.messages.shown[1].text;
        QVERIFY2(box.rfind("The last change in " + rig.work.path("Web") + ", \"", 0) == 0,
                 box.c_str());
        QVERIFY2(box.find("was not recorded, so it cannot be undone") != std::string::npos,
                 box.c_str());
        QVERIFY(!rig.form->siteCommands().busy());
    }

    // ---- Pictures for the documentation ----

    // With NIMBREL_SCREENSHOTS set to a folder, writes the preview with a page selected,
    // its Problems tab and the result of Check Site there (run on a real display, such as
    // Xvfb, to take them from the screen).
    void screenshots()
    {
        const QString folder = qEnvironmentVariable("NIMBREL_SCREENSHOTS");
        if (folder.isEmpty())
            QSKIP("set NIMBREL_SCREENSHOTS to a folder to write the screenshots");
        QVERIFY(QDir().mkpath(folder));
        auto shoot = [&](QWidget* window, const QString& name) {
            QVERIFY(QTest::qWaitForWindowExposed(window));
            QTest::qWait(200);  // the window manager's frame and the first paint
            const QPixmap picture = QGuiApplication::platformName() == "offscreen"
                                        ? window->grab()
                                        : window->screen()->grabWindow(window->winId());
            QVERIFY(picture.save(folder + '/' + name));
        };
        FormRig rig;
        makeSite(rig.work);
        rig.work.createFile("Web/About/Team.HTML",
                            "<nav><a href=\"../Index.html\">Home</a> | <a href=\"../Docs/Intro.HTML\">Intro</a></nav>\n"
                            "<img src=\"../Images/Logo.GIF\" alt=\"logo\">\n<a href=\"../Images/Staff.JPG\">Staff</a>\n");
        SitePreviewDialog* preview = openPreview(rig, rig.work.path("Web"));
        QVERIFY(preview);
        preview->showTab(PlanTab::Pages);
        QVERIFY(preview->selectPath("Index.html"));
        shoot(preview, "site-preview.png");
        preview->showTab(PlanTab::Problems);
        shoot(preview, "site-problems.png");
        preview->reject();
        QVERIFY(waitForEnd(rig));
        rig.work.createFile("Web/About.html",
                            "<p>\n<a href=\"index.HTML\">home</a> <img src=\"images/logo.gif\">\n"
                            "<a href=\"Gone.html\">gone</a>\n");
        rig.form->checkSiteItem->trigger();
        QVERIFY(QTest::qWaitFor([&] { return rig.form->siteCommands().checkDialog() != nullptr; }));
        shoot(rig.form->siteCommands().checkDialog(), "site-check.png");
        rig.form->siteCommands().checkDialog()->reject();
        QVERIFY(waitForEnd(rig));
        rig.form->siteHelpItem->trigger();
        shoot(rig.form->siteHelpWindow(), "site-help.png");
    }
};

QTEST_MAIN(SiteWindowTest)
#include "tst_site.moc"

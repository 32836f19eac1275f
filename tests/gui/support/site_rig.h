#pragma once
// The Site menu's tests share these: a small site, a tree's snapshot, the waits for the
// preview, the summary and a command's end, and a gate that holds the worker at a known
// point (no sleeps).
#include <QApplication>
#include <QFileInfo>
#include <QLabel>
#include <QPushButton>
#include <QtTest>
#include <atomic>
#include <future>
#include <map>
#include <string>

#include "gui/support/form_rig.h"
#include "ui/site_commands.h"
#include "ui/site_dialogs.h"
#include "ui/site_preview.h"
#include "ui/site_worker.h"

namespace nimbrel::test {

// A small site: two references to fix, one already broken, a clash pair and a script that
// names a renamed file.
inline void makeSite(TempDir& dir)
{
    dir.createFile("Web/Index.html",
                   "<html><body><a href=\"Docs/Intro.HTML#Top\">Intro</a>\n"
                   "<img src=\"Images/Logo.GIF\"><a href=\"Missing.html\">gone</a>\n"
                   "<a href=\"https://Example.COM/Page.HTML\">out</a></body></html>\n");
    dir.createFile("Web/Docs/Intro.HTML", "<p>Back to <a href=\"../Index.html\">home</a></p>\n");
    dir.createFile("Web/Images/Logo.GIF", "GIF89a");
    dir.createFile("Web/Clash.html", "one");
    dir.createFile("Web/clash.html", "two");
    dir.createFile("Web/js/App.js", "var logo = 'Images/Logo.GIF';\n");
}

// Every entry below `rel` with its bytes (folders as "/"), to compare a whole tree.
inline std::map<std::string, std::string> snapshot(const TempDir& dir, const std::string& rel)
{
    std::map<std::string, std::string> out;
    for (const std::string& name : dir.names(rel)) {
        const std::string path = rel + "/" + name;
        QFileInfo info(QString::fromStdString(dir.path(path)));
        if (info.isDir()) {
            out[path] = "/";
            for (auto& [k, v] : snapshot(dir, path))
                out[k] = v;
        } else {
            out[path] = dir.read(path);
        }
    }
    return out;
}

inline SitePreviewDialog* waitForPreview(FormRig& rig)
{
    if (!QTest::qWaitFor([&] { return rig.form->siteCommands().previewDialog() != nullptr; }))
        return nullptr;
    auto* preview = rig.form->siteCommands().previewDialog();
    return preview && QApplication::activeModalWidget() == preview ? preview : nullptr;
}

inline bool waitForEnd(FormRig& rig)
{
    return QTest::qWaitFor([&] { return !rig.form->siteCommands().busy(); }, 20000);
}

// Waits for the summary a run ends with; returns its text, then presses Undo or OK.
inline std::string closeSummary(FormRig& rig, bool undo = false)
{
    if (!QTest::qWaitFor([&] { return rig.form->siteCommands().summaryDialog() != nullptr; }))
        return "(no summary)";
    SiteSummaryDialog* summary = rig.form->siteCommands().summaryDialog();
    if (QApplication::activeModalWidget() != summary)
        return "(the summary is not the window in front)";
    const std::string text = summary->text->text().toStdString();
    (undo ? summary->undoButton : summary->okButton)->click();
    return text;
}

// Holds the worker at its `at`-th question whether to stop, until opened.
struct Gate {
    std::promise<void> open;
    std::shared_future<void> opened = open.get_future().share();
    std::atomic<int> asked{0};
    std::atomic<bool> holding{false};

    // A test that fails while the worker is held lets it go, so the window can end.
    ~Gate()
    {
        try {
            open.set_value();
        } catch (const std::future_error&) {
        }
    }

    void install(SiteWorker& worker, int at)
    {
        worker.beforeCancelCheck = [this, at] {
            if (++asked == at) {
                holding = true;
                opened.wait();
            }
        };
    }
};

// Waits until no job thread is left, whether the window let it go or not.
inline bool waitForThreads()
{
    return QTest::qWaitFor([] { return SiteWorker::threadsRunning() == 0; }, 20000);
}

// Runs "Make Site Case Safe..." on `folder` up to its preview.
inline SitePreviewDialog* openPreview(FormRig& rig, const std::string& folder)
{
    rig.openFolder(folder);
    rig.form->show();
    rig.form->siteItems[0]->trigger();
    return waitForPreview(rig);
}


}  // namespace nimbrel::test

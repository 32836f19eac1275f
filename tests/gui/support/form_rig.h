#pragma once
// The real main window on test doubles: scripted message boxes, a sound recorder and a
// clock that never sleeps (its waits process pending window events once). The lists start
// in a fresh work folder that also stands for a drive; the program folder is another one.
#include <QCoreApplication>
#include <memory>
#include <unistd.h>

#include "support/doubles.h"
#include "support/temp_dir.h"
#include "ui/form1.h"

namespace nimbrel::test {

struct FormRig {
    TempDir program;
    TempDir work;
    FakeVolumes volumes;
    std::unique_ptr<Folders> folders;
    ScriptedMessages messages;
    SoundRecorder sound;
    FakeClock clock;
    RecordingPointer pointer;
    RecordingLauncher launcher;
    std::unique_ptr<Form1> form;
    int ended = 0;
    int networkDialogs = 0;

    // `boxes` stands in for the scripted message boxes where given (real boxes, say).
    explicit FormRig(std::vector<Volume> extraVolumes = {}, MessageBoxes* boxes = nullptr)
        : volumes(std::vector<Volume>{{"/", ""}})
    {
        volumes.list.push_back({work.path(), "WORK"});
        for (auto& v : extraVolumes)
            volumes.list.push_back(v);
        if (chdir(work.path().c_str()) != 0)
            throw std::runtime_error("cannot enter the work folder");
        folders = std::make_unique<Folders>(volumes, program.path());
        clock.onEvents = [] { QCoreApplication::processEvents(); };
        form = std::make_unique<Form1>(
            Form1Services{boxes ? *boxes : messages, sound, clock, pointer, launcher, *folders});
        form->endProgram = [this] { ++ended; };
        form->showNetworkDialog = [this] { ++networkDialogs; };
    }
    ~FormRig()
    {
        form.reset();
        if (chdir("/") != 0) {
        }
    }

    // The program folder's click, as ClickSound plays it.
    std::string click() const { return program.path() + "/click.wav"; }
    // Opens `folder` in the lists as a double-click in the folder list does.
    void openFolder(const std::string& folder) { form->lists().setTreePath(folder); }
};

}  // namespace nimbrel::test

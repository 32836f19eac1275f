#pragma once
// Test doubles for the services and the main window's surface. No test framework here:
// GoogleTest and Qt Test executables share them.
#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "engine/context.h"
#include "engine/surface.h"
#include "platform/folders.h"
#include "platform/services.h"
#include "platform/volumes.h"

namespace nimbrel::test {

// Message boxes answered from a queue (Yes when the queue is empty); every box recorded.
class ScriptedMessages : public MessageBoxes {
public:
    struct Shown {
        std::string text;
        Buttons buttons;
        std::optional<std::string> title;
    };
    std::deque<int> answers;
    std::vector<Shown> shown;

    int show(const std::string& text, Buttons buttons,
             const std::optional<std::string>& title = std::nullopt) override
    {
        shown.push_back({text, buttons, title});
        if (answers.empty())
            return buttons == Buttons::YesNo ? kAnswerYes : kAnswerOk;
        const int answer = answers.front();
        answers.pop_front();
        return answer;
    }
    std::vector<std::string> texts() const
    {
        std::vector<std::string> out;
        for (const auto& s : shown)
            out.push_back(s.text);
        return out;
    }
};

// Records every sound request: a path for playSync, "<beep>" for a beep.
class SoundRecorder : public Sound {
public:
    std::vector<std::string> played;
    void playSync(const std::string& path) override { played.push_back(path); }
    void beep() override { played.push_back("<beep>"); }
    int beeps() const { return count("<beep>"); }
    int count(const std::string& what) const
    {
        int n = 0;
        for (const auto& p : played)
            n += p == what;
        return n;
    }
};

// A clock that never sleeps: processing events moves time on by the time asked for.
// `onEvents` runs each time events would be processed (a GUI test processes Qt events).
class FakeClock : public EventClock {
public:
    double time = 1000.0;
    double waited = 0;  // total seconds waited
    std::function<void()> onEvents;
    double now() override { return time; }
    void processEvents(double maxSeconds) override
    {
        time += maxSeconds;
        waited += maxSeconds;
        if (onEvents)
            onEvents();
    }
};

class RecordingPointer : public Pointer {
public:
    std::vector<int> history;
    int current = kPointerDefault;
    void set(int pointer) override
    {
        current = pointer;
        history.push_back(pointer);
    }
};

// Records what would be started; `startResults` says which starts succeed, in order
// (true when the queue is empty).
class RecordingLauncher : public Launcher {
public:
    struct Started {
        std::string program;
        std::vector<std::string> args;
    };
    std::deque<bool> startResults;
    std::vector<Started> started;
    std::vector<std::string> opened;
    bool start(const std::string& program, const std::vector<std::string>& args) override
    {
        started.push_back({program, args});
        if (startResults.empty())
            return true;
        const bool ok = startResults.front();
        startResults.pop_front();
        return ok;
    }
    void openAddress(const std::string& url) override { opened.push_back(url); }
};

// A fixed list of volumes, so that a temporary folder can stand for a drive root.
class FakeVolumes : public VolumeSource {
public:
    std::vector<Volume> list;
    explicit FakeVolumes(std::vector<Volume> volumes) : list(std::move(volumes)) {}
    std::vector<Volume> volumes() override { return list; }
};

// The main window's surface as plain fields, with a history of what was shown.
class FakeSurface : public Surface {
public:
    explicit FakeSurface(Folders& folders) : lists_(folders) {}

    Lists& lists() override { return lists_; }
    std::string text() const override { return text_; }
    void setText(const std::string& text) override
    {
        text_ = text;
        texts.push_back(text);
    }
    void setProgressVisible(bool visible) override
    {
        progressVisible = visible;
        events.push_back(visible ? "show" : "hide");
    }
    void setProgressWidth(long long twips) override
    {
        progressWidth = twips;
        widths.push_back(twips);
    }
    void setProgressColor(std::uint32_t rgb) override
    {
        progressColor = rgb;
        events.push_back(rgb == kRed ? "red" : rgb == kBlue ? "blue" : "colour");
    }
    void setLabelBorder(int label, bool on) override
    {
        borders.push_back({label, on});
        border[label] = on;
    }
    void repaintFilesLbl() override { ++filesLblRepaints; }
    std::string promptCaption() const override { return caption; }
    void setPromptCaption(const std::string& c) override { caption = c; }
    bool promptVisible() const override { return prompt; }
    void setPromptVisible(bool visible) override { prompt = visible; }

    std::string text_;
    std::vector<std::string> texts;
    bool progressVisible = false;
    long long progressWidth = 135;
    std::uint32_t progressColor = kBlue;
    std::vector<long long> widths;
    std::vector<std::string> events;
    std::vector<std::pair<int, bool>> borders;
    bool border[10] = {};
    int filesLblRepaints = 0;
    std::string caption = "Covert ALL text to lower case?";
    bool prompt = false;

private:
    Lists lists_;
};

// Services, surface and state wired together for an engine test. The program folder and
// the volumes are the test's own.
struct Rig {
    FakeVolumes volumes;
    Folders folders;
    ScriptedMessages messages;
    SoundRecorder sound;
    FakeClock clock;
    RecordingPointer pointer;
    RecordingLauncher launcher;
    FakeSurface surface;
    SharedState state;
    Context ctx;

    Rig(std::vector<Volume> vols, const std::string& programFolder)
        : volumes(std::move(vols)),
          folders(volumes, programFolder),
          surface(folders),
          ctx{messages, sound, clock, pointer, launcher, folders, surface, state}
    {
    }
    // An installed program's rig: its program folder per-user, its own files elsewhere.
    Rig(std::vector<Volume> vols, const ProgramLayout& layout)
        : volumes(std::move(vols)),
          folders(volumes, layout),
          surface(folders),
          ctx{messages, sound, clock, pointer, launcher, folders, surface, state}
    {
    }
};

}  // namespace nimbrel::test

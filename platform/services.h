#pragma once
// The services every command uses, as interfaces. The real implementations live beside
// this header; the tests bring their own doubles (scripted message boxes, a sound
// recorder, a clock that does not sleep).
#include <optional>
#include <string>
#include <vector>

namespace nimbrel {

// Message box buttons and answers, with the numbers callers compare against.
enum class Buttons { Ok = 0, OkCancel = 1, YesNo = 4 };
constexpr int kAnswerOk = 1;
constexpr int kAnswerCancel = 2;
constexpr int kAnswerYes = 6;
constexpr int kAnswerNo = 7;

class MessageBoxes {
public:
    virtual ~MessageBoxes() = default;
    // Shows `text` modally and returns the answer. No title means "Nimbrel"; an empty
    // title stays empty.
    virtual int show(const std::string& text, Buttons buttons,
                     const std::optional<std::string>& title = std::nullopt) = 0;
};

class Sound {
public:
    virtual ~Sound() = default;
    // Plays a WAV file and returns when it has ended. A file that does not exist plays
    // the default sound; without a sound server it is silent at once. An empty path
    // plays the default sound.
    virtual void playSync(const std::string& path) = 0;
    // The system's default sound.
    virtual void beep() = 0;
};

class EventClock {
public:
    virtual ~EventClock() = default;
    // Seconds on a monotonic clock.
    virtual double now() = 0;
    // Processes pending window events, sleeping until one arrives or `maxSeconds` pass.
    virtual void processEvents(double maxSeconds) = 0;
};

// The program-wide mouse pointer: 0 default, 11 hourglass.
constexpr int kPointerDefault = 0;
constexpr int kPointerHourglass = 11;
class Pointer {
public:
    virtual ~Pointer() = default;
    virtual void set(int pointer) = 0;
};

class Launcher {
public:
    virtual ~Launcher() = default;
    // Starts `program` with `args`, passed as a list (never through a shell). False when
    // it cannot start.
    virtual bool start(const std::string& program, const std::vector<std::string>& args) = 0;
    // Opens an address with the desktop's default program; the result is not reported.
    virtual void openAddress(const std::string& url) = 0;
};

}  // namespace nimbrel

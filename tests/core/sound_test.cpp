// The sound service without a sound server: silent and prompt, the bell only for what
// cannot be played.
#include "platform/sound.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

namespace fs = std::filesystem;

namespace {

// 50 ms of silence, 16-bit mono PCM at 22050 Hz.
void writeSilentWav(const fs::path& path)
{
    const uint32_t rate = 22050;
    const uint32_t dataBytes = rate / 20 * 2;
    std::ofstream out(path, std::ios::binary);
    auto u32 = [&](uint32_t v) {
        for (int i = 0; i < 4; ++i)
            out.put(char(v >> (8 * i)));
    };
    auto u16 = [&](uint16_t v) {
        out.put(char(v));
        out.put(char(v >> 8));
    };
    out << "RIFF";
    u32(36 + dataBytes);
    out << "WAVEfmt ";
    u32(16);
    u16(1);         // PCM
    u16(1);         // mono
    u32(rate);
    u32(rate * 2);  // bytes per second
    u16(2);         // bytes per frame
    u16(16);        // bits per sample
    out << "data";
    u32(dataBytes);
    out << std::string(dataBytes, '\0');
}

// A temporary folder with a silent WAV, and PULSE_SERVER pointed at a socket in it, so
// that no sound server of the machine answers and none is started.
class SoundTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::string pattern = (fs::temp_directory_path() / "nimbrel-sound-XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        dir = pattern;
        wav = dir / "click.wav";
        writeSilentWav(wav);
        if (const char* old = std::getenv("PULSE_SERVER"))
            savedServer = old;
        setServer(dir / "pulse-native");
    }
    void TearDown() override
    {
        if (savedServer)
            setenv("PULSE_SERVER", savedServer->c_str(), 1);
        else
            unsetenv("PULSE_SERVER");
        fs::remove_all(dir);
    }
    static void setServer(const fs::path& socket)
    {
        setenv("PULSE_SERVER", ("unix:" + socket.string()).c_str(), 1);
    }

    fs::path dir;
    fs::path wav;
    int rings = 0;
    std::unique_ptr<nimbrel::Sound> sound = nimbrel::makeSystemSound([this] { ++rings; });

private:
    std::optional<std::string> savedServer;
};

TEST_F(SoundTest, WavWithoutServerIsSilent)
{
    sound->playSync(wav.string());
    sound->playSync(wav.string());  // the remembered failure
    EXPECT_EQ(rings, 0);
}

TEST_F(SoundTest, WhatCannotBePlayedRingsTheBellOnce)
{
    std::ofstream(dir / "notes.txt") << "not a sound\n";
    ASSERT_EQ(mkfifo((dir / "pipe.wav").c_str(), 0600), 0);
    const std::string cases[] = {
        "",
        (dir / "missing.wav").string(),
        (dir / "notes.txt").string(),
        dir.string(),                    // a folder
        (dir / "pipe.wav").string(),     // opening it would wait for a writer
    };
    for (const auto& path : cases) {
        rings = 0;
        sound->playSync(path);
        EXPECT_EQ(rings, 1) << "path: '" << path << "'";
    }
}

TEST_F(SoundTest, BeepRingsTheBell)
{
    sound->beep();
    EXPECT_EQ(rings, 1);
}

// The decoded sound is remembered only while the file stays the same.
TEST_F(SoundTest, ReplacedFileIsReadAgain)
{
    sound->playSync(wav.string());
    std::ofstream(wav, std::ios::trunc) << "no longer a sound\n";
    sound->playSync(wav.string());
    EXPECT_EQ(rings, 1);
    writeSilentWav(wav);
    sound->playSync(wav.string());
    EXPECT_EQ(rings, 1);
}

// A server that takes the connection and never answers: the call gives up, silently,
// and the service may go away while the abandoned connection attempt still runs.
TEST_F(SoundTest, ServerThatNeverAnswersIsLeftBehind)
{
    const fs::path socketPath = dir / "wedged";
    const int listener = socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(listener, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    ASSERT_LT(socketPath.string().size(), sizeof(address.sun_path));
    socketPath.string().copy(address.sun_path, sizeof(address.sun_path) - 1);
    ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
    ASSERT_EQ(listen(listener, 4), 0);
    setServer(socketPath);

    sound->playSync(wav.string());
    sound->playSync(wav.string());  // still waiting: silent at once
    EXPECT_EQ(rings, 0);

    sound.reset();
    close(listener);  // ends the abandoned attempt
}

}  // namespace

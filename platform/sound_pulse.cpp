// Sound through libsndfile (reading) and libpulse-simple (playing); PulseAudio and
// PipeWire's pulse server both answer it.
#include "platform/sound.h"

#include <pulse/simple.h>
#include <sndfile.h>
#include <sys/stat.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

namespace nimbrel {
namespace {

using Clock = std::chrono::steady_clock;

// A server that takes the connection and then never answers holds pa_simple_new for 30
// seconds, an unreachable network server for 5. The caller waits at most this long beyond
// the sound's own length, then goes on and leaves the playback to finish on its own.
constexpr auto kServerGrace = std::chrono::seconds(2);
// After a failed connection, clicks stay silent this long instead of asking again.
constexpr auto kRetryAfter = std::chrono::seconds(15);
// A click is short; a longer file plays its first minute.
constexpr sf_count_t kLongestSeconds = 60;

// A decoded file, with what tells us that the file on disk is still the same.
struct Clip {
    std::string path;
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = 0;
    struct timespec modified {};
    pa_sample_spec spec{};
    std::vector<int16_t> samples;  // interleaved frames

    bool sameFile(const std::string& p, const struct stat& st) const
    {
        return path == p && device == st.st_dev && inode == st.st_ino && size == st.st_size
               && modified.tv_sec == st.st_mtim.tv_sec && modified.tv_nsec == st.st_mtim.tv_nsec;
    }
    std::chrono::milliseconds length() const
    {
        const auto frames = samples.size() / spec.channels;
        return std::chrono::milliseconds(frames * 1000 / spec.rate + 1);
    }
};

// Null when libsndfile cannot read the file as sound.
std::shared_ptr<const Clip> decode(const std::string& path, const struct stat& st)
{
    SF_INFO info{};
    SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
    if (!file)
        return nullptr;
    auto clip = std::make_shared<Clip>();
    clip->path = path;
    clip->device = st.st_dev;
    clip->inode = st.st_ino;
    clip->size = st.st_size;
    clip->modified = st.st_mtim;
    clip->spec.format = PA_SAMPLE_S16NE;
    clip->spec.rate = info.samplerate > 0 ? uint32_t(info.samplerate) : 0;
    clip->spec.channels = info.channels > 0 && info.channels <= int(PA_CHANNELS_MAX)
                              ? uint8_t(info.channels) : 0;
    if (!pa_sample_spec_valid(&clip->spec)) {
        sf_close(file);
        return nullptr;
    }
    sf_count_t frames = info.frames;
    if (frames < 0 || frames > kLongestSeconds * info.samplerate)
        frames = kLongestSeconds * info.samplerate;
    clip->samples.resize(size_t(frames) * clip->spec.channels);
    const sf_count_t got = sf_readf_short(file, clip->samples.data(), frames);
    sf_close(file);
    clip->samples.resize(size_t(got > 0 ? got : 0) * clip->spec.channels);
    return clip;
}

// One playback, run on a thread of its own so that a server that does not answer cannot
// hold the caller. The thread shares this with the caller, so it may outlive both the
// caller's wait and the sound service.
struct Playback {
    std::mutex mutex;
    std::condition_variable ended;
    bool done = false;
    bool connected = false;  // the server took the stream; a slow end is no failure
};

void play(const std::shared_ptr<Playback>& playback, const std::shared_ptr<const Clip>& clip)
{
    const auto slash = clip->path.rfind('/');
    const std::string name = slash == std::string::npos ? clip->path : clip->path.substr(slash + 1);
    int error = 0;
    pa_simple* stream = pa_simple_new(nullptr, "Nimbrel", PA_STREAM_PLAYBACK, nullptr,
                                      name.c_str(), &clip->spec, nullptr, nullptr, &error);
    if (stream) {
        {
            std::lock_guard<std::mutex> lock(playback->mutex);
            playback->connected = true;
        }
        if (pa_simple_write(stream, clip->samples.data(),
                            clip->samples.size() * sizeof(int16_t), &error) == 0)
            pa_simple_drain(stream, &error);
        pa_simple_free(stream);
    }
    std::lock_guard<std::mutex> lock(playback->mutex);
    playback->done = true;
    playback->ended.notify_all();
}

class PulseSound final : public Sound {
public:
    explicit PulseSound(std::function<void()> bell) : bell_(std::move(bell)) {}

    void beep() override
    {
        if (bell_)
            bell_();
    }

    void playSync(const std::string& path) override
    {
        struct stat st {};
        // Only plain files: opening a named pipe would wait for a writer.
        if (path.empty() || ::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
            beep();
            return;
        }
        if (!clip_ || !clip_->sameFile(path, st))
            clip_ = decode(path, st);
        if (!clip_) {
            beep();
            return;
        }
        if (clip_->samples.empty() || !serverMayAnswer())
            return;

        auto playback = std::make_shared<Playback>();
        std::thread worker;
        try {
            worker = std::thread(play, playback, clip_);
        } catch (const std::system_error&) {
            return;
        }
        std::unique_lock<std::mutex> lock(playback->mutex);
        const bool done = playback->ended.wait_until(
            lock, Clock::now() + kServerGrace + clip_->length(), [&] { return playback->done; });
        const bool connected = playback->connected;
        lock.unlock();
        if (done) {
            worker.join();
        } else {
            worker.detach();
            stray_ = playback;
        }
        if (!connected)
            silentUntil_ = Clock::now() + kRetryAfter;
    }

private:
    // False while a recent connection failed or a playback we stopped waiting for still runs.
    bool serverMayAnswer()
    {
        if (Clock::now() < silentUntil_)
            return false;
        if (stray_) {
            std::lock_guard<std::mutex> lock(stray_->mutex);
            if (!stray_->done)
                return false;
        }
        stray_.reset();
        return true;
    }

    std::function<void()> bell_;
    std::shared_ptr<const Clip> clip_;
    std::shared_ptr<Playback> stray_;
    Clock::time_point silentUntil_{};
};

}  // namespace

std::unique_ptr<Sound> makeSystemSound(std::function<void()> bell)
{
    return std::make_unique<PulseSound>(std::move(bell));
}

}  // namespace nimbrel

#include "ui/drive_answers.h"

#include <QMetaObject>
#include <map>
#include <mutex>
#include <thread>

#include "platform/blocking_call.h"

namespace nimbrel {

namespace {

struct Known {
    bool asking = false;
    bool answers = true;
    std::chrono::steady_clock::time_point at{};
};

}  // namespace

// What the askers report to: they may end after the window is gone.
struct DriveAnswers::Shared {
    std::mutex mutex;
    DriveAnswers* owner = nullptr;  // none once the window is gone
    std::map<std::string, Known> known;
};

DriveAnswers::DriveAnswers(QObject* parent) : QObject(parent), shared_(std::make_shared<Shared>())
{
    shared_->owner = this;
}

DriveAnswers::~DriveAnswers()
{
    const std::lock_guard<std::mutex> lock(shared_->mutex);
    shared_->owner = nullptr;
}

void DriveAnswers::ask(const std::vector<Volume>& drives)
{
    const auto now = std::chrono::steady_clock::now();
    const std::lock_guard<std::mutex> lock(shared_->mutex);
    for (const Volume& drive : drives) {
        Known& known = shared_->known[drive.root];
        const bool fresh = known.at != std::chrono::steady_clock::time_point{} && now - known.at < kFresh;
        if (!drive.network || known.asking || fresh)
            continue;
        known.asking = true;
        // Each asker waits at most kWait: the call itself is made in a copy of the process.
        std::thread([shared = shared_, root = drive.root] {
            const bool answers = probeFolder(root, false, kWait).answered;
            const std::lock_guard<std::mutex> lock(shared->mutex);
            Known& known = shared->known[root];
            known = {false, answers, std::chrono::steady_clock::now()};
            if (!shared->owner)
                return;
            // Posted while the owner cannot go away; Qt drops it should the owner go first.
            DriveAnswers* owner = shared->owner;
            const QString rootText = QString::fromStdString(root);
            QMetaObject::invokeMethod(
                owner, [owner, rootText, answers] { emit owner->learnt(rootText, answers); },
                Qt::QueuedConnection);
        }).detach();
    }
}

bool DriveAnswers::notAnswering(const std::string& root) const
{
    const std::lock_guard<std::mutex> lock(shared_->mutex);
    const auto found = shared_->known.find(root);
    return found != shared_->known.end() && !found->second.answers;
}

bool DriveAnswers::answersNow(const Volume& drive)
{
    if (!drive.network)
        return true;
    const bool answers = probeFolder(drive.root, false, kWait).answered;
    {
        const std::lock_guard<std::mutex> lock(shared_->mutex);
        Known& known = shared_->known[drive.root];
        known.answers = answers;
        known.at = std::chrono::steady_clock::now();
    }
    emit learnt(QString::fromStdString(drive.root), answers);
    return answers;
}

}  // namespace nimbrel

#include "ui/drive_answers.h"

#include <QMetaObject>
#include <mutex>
#include <set>
#include <thread>

#include "platform/blocking_call.h"

namespace nimbrel {

// What the askers report to: they may end after the window is gone.
struct DriveAnswers::Shared {
    std::mutex mutex;
    unsigned generation = 0;
    DriveAnswers* owner = nullptr;  // none once the window is gone
    std::set<std::string> silent;
};

DriveAnswers::DriveAnswers(QObject* parent) : QObject(parent), shared_(std::make_shared<Shared>())
{
    shared_->owner = this;
}

DriveAnswers::~DriveAnswers()
{
    const std::lock_guard<std::mutex> lock(shared_->mutex);
    ++shared_->generation;
    shared_->owner = nullptr;
}

void DriveAnswers::ask(const std::vector<Volume>& drives)
{
    unsigned generation;
    {
        const std::lock_guard<std::mutex> lock(shared_->mutex);
        generation = ++shared_->generation;
        shared_->silent.clear();
    }
    for (const Volume& drive : drives) {
        if (!drive.network)
            continue;
        // Each asker waits at most kWait: the call itself is made in a copy of the process.
        std::thread([shared = shared_, generation, root = drive.root] {
            const bool answers = probeFolder(root, false, kWait).answered;
            const std::lock_guard<std::mutex> lock(shared->mutex);
            if (shared->generation != generation || !shared->owner)
                return;
            if (!answers)
                shared->silent.insert(root);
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
    return shared_->silent.count(root) > 0;
}

}  // namespace nimbrel

namespace nimbrel {

bool DriveAnswers::answersNow(const Volume& drive)
{
    if (!drive.network)
        return true;
    const bool answers = !notAnswering(drive.root) && probeFolder(drive.root, false, kWait).answered;
    if (!answers) {
        {
            const std::lock_guard<std::mutex> lock(shared_->mutex);
            shared_->silent.insert(drive.root);
        }
        emit learnt(QString::fromStdString(drive.root), false);
    }
    return answers;
}

}  // namespace nimbrel

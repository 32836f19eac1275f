#include "ui/site_worker.h"

#include <QMetaObject>
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <thread>
#include <unistd.h>

namespace nimbrel {

namespace {

constexpr int kNicer = 10;
// How long the worker's end waits for a job it has asked to stop.
constexpr auto kLastWait = std::chrono::milliseconds(1000);

std::atomic<int> threadsAlive{0};

}  // namespace

bool SiteJob::cancelRequested()
{
    if (beforeCancelCheck_)
        beforeCancelCheck_();
    return cancel_;
}

void SiteJob::report(std::size_t done, std::size_t total, const QString& text)
{
    std::lock_guard<std::mutex> lock(mutex_);
    done_ = done;
    total_ = total;
    text_ = text;
    if (progressPending_ || !owner_)
        return;
    progressPending_ = true;
    // Posted while the worker exists (it lets go under this lock); an event posted to an
    // object is dropped with it. A delivery that comes after the worker let go of this job
    // finds nothing pending in the job it holds then.
    SiteWorker* owner = owner_;
    QMetaObject::invokeMethod(owner, [owner] { owner->progressWaiting(); }, Qt::QueuedConnection);
}

SiteWorker::SiteWorker(QObject* parent) : QObject(parent)
{
    progressLater_.setSingleShot(true);
    connect(&progressLater_, &QTimer::timeout, this, [this] { deliverProgress(job_); });
}

SiteWorker::~SiteWorker()
{
    if (!job_)
        return;
    std::unique_lock<std::mutex> lock(job_->mutex_);
    job_->cancel_ = true;
    job_->endedChanged_.wait_for(lock, kLastWait, [this] { return job_->ended_; });
    job_->owner_ = nullptr;
}

int SiteWorker::threadsRunning() { return threadsAlive.load(); }

void SiteWorker::cancel()
{
    if (job_)
        job_->cancel_ = true;
}

bool SiteWorker::start(Job job)
{
    if (job_)
        return false;
    auto shared = std::make_shared<SiteJob>();
    shared->owner_ = this;
    shared->beforeCancelCheck_ = beforeCancelCheck;
    job_ = shared;
    ++threadsAlive;
    std::thread([shared, job = std::move(job)] {
        // The job yields to the window when the processors are busy: the window's thread
        // must get its turn within a few milliseconds, the job can wait. Threads the job
        // starts inherit this.
        const id_t self = static_cast<id_t>(::syscall(SYS_gettid));
        errno = 0;
        const int nice = ::getpriority(PRIO_PROCESS, self);
        if (errno == 0)
            (void)::setpriority(PRIO_PROCESS, self, std::min(nice + kNicer, 19));
        job(*shared);
        {
            std::lock_guard<std::mutex> lock(shared->mutex_);
            shared->ended_ = true;
            if (SiteWorker* owner = shared->owner_)
                QMetaObject::invokeMethod(
                    owner, [owner, shared] { owner->jobEnded(shared); }, Qt::QueuedConnection);
        }
        shared->endedChanged_.notify_all();
        --threadsAlive;
    }).detach();
    return true;
}

void SiteWorker::abandon()
{
    if (!job_)
        return;
    {
        std::lock_guard<std::mutex> lock(job_->mutex_);
        job_->cancel_ = true;
        job_->owner_ = nullptr;
    }
    job_.reset();
}

void SiteWorker::progressWaiting()
{
    if (progressLater_.isActive())
        return;
    const qint64 since = sinceProgress_.isValid() ? sinceProgress_.elapsed() : kProgressEvery;
    if (since >= kProgressEvery)
        deliverProgress(job_);
    else
        progressLater_.start(static_cast<int>(kProgressEvery - since));
}

void SiteWorker::deliverProgress(const std::shared_ptr<SiteJob>& job)
{
    progressLater_.stop();
    if (!job)
        return;
    std::size_t done, total;
    QString text;
    {
        std::lock_guard<std::mutex> lock(job->mutex_);
        if (!job->progressPending_)
            return;  // already delivered, by the end of the job
        job->progressPending_ = false;
        done = job->done_;
        total = job->total_;
        text = job->text_;
    }
    sinceProgress_.start();
    emit progressed(done, total, text);
}

void SiteWorker::jobEnded(const std::shared_ptr<SiteJob>& job)
{
    if (job != job_)
        return;  // a job let go of
    // Progress still waiting is shown before the end is.
    deliverProgress(job);
    job_.reset();
    emit finished();
}

}  // namespace nimbrel

#include "ui/site_worker.h"

#include <QMetaObject>
#include <algorithm>
#include <cerrno>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace nimbrel {

namespace {
constexpr int kNicer = 10;
}  // namespace

SiteWorker::SiteWorker(QObject* parent) : QObject(parent) {}

SiteWorker::~SiteWorker()
{
    cancel_ = true;
    if (thread_.joinable())
        thread_.join();
}

bool SiteWorker::start(Job job)
{
    if (thread_.joinable())
        return false;
    cancel_ = false;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        progressPending_ = false;
        done_ = total_ = 0;
        text_.clear();
    }
    thread_ = std::thread([this, job = std::move(job)] {
        // The job yields to the window when the processors are busy: the window's thread
        // must get its turn within a few milliseconds, the job can wait. Threads the job
        // starts inherit this.
        const id_t self = static_cast<id_t>(::syscall(SYS_gettid));
        errno = 0;
        const int nice = ::getpriority(PRIO_PROCESS, self);
        if (errno == 0)
            (void)::setpriority(PRIO_PROCESS, self, std::min(nice + kNicer, 19));
        job(*this);
        // Queued to this object: dropped unharmed if the object is gone by then (the
        // destructor joins first, so it never is while the thread runs).
        QMetaObject::invokeMethod(this, &SiteWorker::jobEnded, Qt::QueuedConnection);
    });
    return true;
}

bool SiteWorker::cancelRequested()
{
    if (beforeCancelCheck)
        beforeCancelCheck();
    return cancel_;
}

void SiteWorker::report(std::size_t done, std::size_t total, const QString& text)
{
    std::lock_guard<std::mutex> lock(mutex_);
    done_ = done;
    total_ = total;
    text_ = text;
    if (progressPending_)
        return;
    progressPending_ = true;
    QMetaObject::invokeMethod(this, &SiteWorker::deliverProgress, Qt::QueuedConnection);
}

void SiteWorker::deliverProgress()
{
    std::size_t done, total;
    QString text;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (!progressPending_)
            return;  // already delivered, by the end of the job
        progressPending_ = false;
        done = done_;
        total = total_;
        text = text_;
    }
    emit progressed(done, total, text);
}

void SiteWorker::jobEnded()
{
    if (thread_.joinable())
        thread_.join();
    // Progress still waiting is shown before the end is.
    deliverProgress();
    emit finished();
}

}  // namespace nimbrel

#include "ui/site_worker.h"

#include <QMetaObject>

namespace nimbrel {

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

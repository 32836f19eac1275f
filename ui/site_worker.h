#pragma once
// Runs one long job (planning a site, checking it, applying a plan, undoing a run) on a
// thread of its own, so that the window keeps answering. The job asks cancelRequested() now
// and then and reports progress with report(); the window hears of both through queued
// signals, never more than one progress event waiting at a time and at most one every
// kProgressEvery, so a fast job cannot flood it nor take the processor's time redrawing.
//
// The window never waits for a job: a job stuck in a call that does not return (a read
// that never ends) can be let go with abandon(). Its thread then runs on by itself, asked
// to stop, and whatever it does later reaches nothing of the window: the job holds only its
// SiteJob and what its own closure shares.
#include <QElapsedTimer>
#include <QObject>
#include <QString>
#include <QThreadPool>
#include <QTimer>
#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>

namespace nimbrel {

class SiteWorker;

// What a job sees of the window, shared between the job's thread and the worker.
class SiteJob {
public:
    // Whether the window asked the job to stop.
    bool cancelRequested();
    // Progress for the window; dropped once the window has let the job go.
    void report(std::size_t done, std::size_t total, const QString& text);

private:
    friend class SiteWorker;
    std::atomic<bool> cancel_{false};
    std::function<void()> beforeCancelCheck_;
    std::mutex mutex_;
    std::condition_variable endedChanged_;
    SiteWorker* owner_ = nullptr;  // null once the worker has let go
    bool ended_ = false;
    bool progressPending_ = false;  // a delivery is queued and has not run yet
    std::size_t done_ = 0, total_ = 0;
    QString text_;
};

class SiteWorker : public QObject {
    Q_OBJECT
public:
    using Job = std::function<void(SiteJob&)>;

    // Progress is heard of at most this often; the last of it always, before finished().
    static constexpr int kProgressEvery = 50;  // ms

    explicit SiteWorker(QObject* parent = nullptr);
    // Asks a running job to stop and gives it a moment to end, then lets it go.
    ~SiteWorker() override;

    // Starts `job` on a thread of its own; finished() follows when it has returned. One
    // job at a time: false when one is still running.
    bool start(Job job);
    bool running() const { return job_ != nullptr; }

    // Stops waiting for the running job: it is asked to stop, and neither its progress nor
    // its end is heard of again (finished() does not follow). The objects its closure
    // shares stay alive until its thread ends.
    void abandon();

    // Called on the job's thread each time the job asks whether to stop, before the answer
    // is read; tests use it to hold the job at a known point. Taken by each job at its
    // start.
    std::function<void()> beforeCancelCheck;

    // Threads of jobs still running, let go or not, in this process.
    static int threadsRunning();

public slots:
    void cancel();

signals:
    void progressed(qulonglong done, qulonglong total, const QString& text);
    void finished();

private:
    friend class SiteJob;
    // Delivers the job's progress now, or when kProgressEvery has passed since the last.
    void progressWaiting();
    void deliverProgress(const std::shared_ptr<SiteJob>& job);
    void jobEnded(const std::shared_ptr<SiteJob>& job);

    std::shared_ptr<SiteJob> job_;
    QTimer progressLater_;
    QElapsedTimer sinceProgress_;
};

// Lets go of `owned` on a thread of Qt's pool, where it is destroyed if this was its last
// owner: freeing a large site's plan takes a window's thread tens of milliseconds. The
// pool waits for it when the application ends.
template <class T>
void releaseAside(std::shared_ptr<T>&& owned)
{
    if (owned)
        QThreadPool::globalInstance()->start([held = std::move(owned)]() mutable { held.reset(); });
}

}  // namespace nimbrel

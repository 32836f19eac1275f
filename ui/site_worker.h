#pragma once
// Runs one long job (planning a site, applying a plan, undoing a run) on a thread of its
// own, so that the window keeps answering. The job asks cancelRequested() now and then
// and reports progress with report(); the window hears of both through queued signals,
// never more than one progress event waiting at a time, so a fast job cannot flood it.
#include <QObject>
#include <QString>
#include <atomic>
#include <cstddef>
#include <functional>
#include <mutex>
#include <thread>

namespace nimbrel {

class SiteWorker : public QObject {
    Q_OBJECT
public:
    using Job = std::function<void(SiteWorker&)>;

    explicit SiteWorker(QObject* parent = nullptr);
    // Asks a running job to stop and waits for it.
    ~SiteWorker() override;

    // Starts `job` on the worker thread; finished() follows when it has returned. One job
    // at a time: false when one is still running.
    bool start(Job job);
    bool running() const { return thread_.joinable(); }

    // For the job, on the worker thread.
    bool cancelRequested();
    void report(std::size_t done, std::size_t total, const QString& text);

    // Called on the worker thread each time the job asks whether to stop, before the
    // answer is read; tests use it to hold the job at a known point.
    std::function<void()> beforeCancelCheck;

public slots:
    void cancel() { cancel_ = true; }

signals:
    void progressed(qulonglong done, qulonglong total, const QString& text);
    void finished();

private:
    void deliverProgress();
    void jobEnded();

    std::thread thread_;
    std::atomic<bool> cancel_{false};
    std::mutex mutex_;
    bool progressPending_ = false;  // a delivery is queued and has not run yet
    std::size_t done_ = 0, total_ = 0;
    QString text_;
};

}  // namespace nimbrel

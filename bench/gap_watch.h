#pragma once
// How long the window's thread goes without answering: a 10 ms timer on it records the
// longest gap between two of its ticks, and runs `onTick` at each.
#include <QElapsedTimer>
#include <QTimer>
#include <algorithm>
#include <functional>

namespace nimbrel::bench {

class GapWatch {
public:
    explicit GapWatch(std::function<void()> onTick = {}) : onTick_(std::move(onTick))
    {
        ticker_.setTimerType(Qt::PreciseTimer);
        ticker_.setInterval(10);
        QObject::connect(&ticker_, &QTimer::timeout, [this] {
            longestNs_ = std::max(longestNs_, sinceTick_.nsecsElapsed());
            sinceTick_.start();
            if (onTick_)
                onTick_();
        });
    }
    void start()
    {
        longestNs_ = 0;
        sinceTick_.start();
        ticker_.start();
    }
    void stop() { ticker_.stop(); }
    double longestMs() const { return static_cast<double>(longestNs_) / 1e6; }

private:
    std::function<void()> onTick_;
    QTimer ticker_;
    QElapsedTimer sinceTick_;
    qint64 longestNs_ = 0;
};

}  // namespace nimbrel::bench

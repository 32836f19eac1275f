#include "platform/qt/qt_services.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDesktopServices>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QMessageBox>
#include <QProcess>
#include <QTimer>
#include <QUrl>
#include <ctime>
#include <sys/prctl.h>

namespace nimbrel {

int QtMessageBoxes::show(const std::string& text, Buttons buttons,
                         const std::optional<std::string>& title)
{
    QMessageBox box(owner_ && owner_->isVisible() ? owner_.data() : nullptr);
    box.setWindowTitle(QString::fromStdString(title.value_or("Nimbrel")));
    box.setTextFormat(Qt::PlainText);
    box.setText(QString::fromUtf8(text.data(), static_cast<int>(text.size())));
    switch (buttons) {
    case Buttons::Ok:
        box.setStandardButtons(QMessageBox::Ok);
        break;
    case Buttons::OkCancel:
        box.setStandardButtons(QMessageBox::Ok | QMessageBox::Cancel);
        break;
    case Buttons::YesNo:
        box.setStandardButtons(QMessageBox::Yes | QMessageBox::No);
        break;
    }
    switch (box.exec()) {
    case QMessageBox::Yes:
        return kAnswerYes;
    case QMessageBox::No:
        return kAnswerNo;
    case QMessageBox::Cancel:
        return kAnswerCancel;
    default:
        return buttons == Buttons::YesNo ? kAnswerNo : kAnswerOk;
    }
}

void setApplicationNames()
{
    QCoreApplication::setApplicationName(QStringLiteral("Nimbrel"));
    // Qt puts the display name where a title is empty, and the application name when no
    // display name is set. An empty display name leaves empty titles empty (X11's
    // _NET_WM_NAME and WM_NAME are then empty) and every other title as it is.
    QGuiApplication::setApplicationDisplayName(QStringLiteral(""));
}

namespace {
QElapsedTimer& monotonic()
{
    static QElapsedTimer timer;
    if (!timer.isValid())
        timer.start();
    return timer;
}
}  // namespace

QtEventClock::QtEventClock()
{
    monotonic();
    // Sleeps end when asked, not up to the kernel's default slack of 50 microseconds later:
    // a pass makes thousands of short waits.
    prctl(PR_SET_TIMERSLACK, 1UL, 0UL, 0UL, 0UL);
}

double QtEventClock::now() { return static_cast<double>(monotonic().nsecsElapsed()) / 1e9; }

void EventPacer::processDue(double now)
{
    if (last_ >= 0 && now >= last_ && now - last_ < kInterval)
        return;
    QCoreApplication::processEvents();
    last_ = now;
}

void QtEventClock::processEvents(double maxSeconds)
{
    // A wait shorter than a frame of the screen processes what is due and sleeps the rest
    // on the monotonic clock: nothing the user does could be shown sooner, and a pass of
    // thousands of such waits wakes once each. Longer waits sleep in the event dispatcher
    // until an event comes; its timers count whole milliseconds and wake up to one late,
    // so it is left about a millisecond early and the rest is slept the same way.
    const int dispatcherMs = static_cast<int>(maxSeconds * 1000.0) - 1;
    if (maxSeconds > EventPacer::kFrame && dispatcherMs >= 1) {
        QEventLoop loop;
        QTimer::singleShot(dispatcherMs, Qt::PreciseTimer, &loop, &QEventLoop::quit);
        loop.exec();
        pacer_.processedAt(now());
        return;
    }
    const double end = now() + std::max(0.0, maxSeconds);
    pacer_.processDue(now());
    for (double left = end - now(); left > 0; left = end - now()) {
        const timespec pause{0, static_cast<long>(left * 1e9)};
        nanosleep(&pause, nullptr);
    }
}

void QtPointer::set(int pointer)
{
    const bool hourglass = pointer == kPointerHourglass;
    if (hourglass == hourglass_)
        return;
    hourglass_ = hourglass;
    if (hourglass)
        QApplication::setOverrideCursor(Qt::WaitCursor);
    else
        QApplication::restoreOverrideCursor();
}

bool QtLauncher::start(const std::string& program, const std::vector<std::string>& args)
{
    QStringList list;
    for (const auto& a : args)
        list << QString::fromLocal8Bit(a.data(), static_cast<int>(a.size()));
    // A launcher such as xdg-open starts whatever it finds and ends at once, with an error
    // when it found nothing to open the file with: that counts as "cannot start". A program
    // still running after the grace time has started; it runs on by itself.
    auto* process = new QProcess(QCoreApplication::instance());
    process->setStandardInputFile(QProcess::nullDevice());
    process->setStandardOutputFile(QProcess::nullDevice());
    process->setStandardErrorFile(QProcess::nullDevice());
    process->start(QString::fromStdString(program), list);
    if (!process->waitForStarted(5000)) {
        delete process;
        return false;
    }
    if (process->state() == QProcess::Running) {
        QEventLoop wait;
        QObject::connect(process, &QProcess::finished, &wait, &QEventLoop::quit);
        QTimer::singleShot(graceMs_, &wait, &QEventLoop::quit);
        wait.exec();
    }
    if (process->state() == QProcess::NotRunning) {
        const bool ok = process->exitStatus() == QProcess::NormalExit && process->exitCode() == 0;
        process->deleteLater();
        return ok;
    }
    QObject::connect(process, &QProcess::finished, process, &QObject::deleteLater);
    return true;
}

void QtLauncher::openAddress(const std::string& url)
{
    QDesktopServices::openUrl(QUrl(QString::fromStdString(url)));
}

}  // namespace nimbrel

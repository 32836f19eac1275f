// The Qt services with real programs and a real event loop.
#include <QtTest>

#include "platform/qt/qt_services.h"
#include "support/temp_dir.h"

using namespace nimbrel;

class QtServicesTest : public QObject {
    Q_OBJECT

private slots:
    // What counts as "started": a program that runs, or ends well within the grace time.
    void launcherReportsWhatStarted_data()
    {
        QTest::addColumn<QString>("program");
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<bool>("started");
        QTest::newRow("ends well") << "true" << QStringList{} << true;
        QTest::newRow("ends with an error, as xdg-open without a handler") << "false" << QStringList{} << false;
        QTest::newRow("missing program") << "nimbrel-no-such-program" << QStringList{} << false;
        QTest::newRow("still running") << "sleep" << QStringList{"5"} << true;
    }
    void launcherReportsWhatStarted()
    {
        QFETCH(QString, program);
        QFETCH(QStringList, args);
        QFETCH(bool, started);
        QtLauncher launcher(200);
        std::vector<std::string> list;
        for (const auto& a : args)
            list.push_back(a.toStdString());
        QCOMPARE(launcher.start(program.toStdString(), list), started);
    }

    // The path goes as one argument, blanks and all, with no shell in between.
    void launcherPassesThePathAsOneArgument()
    {
        test::TempDir dir;
        const std::string path = dir.path("My Folder; echo x/LICENSE.txt");
        dir.createFile("My Folder; echo x/LICENSE.txt", "licence");
        QtLauncher launcher(2000);
        QVERIFY(launcher.start("test", {"-f", path}));
        QVERIFY(!launcher.start("test", {"-f", dir.path("My")}));
    }

    void clockWaitsTheTimeAsked()
    {
        QtEventClock clock;
        const double start = clock.now();
        clock.processEvents(0.05);
        QVERIFY(clock.now() - start >= 0.045);
    }

    // A pass's short waits still handle what the user does: events are processed at most
    // 20 times a second, but never fewer, however short the waits and whatever comes in.
    void shortWaitsStillProcessEvents()
    {
        QtEventClock clock;
        int handled = 0;
        QTimer::singleShot(0, [&handled] { ++handled; });
        clock.processEvents(0.005);
        QCOMPARE(handled, 1);  // the first wait processes what is pending

        // A click that arrives in the middle of a run of 5-ms waits is handled within the
        // next 50 ms (here with room for a loaded machine).
        QTimer::singleShot(0, [&handled] { ++handled; });
        const double start = clock.now();
        while (handled < 2 && clock.now() - start < 1.0)
            clock.processEvents(0.005);
        QCOMPARE(handled, 2);
        QVERIFY(clock.now() - start < 0.25);
    }
};

QTEST_MAIN(QtServicesTest)
#include "tst_qt_services.moc"

// The window's drive list with real shares, one of which stops answering: the window goes
// on, the list says which share does not answer, and picking it reads nothing from it.
#include <QComboBox>
#include <QtTest>
#include <cstdlib>

#include "gui/support/form_rig.h"

using namespace nimbrel;
using namespace nimbrel::test;

class ShareDrivesTest : public QObject {
    Q_OBJECT

private slots:
    void aShareThatDoesNotAnswerIsShownSo()
    {
        if (!std::getenv("NIMBREL_SHARES"))
            QSKIP("runs inside tests/shares/shares.sh, which starts the servers");
        const std::string frozen = std::getenv("NIMBREL_SHARE_SMB");
        const std::string answering = std::getenv("NIMBREL_SHARE_SMB_RO");
        std::vector<Volume> shares;
        for (const Volume& volume : makeSystemVolumes()->volumes())
            if (volume.network)
                shares.push_back(volume);
        QVERIFY(shares.size() >= 4);
        QVERIFY(std::system("bash \"$NIMBREL_SHARES/shares.sh\" freeze smb") == 0);
        FormRig rig(shares);
        rig.form->show();
        QComboBox* drives = rig.form->DiskDrv;
        const auto entry = [&](const std::string& root) {
            for (int i = 0; i < drives->count(); ++i)
                if (drives->itemText(i).startsWith(QString::fromStdString(root)))
                    return i;
            return -1;
        };
        const int frozenEntry = entry(frozen);
        QVERIFY(frozenEntry >= 0);
        QVERIFY(drives->itemText(frozenEntry).contains("[smb://127.0.0.1/site]"));
        QTRY_VERIFY_WITH_TIMEOUT(drives->itemText(frozenEntry).endsWith("(not answering)"), 20000);
        QVERIFY(!drives->itemText(entry(answering)).endsWith("(not answering)"));

        // Picking it shows the drive failure and leaves the lists where they were.
        const std::string before = rig.form->lists().treePath();
        drives->setCurrentIndex(frozenEntry);
        rig.form->DiskDrv_Change(frozenEntry);
        QCOMPARE(rig.messages.shown.size(), std::size_t(1));
        QCOMPARE(QString::fromStdString(rig.form->lists().treePath()), QString::fromStdString(before));

        // Once it answers again, picking it asks again, and the lists show it.
        QVERIFY(std::system("bash \"$NIMBREL_SHARES/shares.sh\" thaw smb") == 0);
        rig.form->DiskDrv_Change(frozenEntry);
        QCOMPARE(QString::fromStdString(rig.form->lists().treePath()), QString::fromStdString(frozen));
        QVERIFY(!drives->itemText(frozenEntry).endsWith("(not answering)"));
        QCOMPARE(rig.messages.shown.size(), std::size_t(1));
    }
};

QTEST_MAIN(ShareDrivesTest)
#include "tst_share_drives.moc"

#pragma once
// The "map a network drive" dialog: asks for a share address and mounts it through the
// desktop's own network mounts (`gio mount`). It reports its own failures; callers do not
// look at its result.
#include <QDialog>

class QLabel;
class QLineEdit;
class QPushButton;

namespace nimbrel {

class NetworkDriveDialog : public QDialog {
    Q_OBJECT
public:
    explicit NetworkDriveDialog(QWidget* parent = nullptr);

    // Whether `address` names a share this dialog can mount (smb, sftp, dav, davs, ftp).
    static bool isShareAddress(const QString& address);

    QLineEdit* address = nullptr;
    QLabel* status = nullptr;
    QPushButton* mountButton = nullptr;

private:
    void mountShare();
    void setStatus(const QString& text);
};

}  // namespace nimbrel

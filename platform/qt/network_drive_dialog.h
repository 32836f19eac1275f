#pragma once
// The "map a network drive" dialog: asks for a share address and, for a share that is not
// open to everyone, a user name, a domain (Windows shares) and a password, and mounts the
// share through the desktop's own network mounts (`gio mount`). The credentials reach gio
// only through its standard input, as answers to its own prompts; the password is never
// kept after a try. The dialog reports its own failures; callers do not look at its result.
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
    QLineEdit* user = nullptr;
    QLineEdit* domain = nullptr;    // Windows shares (smb) only
    QLineEdit* password = nullptr;  // hidden as typed; emptied after every try
    QLabel* status = nullptr;
    QPushButton* mountButton = nullptr;

private:
    void mountShare();
    void setStatus(const QString& text);
    void addressChanged();
};

}  // namespace nimbrel

#include "platform/qt/network_drive_dialog.h"

#include <QDialogButtonBox>
#include <QEventLoop>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QUrl>
#include <QVBoxLayout>

namespace nimbrel {

NetworkDriveDialog::NetworkDriveDialog(QWidget* parent) : QDialog(parent)
{
    setWindowTitle("Map Network Drive");
    setModal(true);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(new QLabel("Share address (smb://, sftp://, dav://, ftp://):", this));
    address = new QLineEdit(this);
    address->setPlaceholderText("smb://server/share");
    layout->addWidget(address);
    status = new QLabel(this);
    status->setWordWrap(true);
    layout->addWidget(status);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Cancel, this);
    mountButton = buttons->addButton("Mount", QDialogButtonBox::AcceptRole);
    layout->addWidget(buttons);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    connect(mountButton, &QPushButton::clicked, this, &NetworkDriveDialog::mountShare);
    resize(420, sizeHint().height());
}

bool NetworkDriveDialog::isShareAddress(const QString& text)
{
    const QUrl url(text.trimmed(), QUrl::StrictMode);
    static const QStringList schemes = {"smb", "sftp", "dav", "davs", "ftp"};
    return url.isValid() && schemes.contains(url.scheme().toLower()) && !url.host().isEmpty();
}

void NetworkDriveDialog::setStatus(const QString& text)
{
    status->setText(text);
    // A report of several lines makes the dialog taller rather than being cut off.
    const int needed = heightForWidth(width());
    if (needed > height())
        resize(width(), needed);
}

void NetworkDriveDialog::mountShare()
{
    const QString target = address->text().trimmed();
    if (!isShareAddress(target)) {
        setStatus("Please enter a share address such as smb://server/share.");
        return;
    }
    // The address goes to gio as one argument; no shell sees it. Closing its input makes a
    // share that asks for a password fail instead of waiting for a terminal.
    QProcess gio;
    gio.setProcessChannelMode(QProcess::MergedChannels);
    mountButton->setEnabled(false);
    setStatus("Mounting " + target + " ...");
    QEventLoop wait;
    connect(&gio, &QProcess::finished, &wait, &QEventLoop::quit);
    connect(&gio, &QProcess::errorOccurred, &wait, &QEventLoop::quit);
    gio.start("gio", {"mount", "--", target});
    gio.closeWriteChannel();
    if (gio.state() != QProcess::NotRunning)
        wait.exec();
    mountButton->setEnabled(true);
    if (gio.error() == QProcess::FailedToStart) {
        setStatus("The desktop's network mounts (gio) are not available on this system.");
        return;
    }
    if (gio.exitStatus() != QProcess::NormalExit || gio.exitCode() != 0) {
        const QString why = QString::fromLocal8Bit(gio.readAll()).trimmed();
        setStatus("Could not mount " + target + ": " + (why.isEmpty() ? "unknown error" : why));
        return;
    }
    accept();
}

}  // namespace nimbrel

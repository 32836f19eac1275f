#include "platform/qt/network_drive_dialog.h"

#include <QDialogButtonBox>
#include <QEventLoop>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QUrl>
#include <QVBoxLayout>

namespace nimbrel {

namespace {

// What gio reads for one prompt: a line of at most 255 bytes with its line break.
constexpr int kLongestAnswer = 254;

// The credentials for one try. The bytes are overwritten when the try is over.
struct Credentials {
    QByteArray user;
    QByteArray domain;
    QByteArray password;

    ~Credentials()
    {
        user.fill('\0');
        domain.fill('\0');
        password.fill('\0');
    }
    bool anonymous() const { return user.isEmpty() && password.isEmpty(); }
};

struct MountResult {
    bool started = true;
    bool mounted = false;
    bool credentialsAsked = false;  // gio asked for a user name or password
    bool refused = false;           // it asked again after they were given
    QString report;                 // what gio said about a failure
};

// Runs `gio mount` on `target` and answers its prompts. gio asks on its standard output
// ("User [default]: ", "Domain [default]: ", "Password: ", in that order, each only when the
// share wants it) and reads each answer as one line of its standard input; an empty line
// takes the default. A prompt asked a second time means the answers were refused: the
// input is closed then, which makes gio give up instead of waiting. Without credentials gio
// is told to log in anonymously where the share allows it, and its input is closed at once.
MountResult runGioMount(const QString& target, const Credentials& credentials)
{
    MountResult result;
    QProcess gio;
    // gio's prompts and messages in English, whatever the desktop's language.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("LC_ALL"), QStringLiteral("C.UTF-8"));
    environment.remove(QStringLiteral("LANGUAGE"));
    gio.setProcessEnvironment(environment);

    QByteArray output;  // gio's standard output; each answered prompt ends a line here
    QList<QByteArray> answered;
    QEventLoop wait;
    QObject::connect(&gio, &QProcess::readyReadStandardOutput, &wait, [&] {
        output += gio.readAllStandardOutput();
        if (!output.endsWith(": "))
            return;  // no prompt waiting for an answer
        const QByteArray prompt = output.mid(output.lastIndexOf('\n') + 1);
        output += '\n';
        const QByteArray kind = prompt.left(prompt.indexOf(prompt.contains('[') ? " [" : ":"));
        const QByteArray* answer = kind == "User"       ? &credentials.user
                                   : kind == "Domain"   ? &credentials.domain
                                   : kind == "Password" ? &credentials.password
                                                        : nullptr;
        if (answer)
            result.credentialsAsked = true;
        if (!answer || credentials.anonymous() || answered.contains(kind)) {
            result.refused = answer && answered.contains(kind);
            gio.closeWriteChannel();
            return;
        }
        answered.append(kind);
        gio.write(*answer);
        gio.write("\n", 1);
        if (kind == "Password")
            gio.closeWriteChannel();  // all that was asked has been given
    });
    QObject::connect(&gio, &QProcess::finished, &wait, &QEventLoop::quit);
    QObject::connect(&gio, &QProcess::errorOccurred, &wait, &QEventLoop::quit);

    QStringList args{QStringLiteral("mount")};
    if (credentials.anonymous())
        args << QStringLiteral("--anonymous");
    args << QStringLiteral("--") << target;
    gio.start(QStringLiteral("gio"), args);
    if (credentials.anonymous())
        gio.closeWriteChannel();
    if (gio.state() != QProcess::NotRunning)
        wait.exec();

    if (gio.error() == QProcess::FailedToStart) {
        result.started = false;
        return result;
    }
    result.mounted = gio.exitStatus() == QProcess::NormalExit && gio.exitCode() == 0;
    QString report = QString::fromLocal8Bit(gio.readAllStandardError()).trimmed();
    if (report.isEmpty())
        report = QString::fromLocal8Bit(output + gio.readAllStandardOutput()).trimmed();
    result.report = report;
    return result;
}

}  // namespace

NetworkDriveDialog::NetworkDriveDialog(QWidget* parent) : QDialog(parent)
{
    setWindowTitle("Map Network Drive");
    setModal(true);
    auto* layout = new QVBoxLayout(this);
    auto* form = new QFormLayout;
    address = new QLineEdit(this);
    address->setPlaceholderText("smb://server/share");
    form->addRow("Share address (smb://, sftp://, dav://, ftp://):", address);
    user = new QLineEdit(this);
    form->addRow("User name:", user);
    domain = new QLineEdit(this);
    domain->setPlaceholderText("Windows shares only");
    form->addRow("Domain:", domain);
    password = new QLineEdit(this);
    password->setEchoMode(QLineEdit::Password);
    form->addRow("Password:", password);
    form->setRowWrapPolicy(QFormLayout::WrapLongRows);
    layout->addLayout(form);
    auto* hint = new QLabel("Leave the user name and password empty for a share open to everyone.",
                            this);
    hint->setWordWrap(true);
    layout->addWidget(hint);
    status = new QLabel(this);
    status->setTextFormat(Qt::PlainText);  // addresses and gio's reports, shown as they are
    status->setWordWrap(true);
    layout->addWidget(status);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Cancel, this);
    mountButton = buttons->addButton("Mount", QDialogButtonBox::AcceptRole);
    layout->addWidget(buttons);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    connect(mountButton, &QPushButton::clicked, this, &NetworkDriveDialog::mountShare);
    connect(address, &QLineEdit::textChanged, this, &NetworkDriveDialog::addressChanged);
    addressChanged();
    resize(460, sizeHint().height());
}

bool NetworkDriveDialog::isShareAddress(const QString& text)
{
    const QUrl url(text.trimmed(), QUrl::StrictMode);
    static const QStringList schemes = {"smb", "sftp", "dav", "davs", "ftp"};
    return url.isValid() && schemes.contains(url.scheme().toLower()) && !url.host().isEmpty();
}

void NetworkDriveDialog::addressChanged()
{
    // Only Windows shares know domains; the domain box stays for them alone.
    const QString scheme = QUrl(address->text().trimmed()).scheme().toLower();
    domain->setEnabled(scheme.isEmpty() || scheme == QLatin1String("smb"));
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
    if (!QUrl(target).password().isEmpty()) {
        // A password in the address would be seen by every program on this computer.
        setStatus("Please type the password in the Password box, not in the address.");
        return;
    }
    Credentials credentials;
    credentials.user = user->text().toUtf8();
    if (domain->isEnabled())
        credentials.domain = domain->text().toUtf8();
    {
        QString typed = password->text();
        credentials.password = typed.toUtf8();
        typed.fill(QChar(0));
    }
    password->clear();
    for (const QByteArray* field : {&credentials.user, &credentials.domain, &credentials.password}) {
        if (field->size() > kLongestAnswer || field->contains('\n') || field->contains('\r')) {
            setStatus(QString("The user name, domain and password can hold at most %1 bytes "
                              "each, on one line.")
                          .arg(kLongestAnswer));
            return;
        }
    }

    mountButton->setEnabled(false);
    setStatus("Mounting " + target + " ...");
    const MountResult result = runGioMount(target, credentials);
    mountButton->setEnabled(true);
    if (!result.started) {
        setStatus("The desktop's network mounts (gio) are not available on this system.");
        return;
    }
    if (result.mounted) {
        accept();
        return;
    }
    if (result.refused) {
        setStatus("The share did not accept the user name or password. Please check them and "
                  "try again.");
        password->setFocus();
        return;
    }
    if (credentials.anonymous() &&
        (result.credentialsAsked || result.report.contains("Anonymous access denied"))) {
        setStatus(target + " is not open to everyone. Please enter a user name and password.");
        user->setFocus();
        return;
    }
    setStatus("Could not mount " + target + ": " +
              (result.report.isEmpty() ? QString("unknown error") : result.report));
}

}  // namespace nimbrel

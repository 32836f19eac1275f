#include "windows/aboutbox.h"

#include <QEvent>
#include <QGuiApplication>
#include <QLabel>
#include <QMouseEvent>
#include <QPointer>
#include <QPushButton>
#include <QScreen>

#include "engine/routines.h"
#include "windows/look.h"

// The artwork is compiled into the (static) window library; registering it here keeps the
// linker from dropping it. Registering twice is harmless.
static void loadArtwork() { Q_INIT_RESOURCE(nimbrel); }

namespace nimbrel {

namespace {

const QColor kGrey(0x80, 0x80, 0x80);
const QColor kLinkBlue(0x00, 0x00, 0xFF);

QCursor pointingHand()
{
    const QPixmap hand(QStringLiteral(":/images/hand32.png"));
    if (hand.isNull())
        return QCursor(Qt::PointingHandCursor);
    return QCursor(hand, AboutBox::kHandHotX, AboutBox::kHandHotY);
}

void centreOnScreen(QWidget* window, QScreen* screen)
{
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    if (!screen)
        return;
    const QRect area = screen->availableGeometry();
    window->move(area.center() - QPoint(window->width() / 2, window->height() / 2));
}

}  // namespace

QString AboutBox::webAddress() { return QStringLiteral(NIMBREL_WEB_ADDRESS); }

AboutBox::AboutBox(Context& ctx, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint), ctx_(ctx)
{
    using namespace look;
    loadArtwork();
    setModal(true);
    setWindowTitle(QString());
    setFixedSize(px(7356), px(4488));
    setFont(sansFont(9.6, true));
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, kGrey);
    setPalette(palette);
    setAutoFillBackground(true);
    // Closing the box never ends the program: the main window comes back afterwards.
    setAttribute(Qt::WA_QuitOnClose, false);

    // The design measured the banner's place at 12 twips to a pixel; here the picture
    // keeps its own 452 x 201 pixels from the same top left corner.
    Image1 = new QLabel(this);
    Image1->setPixmap(QPixmap(QStringLiteral(":/images/banner.png")));
    Image1->setGeometry(px(240), px(48), 452, 201);

    Label5 = new QLabel(this);
    Label5->setGeometry(twipRect(720, 3480, 5655, 495));
    Label5->setTextFormat(Qt::PlainText);
    Label5->setWordWrap(true);
    Label5->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    Label5->setFont(sansFont(9.6, true, false, true));
    QPalette link = Label5->palette();
    link.setColor(QPalette::WindowText, kLinkBlue);
    link.setColor(QPalette::Window, kGrey);
    Label5->setPalette(link);
    Label5->setText(QStringLiteral("For support or questions, visit my site:  ") + webAddress());
    Label5->setCursor(pointingHand());
    Label5->installEventFilter(this);

    btn_OK = new QPushButton(QStringLiteral("OK"), this);
    btn_OK->setGeometry(twipRect(5640, 3960, 1035, 360));
    btn_OK->setDefault(true);
    connect(btn_OK, &QPushButton::clicked, this, &AboutBox::btn_Ok_Click);
}

bool AboutBox::eventFilter(QObject* watched, QEvent* event)
{
    // A click: the left button released over the link.
    if (watched == Label5 && event->type() == QEvent::MouseButtonRelease) {
        auto* mouse = static_cast<QMouseEvent*>(event);
        if (mouse->button() == Qt::LeftButton
            && Label5->rect().contains(mouse->position().toPoint()))
            Label5_Click();
    }
    return QDialog::eventFilter(watched, event);
}

void AboutBox::btn_Ok_Click()
{
    ClickSoundByName(ctx_);
    accept();
}

void AboutBox::Label5_Click()
{
    ctx_.launcher.openAddress("http://" + webAddress().toStdString());
}

void showAboutBox(Context& ctx, QWidget* mainWindow)
{
    QPointer<QWidget> main(mainWindow);
    QScreen* screen = main ? main->screen() : nullptr;
    if (main)
        main->hide();
    {
        // No parent: the box stands in for the hidden main window, task bar included.
        AboutBox box(ctx);
        centreOnScreen(&box, screen);
        box.exec();
    }
    if (main) {
        main->show();
        main->raise();
        main->activateWindow();
    }
}

}  // namespace nimbrel

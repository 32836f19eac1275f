// Construction and the surface of the main window. Handlers are in form1_handlers.cpp.
#include "ui/form1.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QListView>
#include <QMenu>
#include <QMenuBar>
#include <QPaintEvent>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QScreen>
#include <QTextCursor>
#include <QTextDocument>
#include <QTimer>

#include "engine/passes.h"
#include "platform/paths.h"
#include "ui/click_label.h"
#include "ui/drive_answers.h"
#include "ui/list_models.h"
#include "ui/site_commands.h"
#include "windows/site_help.h"
#include "viewer/viewer.h"
#include "windows/form2.h"
#include "windows/look.h"

namespace nimbrel {

namespace {

using look::px;
using look::twipRect;

constexpr int kClientWidth = 9504 / 15;
constexpr int kClientHeight = 6990 / 15;  // down to the progress row's frame

const char* const kHintCaption = "Covert ALL text to lower case?";

// The background picture under every control.
class Backdrop : public QWidget {
public:
    using QWidget::QWidget;

protected:
    // Only the part asked for is drawn: most repaints are a few pixels beside a control.
    void paintEvent(QPaintEvent* event) override
    {
        const QRect area = event->rect();
        QPainter p(this);
        static const QPixmap picture(":/images/background.png");
        const QRect pictured = area & picture.rect();
        if (pictured != area)
            p.fillRect(area, Qt::white);
        if (!pictured.isEmpty())
            p.drawPixmap(pictured, picture, pictured);
        const QLine lines[] = {{px(0), px(6720), px(9480), px(6720)},      // Line1
                               {px(9480), px(6720), px(9480), px(6960)}};  // Line2
        p.setPen(QColor(0x00, 0x00, 0xC0));
        for (const QLine& line : lines)
            if (area.intersects(QRect(line.p1(), line.p2()).normalized().adjusted(0, 0, 1, 1)))
                p.drawLine(line);
    }
};

// The progress bar: a button without caption that is all one colour. It paints the colour
// itself, so a change of colour repaints the bar alone; a palette change would travel
// through the style and every child, twice a file in a large folder. Its width grows far
// past the window's edge, where it is cut off: the part beyond the window is not laid out,
// so a bar that has reached the edge repaints nothing when it grows on.
class ProgressBar : public QPushButton {
public:
    explicit ProgressBar(QWidget* parent) : QPushButton(parent)
    {
        parent->installEventFilter(this);
    }
    void setColour(QRgb rgb)
    {
        if (rgb == colour_)
            return;
        colour_ = rgb;
        update();
    }
    void setWidthPixels(int pixels)
    {
        wanted_ = pixels;
        fitToWindow();
    }

protected:
    bool event(QEvent* event) override
    {
        const bool handled = QPushButton::event(event);
        // Opaque, so that nothing beneath it is painted again with it; the style's polish
        // takes the flag away, so it is set after.
        if (event->type() == QEvent::Polish)
            setAttribute(Qt::WA_OpaquePaintEvent);
        return handled;
    }
    void paintEvent(QPaintEvent* event) override
    {
        QPainter p(this);
        p.fillRect(event->rect(), QColor::fromRgb(colour_));
    }
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched == parentWidget() && event->type() == QEvent::Resize)
            fitToWindow();
        return QPushButton::eventFilter(watched, event);
    }

private:
    void fitToWindow()
    {
        const int shown = std::min(wanted_, std::max(0, parentWidget()->width() - x()));
        if (shown != width())
            resize(shown, height());
    }

    QRgb colour_ = qRgb(0, 0, 0xFF);
    int wanted_ = 0;
};

void setColours(QWidget* w, const QString& foreground, const QString& background)
{
    QPalette pal = w->palette();
    pal.setColor(QPalette::WindowText, QColor(foreground));
    pal.setColor(QPalette::Text, QColor(foreground));
    pal.setColor(QPalette::Window, QColor(background));
    pal.setColor(QPalette::Base, QColor(background));
    w->setPalette(pal);
    w->setAutoFillBackground(true);
}

}  // namespace

Form1::Form1(const Form1Services& services, QWidget* parent)
    : QMainWindow(parent),
      services_(services),
      lists_(services.folders),
      ctx_{services.messages, services.sound, services.clock, services.pointer,
           services.launcher, services.folders, *this, state_},
      passes_(std::make_unique<RenamePasses>(ctx_)),
      viewer_(std::make_unique<Viewer>(ctx_)),
      site_(new SiteCommands(ctx_, this))
{
    setWindowTitle("Nimbrel");
    setWindowIcon(QIcon(":/images/nimbrel.png"));
    setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint |
                   Qt::CustomizeWindowHint);
    buildControls();
    buildMenu();
    // Shares are asked whether they answer apart from the window; the drive list shows
    // the ones that give no answer.
    driveAnswers_ = new DriveAnswers(this);
    connect(driveAnswers_, &DriveAnswers::learnt, this, [this](const QString& root, bool answers) {
        const auto& drives = lists_.drives();
        for (std::size_t i = 0; i < drives.size() && i < static_cast<std::size_t>(DiskDrv->count()); ++i)
            if (QString::fromStdString(drives[i].root) == root)
                DiskDrv->setItemText(static_cast<int>(i), driveText(drives[i], answers));
    });
    resize(kClientWidth, kClientHeight + menuBar()->sizeHint().height());

    endProgram = [] {
        QApplication::closeAllWindows();
        std::fflush(nullptr);
        std::_Exit(0);
    };
    showNetworkDialog = [] {};

    nextFrame_ = new QTimer(this);
    nextFrame_->setSingleShot(true);
    nextFrame_->setTimerType(Qt::PreciseTimer);
    connect(nextFrame_, &QTimer::timeout, this, [this] {
        QCoreApplication::postEvent(this, new QEvent(QEvent::UpdateRequest), Qt::LowEventPriority);
    });

    // The lists start at the folder that was current when the program started; where that
    // cannot be read (gone, or not ours to list), at the nearest folder above it that can.
    lists_.setObserver(this);
    std::string start = services_.folders.currentFolder();
    while (lists_.setTreePath(start) && start != "/")
        start = parentOf(start);
    lists_.selectDriveOf(start);
    // Until Form_Load, another read of the lists, or the first events.
    startReadCurrent_ = true;
    QTimer::singleShot(0, this, [this] { startReadCurrent_ = false; });
}

Form1::~Form1()
{
    lists_.setObserver(nullptr);
    delete help_;
}

bool Form1::event(QEvent* event)
{
    // At most one repaint a frame of the screen. A pass changes text1 and the progress bar
    // hundreds of times a second and processes events after each change; painting every
    // change would cost more than the renames, and the screen shows one a frame anyway.
    // A repaint asked for sooner is made at the start of the next frame, with everything
    // that changed until then.
    if (event->type() == QEvent::UpdateRequest) {
        const double hz = screen() && screen()->refreshRate() > 1 ? screen()->refreshRate() : 60.0;
        const qint64 frameNs = static_cast<qint64>(1e9 / hz);
        if (lastPaint_.isValid() && lastPaint_.nsecsElapsed() < frameNs) {
            if (!nextFrame_->isActive())
                nextFrame_->start(static_cast<int>((frameNs - lastPaint_.nsecsElapsed()) / 1000000) + 1);
            return true;
        }
        lastPaint_.start();
    }
    return QMainWindow::event(event);
}

ClickLabel* Form1::sideLabel(const QString& text, int x, int y, int w, int h, const QFont& f,
                             const QString& colour)
{
    auto* label = new ClickLabel(text, centralWidget());
    label->setGeometry(twipRect(x, y, w, h));
    // Liberation Sans runs wider than the fonts the layout was drawn with: a caption meant
    // for one line is set a little smaller until it fits on one.
    QFont fitted = f;
    const QRect box = twipRect(x, y, w, h);
    while (QFontMetrics(fitted).height() * 2 > box.height() &&
           QFontMetrics(fitted).horizontalAdvance(text) > box.width() - 4 &&
           fitted.pointSizeF() > 6)
        fitted.setPointSizeF(fitted.pointSizeF() - 0.5);
    label->setFont(fitted);
    label->setAlignment(Qt::AlignCenter);
    label->setWordWrap(true);
    setColours(label, colour, "#FFFFFF");
    label->setBorder(false);
    return label;
}

ClickLabel* Form1::bulb(int x, int y)
{
    static const QPixmap picture(":/images/bulb.png");
    auto* b = new ClickLabel(centralWidget());
    b->setPixmap(picture);
    b->setGeometry(px(x), px(y), 17, 17);
    b->setCursor(Qt::PointingHandCursor);
    return b;
}

void Form1::buildControls()
{
    auto* client = new Backdrop(this);
    setCentralWidget(client);

    Command3 = new QPushButton("Network Drives", client);
    Command3->setGeometry(twipRect(4680, 840, 1212, 252));
    Command3->setFont(look::sansFont(7.8));

    DiskDrv = new QComboBox(client);
    DiskDrv->setGeometry(twipRect(4080, 1200, 2535, 315));
    DiskDrv->setToolTip("Change your drive letter here");
    setColours(DiskDrv, "#000000", "#C0C0C0");
    // A drop-down list paints its face in the button colour, shaded by most styles: the
    // face is drawn flat instead.
    DiskDrv->setStyleSheet("QComboBox { background-color: #C0C0C0; color: #000000; "
                           "border: 1px solid #808080; padding-left: 3px; }");

    folderModel_ = new FolderListModel(lists_, this);
    TreeDir = new QListView(client);
    TreeDir->setModel(folderModel_);
    TreeDir->setGeometry(twipRect(4140, 1500, 2430, 3690));
    TreeDir->setToolTip("Double click to open this folder");
    TreeDir->setUniformItemSizes(true);
    TreeDir->setEditTriggers(QAbstractItemView::NoEditTriggers);
    TreeDir->viewport()->installEventFilter(this);
    setColours(TreeDir, "#000000", "#E0E0E0");

    fileModel_ = new FileListModel(lists_, this);
    FileFlb = new QListView(client);
    FileFlb->setModel(fileModel_);
    FileFlb->setGeometry(twipRect(6600, 1200, 2595, 3912));
    FileFlb->setToolTip(
        "Double click a file to change it to lower case.   RIGHT click a file to view it!");
    FileFlb->setUniformItemSizes(true);
    FileFlb->setLayoutMode(QListView::Batched);
    FileFlb->setEditTriggers(QAbstractItemView::NoEditTriggers);
    FileFlb->viewport()->installEventFilter(this);
    setColours(FileFlb, "#000000", "#E0E0E0");

    text1 = new QPlainTextEdit(client);
    text1->setGeometry(twipRect(4200, 5280, 5055, 1455));
    // Plain text: no ligatures or kerning, so that a line is laid out without the shaping
    // engine; a pass shows a new line up to 20 times a second. Scripts that cannot be read
    // without shaping are still shaped.
    QFont plain = look::sansFont(7.8);
    plain.setStyleStrategy(QFont::PreferNoShaping);
    text1->setFont(plain);
    text1->setLineWrapMode(QPlainTextEdit::NoWrap);
    text1->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    text1->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    setColours(text1, "#000000", "#E0E0E0");
    setText("Click a file ONCE, then on the menu, select Open File to view. \r\n");
    connect(text1->document(), &QTextDocument::contentsChanged, this, [this] {
        if (!settingText_)
            textEdited_ = true;
    });

    const QString sideBlue = "#0000C0";
    Label1 = sideLabel("Change Files To Lower case", 360, 1080, 3135, 375,
                       look::sansFont(12, true, true), sideBlue);
    Label2 = sideLabel("Change ALL Files in ALL Subdirectories To Lower", 360, 1680, 3135, 615,
                       look::sansFont(7.8, true, true), sideBlue);
    Label3 = sideLabel("Open File for Viewing", 360, 2280, 3135, 375,
                       look::sansFont(14.4, false, true), sideBlue);
    Label4 = sideLabel("Help", 360, 3720, 3135, 495, look::sansFont(18, true), "#0000FF");
    Label5 = sideLabel("Cancel or clear text box", 360, 4320, 3135, 375,
                       look::sansFont(14.4, false, true), sideBlue);
    Label7 = sideLabel("AbOut tHiS prOgRam", 360, 5040, 3135, 375, look::sansFont(9.6),
                       sideBlue);
    Label8 = sideLabel("Exit", 360, 5880, 3135, 495,
                       look::sansFont(12, true, false, true), "#FF0000");
    Label9 = sideLabel(kHintCaption, 240, 2880, 3495, 615,
                       look::sansFont(14.4, true), "#0000FF");
    bulb_on_1 = bulb(0, 1080);
    bulb_on_2 = bulb(0, 1680);
    bulb_on_3 = bulb(0, 2280);
    bulb_on_4 = bulb(0, 3840);
    bulb_on_5 = bulb(0, 4320);
    bulb_on_7 = bulb(0, 5040);
    bulb_on_8 = bulb(0, 6000);
    bulb_on_9 = bulb(0, 2880);
    Label9->hide();
    bulb_on_9->hide();

    auto* bar = new ProgressBar(client);
    Command1 = bar;
    Command1->setGeometry(twipRect(0, 6720, 135, 255));
    bar->setWidthPixels(Command1->width());
    Command1->setFlat(true);
    Command1->setFocusPolicy(Qt::NoFocus);
    setProgressColor(kBlue);
    Command1->hide();

    FilesLbl = new QLabel(client);
    FilesLbl->setGeometry(twipRect(7560, 600, 135, 255));
    FilesLbl->setAttribute(Qt::WA_TranslucentBackground);

    const std::pair<ClickLabel*, void (Form1::*)()> clicks[] = {
        {Label1, &Form1::Label1_Click},    {bulb_on_1, &Form1::Label1_Click},
        {Label2, &Form1::Label2_Click},    {bulb_on_2, &Form1::Label2_Click},
        {Label3, &Form1::Label3_Click},    {bulb_on_3, &Form1::Label3_Click},
        {Label4, &Form1::Label4_Click},    {bulb_on_4, &Form1::Label4_Click},
        {Label5, &Form1::Label5_Click},    {bulb_on_5, &Form1::Label5_Click},
        {Label7, &Form1::Label7_Click},    {bulb_on_7, &Form1::Label7_Click},
        {Label8, &Form1::Label8_Click},    {bulb_on_8, &Form1::Label8_Click},
        {Label9, &Form1::Label9_Click},    {bulb_on_9, &Form1::Label9_Click},
    };
    for (const auto& [label, handler] : clicks)
        connect(label, &ClickLabel::clicked, this, handler);
    connect(Command3, &QPushButton::clicked, this, &Form1::Command3_Click);
    connect(DiskDrv, qOverload<int>(&QComboBox::activated), this, &Form1::DiskDrv_Change);
    connect(TreeDir, &QListView::doubleClicked, this,
            [this](const QModelIndex& index) { TreeDir_DblClick(index.row()); });
    connect(FileFlb, &QListView::doubleClicked, this, &Form1::FileFlb_DblClick);
    connect(FileFlb->selectionModel(), &QItemSelectionModel::currentChanged, this,
            [this](const QModelIndex& current) {
                lists_.selectFile(current.isValid() ? current.row() : -1);
            });
}

void Form1::buildMenu()
{
    fileMenu = menuBar()->addMenu("&File");
    const std::pair<const char*, void (Form1::*)()> items[] = {
        {"&Change ALL To Lower case ", &Form1::doit2_Click},
        {"Change &ALL Files in current PLUS all files in Subdirectories to Lower Case",
         &Form1::doall_subs_Click},
        {"Do all &UPPER Case, skip miXed CaSe", &Form1::skip_mixed_Click},
        {"Open File for &Viewing", &Form1::openfile_Click},
        {"Map Network Dirve", &Form1::mapnet_Click},
        {"&Help", &Form1::helpme_Click},
        {"&Cancel or clear Text Box", &Form1::clearme_Click},
        {"Lower Folders Names", &Form1::Lowerfolders},
        {"&AbOut tHiS prOgRam", &Form1::about1_Click},
        {"&Exit", &Form1::quits1_Click},
    };
    for (int i = 0; i < 10; ++i) {
        menuItems[i] = fileMenu->addAction(items[i].first);
        connect(menuItems[i], &QAction::triggered, this, items[i].second);
    }
    // The first item always carries its check mark.
    menuItems[0]->setCheckable(true);
    menuItems[0]->setChecked(true);
    connect(menuItems[0], &QAction::toggled, menuItems[0], [item = menuItems[0]] {
        item->setChecked(true);
    });

    siteMenu = menuBar()->addMenu("&Site");
    siteItems[0] = siteMenu->addAction("&Make Site Case Safe...");
    checkSiteItem = siteMenu->addAction("&Check Site...");
    siteItems[1] = siteMenu->addAction("&Undo Last Change");
    connect(siteItems[0], &QAction::triggered, this, &Form1::siteSafe_Click);
    connect(checkSiteItem, &QAction::triggered, site_, &SiteCommands::checkSite);
    connect(siteItems[1], &QAction::triggered, this, &Form1::siteUndo_Click);
    siteMenu->addSeparator();
    siteHelpItem = siteMenu->addAction("Site Mode &Help");
    connect(siteHelpItem, &QAction::triggered, this, [this] {
        if (!siteHelp_)
            siteHelp_ = new SiteHelpWindow(this);
        siteHelp_->show();
        siteHelp_->raise();
    });
}

std::string Form1::text() const
{
    if (!textEdited_)
        return textCache_;
    // Edited by hand: the text box's lines, each ended by CR LF as the text box ends them.
    // The raw text keeps characters that the plain text would change (a no-break space
    // would become a blank); a byte-order mark the box does not show is put back.
    QString raw = text1->document()->toRawText();
    raw.replace(QChar::ParagraphSeparator, QStringLiteral("\r\n"));
    std::string out = raw.toStdString();
    if (textCache_.rfind("\xEF\xBB\xBF", 0) == 0 && out.rfind("\xEF\xBB\xBF", 0) != 0)
        out.insert(0, "\xEF\xBB\xBF");
    return out;
}

namespace {

// The text box lays out a very long line slowly (seconds for a minified page of a few
// MiB), so such a line is shown in pieces of this many characters.
constexpr qsizetype kLongestShownLine = 8192;

// Breaks every line longer than kLongestShownLine for display; false when none is.
bool breakLongLines(QString& shown)
{
    qsizetype run = 0;
    bool any = false;
    for (qsizetype i = 0; i < shown.size(); ++i) {
        const QChar c = shown.at(i);
        run = (c == '\n' || c == '\r') ? 0 : run + 1;
        any = any || run > kLongestShownLine;
    }
    if (!any)
        return false;
    QString out;
    out.reserve(shown.size() + shown.size() / kLongestShownLine + 1);
    run = 0;
    for (const QChar c : std::as_const(shown)) {
        if (c == '\n' || c == '\r') {
            run = 0;
        } else if (++run > kLongestShownLine) {
            out += '\n';
            run = 1;
        }
        out += c;
    }
    shown = std::move(out);
    return true;
}

// Texts up to this many characters (a pass's line per file) replace the text box's
// contents in place; longer ones are set whole.
constexpr qsizetype kShortText = 4096;

// Shows `shown` in the text box as setPlainText does: the same lines, the cursor at the
// start, no undo back into the earlier text. A short text replacing a short text keeps
// the document and its layout and lays out only the new line, which is what a pass does
// once a file; setting the whole text would rebuild the document each time.
void replaceText(QPlainTextEdit* box, const QString& shown)
{
    QTextDocument* doc = box->document();
    if (shown.size() > kShortText || doc->characterCount() > kShortText) {
        box->setPlainText(shown);
        return;
    }
    const bool undo = doc->isUndoRedoEnabled();
    doc->setUndoRedoEnabled(false);
    // Inside one edit block and by positions, not by moving over lines: the line is laid
    // out when it is painted, not once more for a cursor that is thrown away. The new text
    // goes in after the old, then the old goes: the box's own cursor stays at the start,
    // where setting the whole text puts it, without being moved and told each time.
    const int oldEnd = doc->characterCount() - 1;
    QTextCursor cursor(doc);
    cursor.beginEditBlock();
    cursor.setPosition(oldEnd);
    cursor.insertText(shown);
    cursor.setPosition(0);
    cursor.setPosition(oldEnd, QTextCursor::KeepAnchor);
    cursor.removeSelectedText();
    cursor.endEditBlock();
    doc->setUndoRedoEnabled(undo);
}

}  // namespace

void Form1::setText(const std::string& text)
{
    QString shown = QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
    // A text shown in pieces cannot be edited: the pieces are not its lines.
    const bool inPieces = breakLongLines(shown);
    if (text1->isReadOnly() != inPieces)
        text1->setReadOnly(inPieces);
    settingText_ = true;
    replaceText(text1, shown);
    settingText_ = false;
    textCache_ = text;
    textEdited_ = false;
}

void Form1::setProgressVisible(bool visible) { Command1->setVisible(visible); }

void Form1::setProgressWidth(long long twips)
{
    // The window takes widths up to what a widget can be; the rest is cut off anyway.
    const long long pixels = std::clamp<long long>((twips + 7) / 15, 0, QWIDGETSIZE_MAX);
    static_cast<ProgressBar*>(Command1)->setWidthPixels(static_cast<int>(pixels));
}

void Form1::setProgressColor(std::uint32_t rgb)
{
    static_cast<ProgressBar*>(Command1)->setColour(qRgb((rgb >> 16) & 0xFF, (rgb >> 8) & 0xFF, rgb & 0xFF));
}

void Form1::setLabelBorder(int label, bool on)
{
    ClickLabel* labels[] = {nullptr, Label1, Label2, Label3, Label4, Label5, nullptr, Label7, Label8};
    if (label >= 1 && label <= 8 && labels[label])
        labels[label]->setBorder(on);
}

void Form1::repaintFilesLbl() { FilesLbl->repaint(); }

std::string Form1::promptCaption() const { return Label9->text().toStdString(); }

void Form1::setPromptCaption(const std::string& caption)
{
    Label9->setText(QString::fromStdString(caption));
}

bool Form1::promptVisible() const { return !Label9->isHidden(); }

void Form1::setPromptVisible(bool visible)
{
    Label9->setVisible(visible);
    bulb_on_9->setVisible(visible);
}

QString Form1::driveText(const Volume& volume, bool answers)
{
    const QString text = displayName(volume.displayName());
    return answers ? text : text + "  (not answering)";
}

void Form1::drivesChanged()
{
    DiskDrv->clear();
    for (const auto& volume : lists_.drives())
        DiskDrv->addItem(driveText(volume, !driveAnswers_->notAnswering(volume.root)));
    DiskDrv->setCurrentIndex(lists_.driveIndex());
    driveAnswers_->ask(lists_.drives());
    // Mount paths run longer than the list is wide: its drop-down shows them whole.
    QAbstractItemView* entries = DiskDrv->view();
    int widest = 0;
    for (int i = 0; i < DiskDrv->count(); ++i)
        widest = std::max(widest, entries->fontMetrics().horizontalAdvance(DiskDrv->itemText(i)));
    const int margins = 2 * entries->frameWidth() + 3 * entries->fontMetrics().averageCharWidth();
    entries->setMinimumWidth(widest + margins + entries->verticalScrollBar()->sizeHint().width());
}

void Form1::treeChanged()
{
    startReadCurrent_ = false;
    folderModel_->reset();
    const int row = folderModel_->pathRow();
    if (row >= 0)
        TreeDir->setCurrentIndex(folderModel_->index(row));
}

void Form1::filesChanged()
{
    startReadCurrent_ = false;
    fileModel_->reset();
    const int selected = lists_.selectedFile();
    if (selected >= 0)
        FileFlb->setCurrentIndex(fileModel_->index(selected));
}

}  // namespace nimbrel

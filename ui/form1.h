#pragma once
// The main window: the coupled drive, folder and file lists, the text box, the File menu
// and the side menu of labels with bulb pictures. Its handlers keep the design's names
// and forward to the rename passes and the text viewer, where the logic lives.
#include <QElapsedTimer>
#include <QMainWindow>
#include <QPointer>
#include <functional>
#include <memory>
#include <optional>

#include "engine/context.h"
#include "engine/surface.h"

class QAction;
class QComboBox;
class QListView;
class QMenu;
class QPlainTextEdit;
class QPushButton;
class QTimer;
class QFrame;
class QLabel;

namespace nimbrel {

class ClickLabel;
class DriveAnswers;
class FileListModel;
class FolderListModel;
class RenamePasses;
class SiteCommands;
class Viewer;
class Form2;
class SiteHelpWindow;

// The services the window works with; the program passes the real ones, tests doubles.
struct Form1Services {
    MessageBoxes& messages;
    Sound& sound;
    EventClock& clock;
    Pointer& pointer;
    Launcher& launcher;
    Folders& folders;
};

class Form1 : public QMainWindow, public Surface, public ListsObserver {
    Q_OBJECT
public:
    explicit Form1(const Form1Services& services, QWidget* parent = nullptr);
    ~Form1() override;

    // Start-up of the window: program folder current, lists re-read, start text shown.
    void Form_Load();

    // Surface
    Lists& lists() override { return lists_; }
    std::string text() const override;
    void setText(const std::string& text) override;
    void setProgressVisible(bool visible) override;
    void setProgressWidth(long long twips) override;
    void setProgressColor(std::uint32_t rgb) override;
    void setLabelBorder(int label, bool on) override;
    void repaintFilesLbl() override;
    std::string promptCaption() const override;
    void setPromptCaption(const std::string& caption) override;
    bool promptVisible() const override;
    void setPromptVisible(bool visible) override;

    // ListsObserver
    void drivesChanged() override;
    // A drive list entry: the drive's name, and for a share that gave no answer, that.
    static QString driveText(const Volume& volume, bool answers);
    void treeChanged() override;
    void filesChanged() override;

    // Handlers, by the design's names.
    void doit2_Click();
    void doall_subs_Click();
    void skip_mixed_Click();
    void openfile_Click();
    void mapnet_Click();
    void helpme_Click();
    void clearme_Click();
    void Lowerfolders();
    void about1_Click();
    void quits1_Click();
    void Label1_Click();
    void Label2_Click();
    void Label3_Click();
    void Label4_Click();
    void Label5_Click();
    void Label7_Click();
    void Label8_Click();
    void Label9_Click();
    void Command3_Click();
    void DiskDrv_Change(int index);
    void TreeDir_DblClick(int row);
    void FileFlb_DblClick();
    void FileFlb_MouseUp(Qt::MouseButton button);
    void Exit_loop();
    void siteSafe_Click();
    void siteUndo_Click();

    Context& context() { return ctx_; }
    SharedState& state() { return state_; }
    Form2* helpWindow() const { return help_; }
    SiteHelpWindow* siteHelpWindow() const { return siteHelp_; }
    SiteCommands& siteCommands() { return *site_; }

    // How the program ends (at once, every window closed); tests record it instead.
    std::function<void()> endProgram;
    // Shows the network-drive dialog modally; tests replace it.
    std::function<void()> showNetworkDialog;

    // Controls, by the design's names.
    QPushButton* Command3 = nullptr;
    QComboBox* DiskDrv = nullptr;
    QListView* TreeDir = nullptr;
    QListView* FileFlb = nullptr;
    QPlainTextEdit* text1 = nullptr;
    ClickLabel* Label1 = nullptr;
    ClickLabel* Label2 = nullptr;
    ClickLabel* Label3 = nullptr;
    ClickLabel* Label4 = nullptr;
    ClickLabel* Label5 = nullptr;
    ClickLabel* Label7 = nullptr;
    ClickLabel* Label8 = nullptr;
    ClickLabel* Label9 = nullptr;
    ClickLabel* bulb_on_1 = nullptr;
    ClickLabel* bulb_on_2 = nullptr;
    ClickLabel* bulb_on_3 = nullptr;
    ClickLabel* bulb_on_4 = nullptr;
    ClickLabel* bulb_on_5 = nullptr;
    ClickLabel* bulb_on_7 = nullptr;
    ClickLabel* bulb_on_8 = nullptr;
    ClickLabel* bulb_on_9 = nullptr;
    QPushButton* Command1 = nullptr;
    QLabel* FilesLbl = nullptr;
    QMenu* fileMenu = nullptr;
    QAction* menuItems[10] = {};  // the File menu's items, in order
    QMenu* siteMenu = nullptr;
    QAction* siteItems[2] = {};  // Make Site Case Safe..., Undo Last Change
    QAction* checkSiteItem = nullptr;
    QAction* siteHelpItem = nullptr;

protected:
    bool event(QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void buildControls();
    void buildMenu();
    ClickLabel* sideLabel(const QString& text, int x, int y, int w, int h, const QFont& font,
                          const QString& colour);
    ClickLabel* bulb(int x, int y);
    void Form_QueryUnload();
    void showHelp();
    void showAbout();
    void reportListFailure(const SysError& error);

    Form1Services services_;
    Lists lists_;
    SharedState state_;
    Context ctx_;
    std::unique_ptr<RenamePasses> passes_;
    std::unique_ptr<Viewer> viewer_;
    SiteCommands* site_ = nullptr;  // a child of the window
    DriveAnswers* driveAnswers_ = nullptr;  // a child of the window
    FileListModel* fileModel_ = nullptr;
    FolderListModel* folderModel_ = nullptr;
    Form2* help_ = nullptr;  // loaded on the first Help, then only hidden and shown
    SiteHelpWindow* siteHelp_ = nullptr;  // a child, made on the first Site Mode Help
    std::string textCache_;  // text1 exactly as last set, until the user edits it
    bool textEdited_ = false;
    bool settingText_ = false;
    bool ending_ = false;
    // The lists hold the start folder as the constructor read it, and nothing has run
    // since: Form_Load takes that read instead of reading the folder again.
    bool startReadCurrent_ = false;
    QElapsedTimer lastPaint_;   // when the window was last painted
    QTimer* nextFrame_ = nullptr;  // paints what changed since, at the next frame
};

}  // namespace nimbrel

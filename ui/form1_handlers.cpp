// The main window's handlers: each forwards to the operation it starts.
#include <QCloseEvent>
#include <QComboBox>
#include <QListView>
#include <QMouseEvent>

#include "engine/passes.h"
#include "engine/routines.h"
#include "platform/paths.h"
#include "ui/click_label.h"
#include "ui/form1.h"
#include "ui/drive_answers.h"
#include "ui/site_commands.h"
#include "viewer/viewer.h"
#include "windows/aboutbox.h"
#include "windows/form2.h"

namespace nimbrel {

namespace {
const char* const kStartText = "Thank you for choosing Nimbrel!";
const char* const kFarewellText = "Thank you for using 'Nimbrel' by Vostrand!";
const char* const kDriveFailure =
    "I am sorry an error has occured. Please RECHECK the drive that you are on and retry the "
    "operation again.";
}  // namespace

void Form1::Form_Load()
{
    ctx_.pointer.set(kPointerDefault);
    Folders& folders = ctx_.folders;
    folders.setCurrentDrive(folders.driveOf(folders.programFolder()));
    folders.setCurrentFolder(folders.programFolder());
    // The lists were read by the constructor a moment ago, with nothing in between: that
    // read is the re-read, and the start folder is read once.
    if (startReadCurrent_) {
        startReadCurrent_ = false;
        repaintFilesLbl();
    } else {
        RefreshLists(ctx_);
    }
    setText(kStartText);
}

void Form1::doit2_Click() { passes_->doit2_Click(); }
void Form1::doall_subs_Click() { passes_->doall_subs_Click(); }
void Form1::skip_mixed_Click() { passes_->skip_mixed_Click(); }
void Form1::Lowerfolders() { passes_->Lowerfolders(); }
void Form1::Label1_Click() { passes_->Label1_Click(); }
void Form1::Label2_Click() { passes_->Label2_Click(); }
void Form1::FileFlb_DblClick() { passes_->ViewFileBtn(); }

void Form1::openfile_Click() { viewer_->openfile_Click(); }
void Form1::clearme_Click() { viewer_->clearme_Click(); }
void Form1::Label3_Click() { viewer_->Label3_Click(); }
void Form1::Label5_Click() { viewer_->Label5_Click(); }
void Form1::Label9_Click() { viewer_->Label9_Click(); }

void Form1::mapnet_Click() { Command3_Click(); }

void Form1::siteSafe_Click() { site_->makeSiteCaseSafe(); }
void Form1::siteUndo_Click() { site_->undoLastChange(); }

void Form1::Command3_Click()
{
    // Whatever the dialog did, the drive list and the lists are read again.
    showNetworkDialog();
    lists_.rereadDrives();
    RefreshLists(ctx_);
}

void Form1::showHelp()
{
    ClickSound(ctx_);
    if (!help_)
        help_ = new Form2(ctx_, this);
    help_->show();
    help_->raise();
}

void Form1::helpme_Click() { showHelp(); }
void Form1::Label4_Click() { labelClick(ctx_, 4, [this] { showHelp(); }); }

void Form1::showAbout()
{
    ClickSound(ctx_);
    showAboutBox(ctx_, this);
}

void Form1::about1_Click() { showAbout(); }
void Form1::Label7_Click() { labelClick(ctx_, 7, [this] { showAbout(); }); }

void Form1::quits1_Click() { Exit_loop(); }
void Form1::Label8_Click() { labelClick(ctx_, 8, [this] { Exit_loop(); }); }

void Form1::Exit_loop()
{
    ctx_.pointer.set(kPointerHourglass);
    ClickSound(ctx_);
    Folders& folders = ctx_.folders;
    folders.setCurrentDrive(folders.driveOf(folders.programFolder()));
    folders.setCurrentFolder(folders.programFolder());
    RefreshLists(ctx_);
    setText(kFarewellText);
    WaitSeconds(ctx_, 2);
    close();
}

void Form1::closeEvent(QCloseEvent* event)
{
    // A site job running: the user says whether to stop it; the window closes once it has.
    if (!site_->mayCloseWindow()) {
        event->ignore();
        return;
    }
    event->accept();
    Form_QueryUnload();
}

void Form1::Form_QueryUnload()
{
    if (ending_)
        return;
    ending_ = true;
    ClickSound(ctx_);
    if (help_)
        help_->close();
    endProgram();
}

void Form1::DiskDrv_Change(int index)
{
    // Picking the entry already shown changes nothing while the folder list is on that
    // drive; after a failed change it is not, and picking the entry again retries.
    if (index == lists_.driveIndex() &&
        volumeRootOf(lists_.drives(), lists_.treePath()) == lists_.selectedDrive())
        return;
    lists_.selectDrive(index);
    // A share that gives no answer would hold up the window for as long as it gives none.
    if (!driveAnswers_->answersNow(volumeHolding(lists_.drives(), lists_.selectedDrive()))) {
        ctx_.messages.show(kDriveFailure, Buttons::Ok);
        return;
    }
    if (lists_.setTreeToDrive(lists_.selectedDrive())) {
        // The drive list keeps the chosen drive; the other lists keep the old folder.
        ctx_.pointer.set(kPointerDefault);
        ctx_.messages.show(kDriveFailure, Buttons::Ok);
    }
}

void Form1::TreeDir_DblClick(int row)
{
    const auto& rows = lists_.treeRows();
    if (row < 0 || row >= static_cast<int>(rows.size()))
        return;
    const SysError error = lists_.setTreePath(rows[static_cast<std::size_t>(row)].path);
    reportListFailure(error);
    // A folder that has gone since the list was read leaves the list.
    if (error)
        (void)lists_.rereadTree();
}

void Form1::reportListFailure(const SysError& error)
{
    if (error)
        ctx_.messages.show("This folder cannot be opened: " + error.description, Buttons::Ok);
}

void Form1::FileFlb_MouseUp(Qt::MouseButton button)
{
    if (button != Qt::RightButton)
        return;
    ctx_.pointer.set(kPointerHourglass);
    Label3_Click();
    ctx_.pointer.set(kPointerDefault);
}

bool Form1::eventFilter(QObject* watched, QEvent* event)
{
    // Only the left button's double-click renames a file or opens a folder.
    const bool onFiles = FileFlb && watched == FileFlb->viewport();
    if ((onFiles || (TreeDir && watched == TreeDir->viewport())) &&
        event->type() == QEvent::MouseButtonDblClick &&
        static_cast<QMouseEvent*>(event)->button() != Qt::LeftButton)
        return true;
    if (onFiles) {
        // The right button opens the file selected before; it selects nothing itself.
        if ((event->type() == QEvent::MouseButtonPress ||
             event->type() == QEvent::MouseButtonDblClick) &&
            static_cast<QMouseEvent*>(event)->button() == Qt::RightButton)
            return true;
        if (event->type() == QEvent::MouseButtonRelease) {
            const auto button = static_cast<QMouseEvent*>(event)->button();
            if (button == Qt::RightButton) {
                FileFlb_MouseUp(button);
                return true;
            }
        }
    }
    return QMainWindow::eventFilter(watched, event);
}

}  // namespace nimbrel

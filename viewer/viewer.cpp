/*
 * Handles the clicks of a text viewer: it loads the selected file into the text box, lowers its
 * text, saves a copy in the program folder and can then move the lists there. The prompt's caption
 * is the state between clicks: Label9_Click lowers the text and sets the save caption, and with
 * that caption showing the next click saves. encoding_ carries the loaded file's encoding from
 * openfile_Click to save_file. Refused, failed and finished saves all go through Label5_Click,
 * which hands clear() to labelClick.
 */
#include "viewer/viewer.h"

#include <new>
#include <string>

#include "engine/case_rules.h"
#include "engine/routines.h"
#include "platform/folders.h"
#include "platform/paths.h"
#include "viewer/text_file.h"

namespace nimbrel {

namespace {

constexpr int kLabel3 = 3;
constexpr int kLabel5 = 5;

const char kCaptionLower[] = "Covert ALL text to lower case?";
// Also a state marker: Label9_Click compares the prompt's caption with this text to tell a second
// click from a first, so captions must be set from these constants.
const char kCaptionSave[] = "Click this again to save these changes!";
const char kHint[] = "Click a file ONCE, then on the menu, select Open File to view.";
const char kCannotDisplay[] =
    "This is a large file or a Binary file. I can not display this file in the text box. "
    "Please try that operation again. HTML and TXT files are best.";

std::string reason(const SysError& error)
{
    return error.description + " (error " + std::to_string(error.number) + ")";
}

}  // namespace

Viewer::Viewer(Context& ctx, std::size_t capacity) : ctx_(ctx), capacity_(capacity) {}

// Loads into local variables and touches the text box and encoding_ only when all steps have
// succeeded, so a failed open leaves the earlier text with its own encoding.
void Viewer::openfile_Click()
{
    ClickSound(ctx_);
    Lists& lists = ctx_.surface.lists();
    const std::string name = lists.selectedFileName();
    // Nothing selected: the path stays empty and the open below fails.
    const std::string path = name.empty() ? std::string() : joinPath(lists.treePath(), name);

    InputFile file;
    std::string text;
    TextEncoding encoding = TextEncoding::Utf8;
    // A SysError tests true when it holds an error, so `ok` is its negation.
    bool ok = !file.open(path);
    if (ok) {
        ctx_.surface.setPromptVisible(true);
        try {
            std::string bytes;
            ok = !file.readAll(capacity_, bytes);
            file.close();
            if (ok) {
                // Detected on the raw bytes, before anything changes them. The line rule can run
                // ahead of decoding because CR and LF are the same single bytes in both encodings.
                encoding = detectEncoding(bytes);
                text = decodeText(applyLineRule(std::move(bytes)), encoding);
                // The limit is checked again because the text can outgrow the file: a file of the
                // single byte 0x80 becomes three bytes of UTF-8 plus CR LF, five in all.
                ok = text.size() <= capacity_;
            }
        } catch (const std::bad_alloc&) {
            // Running out of memory for a large file ends in the same message as a file that is
            // too long or cannot be read.
            ok = false;
        }
    }
    if (!ok) {
        file.close();
        ctx_.messages.show(kCannotDisplay, Buttons::OkCancel);
        return;
    }
    ctx_.surface.setText(text);
    encoding_ = encoding;
}

void Viewer::Label3_Click()
{
    labelClick(ctx_, kLabel3, [this] { openfile_Click(); });
}

// The first click lowers the text in the box and changes the caption; a click while that caption
// shows goes to save_file instead. clear() puts the first caption back.
void Viewer::Label9_Click()
{
    ClickSound(ctx_);
    if (ctx_.surface.promptCaption() == kCaptionSave) {
        save_file();
        return;
    }
    ctx_.surface.setText(LowerName(ctx_.surface.text()));
    ctx_.surface.setPromptCaption(kCaptionSave);
}

// Asks, refuses the program's own file names, encodes, writes, reports, and only then clears the
// box. Each early return has called Label5_Click first, directly or through failSave.
void Viewer::save_file()
{
    const std::string name = ctx_.surface.lists().selectedFileName();
    ClickSoundByName(ctx_);
    const std::string& programFolder = ctx_.folders.programFolder();
    const std::string copyPath = programFolder + "/" + name;

    if (ctx_.messages.show("Save the lowered case text file as  " + copyPath + " ?", Buttons::YesNo) !=
        kAnswerYes) {
        Label5_Click();
        ClickSoundByName(ctx_);
        return;
    }

    // The copy would replace the executable, click.wav or the licence.
    if (ctx_.folders.holdsProgramFiles() && isProgramFileName(name)) {
        failSave("The lowered case file could not be saved as " + copyPath + ": " + name +
                 " is one of this program's own files in " + programFolder + ".");
        return;
    }

    const std::string text = ctx_.surface.text();
    std::string encoded;
    bool keptEncoding = true;
    // `body` only views `text` or `encoded`, so both strings must live until replaceFile has
    // returned.
    std::string_view body = text;
    if (encoding_ != TextEncoding::Utf8) {
        // On failure `encoded` may hold half a text; `body` then still points at the UTF-8 `text`,
        // and the user is told after the write.
        keptEncoding = encodeText(text, encoding_, encoded);
        if (keptEncoding)
            body = encoded;  // otherwise UTF-8, which holds every character
    }
    // An installed program's per-user folder is made on the first save.
    SysError error = ctx_.folders.makeProgramFolder();
    // Tried only once the folder is there. CR LF goes out as a second piece, which spares copying
    // the text to append it; its bytes are the same in either encoding.
    if (!error)
        error = replaceFile(programFolder, copyPath, {body, "\r\n"});
    if (error) {
        // Said while the text is still in the box; the copy that was there is untouched.
        std::string message = "The lowered case file could not be saved as " + copyPath + ": " +
                              reason(error) + ".";
        // Without a name copyPath is the folder with a slash after it, which replaceFile refuses
        // as a directory; this sentence explains that error to the user.
        if (name.empty())
            message += " No file is selected in the file list.";
        failSave(message);
        return;
    }
    if (!keptEncoding)
        ctx_.messages.show(std::string("The text holds characters that ") + encodingName(encoding_) +
                               " cannot store, so " + copyPath + " was saved as UTF-8.",
                           Buttons::Ok);

    ctx_.messages.show("The lowered case file was saved as " + copyPath + " in the " + programFolder +
                           " directory. You now have the option of copying it over the original, or "
                           "deleteting it.",
                       Buttons::Ok);
    ClickSoundByName(ctx_);
    Label5_Click();
    if (ctx_.messages.show("Jump to " + programFolder + " ?", Buttons::YesNo) == kAnswerYes)
        go_to_appPath();
    else
        ClickSoundByName(ctx_);
}

// The shared ending of a save that did not happen. Call it only when nothing was written, as its
// message says so, and return afterwards.
void Viewer::failSave(const std::string& why)
{
    ctx_.messages.show(why + " Nothing was written; the text box will now be cleared.", Buttons::Ok);
    Label5_Click();
    ClickSoundByName(ctx_);
}

// Moves the current folder and then the lists, each step running only if those before it gave no
// error. The old places are noted before the first move so that a failure halfway can be undone.
void Viewer::go_to_appPath()
{
    Lists& lists = ctx_.surface.lists();
    Folders& folders = ctx_.folders;
    const std::string& programFolder = folders.programFolder();
    const std::string oldTree = lists.treePath();
    const std::string oldFiles = lists.filePath();
    const int oldSelected = lists.selectedFile();
    const std::string oldCurrent = folders.currentFolder();

    SysError error = folders.setCurrentFolder(programFolder);
    // The folder list to the drive list's drive, at that drive's current folder.
    if (!error)
        error = lists.setTreeToDrive(lists.selectedDrive());
    if (!error)
        error = lists.setFilePath(lists.treePath());
    if (!error)
        error = lists.setFilePath(programFolder);
    if (!error)
        error = lists.setTreePath(programFolder);
    if (!error)
        error = followFolderList(ctx_);
    if (!error)
        error = RefreshLists(ctx_);
    if (error) {
        // The file list and the selection are restored only if the tree could go back, since the
        // old selection is a position in the old folder's list.
        if (!oldTree.empty() && !lists.setTreePath(oldTree)) {
            if (oldFiles != oldTree)
                lists.setFilePath(oldFiles);
            lists.selectFile(oldSelected);
        }
        // Put back even when the lists could not be, because the first step above may already have
        // changed it.
        folders.setCurrentFolder(oldCurrent);
        ctx_.messages.show("The lists could not move to the program folder " + programFolder + ": " +
                               reason(error) + ". They stay where they were.",
                           Buttons::Ok);
        return;
    }
    // A sound request without a file name: the default sound.
    ctx_.sound.playSync("");
}

void Viewer::Label5_Click()
{
    labelClick(ctx_, kLabel5, [this] { clear(); });
}

void Viewer::clearme_Click() { Label5_Click(); }

// Blanks the box for half a second, then shows the hint. Resetting the caption matters most: with
// the save caption left in place, the next Label9_Click would offer to save the hint as the file's
// text.
void Viewer::clear()
{
    ctx_.surface.setText(" ");
    WaitSeconds(ctx_, 0.5);
    ctx_.surface.setText(kHint);
    ctx_.surface.setPromptCaption(kCaptionLower);
    ctx_.surface.setPromptVisible(false);
    ClickSound(ctx_);
}

}  // namespace nimbrel

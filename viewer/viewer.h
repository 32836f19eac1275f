#pragma once
// The text viewer: opens the file selected in the file list into text1, lowers the text
// on the prompt's first click (Label9), saves it as a copy in the program folder on the
// second, and clears. The prompt's caption is the viewer's state: Idle (hidden), Offered
// (shown, "Covert ALL text to lower case?"), Lowered (shown, "Click this again to save
// these changes!").
//
// The main window forwards its handlers here under the same names: bulb_on_3 to
// Label3_Click, bulb_on_5 and menu item 7 to Label5_Click / clearme_Click, bulb_on_9 to
// Label9_Click.
#include <cstddef>
#include <string>

#include "engine/context.h"
#include "viewer/text_codec.h"

namespace nimbrel {

class Viewer {
public:
    // The most text1 takes: 16 MiB, as a file and as UTF-8 text. A bigger file gets the
    // open command's message; nothing past this size reaches the window. The text box lays
    // out 16 MiB of ordinary lines in under a second; 64 MiB would hold the window for
    // several.
    static constexpr std::size_t kTextCapacity = 16u << 20;

    // `capacity` is for tests that want a small limit.
    explicit Viewer(Context& ctx, std::size_t capacity = kTextCapacity);

    // Loads the selected file of the file list, from the folder list's folder, into text1
    // (line ends written CR LF, one after the last line) and shows the prompt. Any failure
    // shows one fixed message and leaves text1 as it was.
    void openfile_Click();
    // openfile_Click inside the side-menu click pattern of Label3 (also the file list's
    // right-button route, which the window runs under the hourglass).
    void Label3_Click();

    // The prompt click: lowers text1 and asks for the second click, or, on the second
    // click, runs save_file.
    void Label9_Click();
    // The save dialogue: asks, writes text1 plus CR LF as program folder + "/" + the
    // selected file's name in the encoding of the last load (making an installed
    // program's per-user folder first), confirms, clears and offers to jump to the
    // program folder. A write that fails is reported with the path and the
    // system's reason before the text box is cleared; the copy that was there stays.
    // A text that the loaded file's encoding cannot hold (typed or written into text1
    // later) is saved as UTF-8 instead, and the user is told so. A copy named like one of
    // the program folder's own files (the executable, click.wav, LICENSE.txt) is refused
    // with a message naming the file, and nothing is written.
    void save_file();
    // Makes the program folder current and shows it in the folder and file lists. On a
    // failure it says what failed and puts the lists and the current folder back.
    void go_to_appPath();

    // The clear action, with the side-menu click pattern on Label5.
    void Label5_Click();
    void clearme_Click();

    // The encoding of the last file loaded (UTF-8 before any); the copy is saved in it.
    TextEncoding encoding() const { return encoding_; }

private:
    void clear();
    // Says why the save failed and that nothing was written, then clears the text box.
    void failSave(const std::string& why);

    Context& ctx_;
    std::size_t capacity_;
    TextEncoding encoding_ = TextEncoding::Utf8;
};

}  // namespace nimbrel

#pragma once
// The help window: the program's fixed help texts, a button that puts the window away and
// one that opens the licence agreement (LICENSE.txt in the data folder, which is the
// program folder in the build). Not modal; it is created once, then only hidden and shown
// again.
#include <QWidget>
#include <string>
#include <vector>

#include "engine/context.h"

class QLabel;
class QPushButton;

namespace nimbrel {

class Form2 : public QWidget {
    Q_OBJECT
public:
    // `parent` is the main window: the help window then stays out of the task bar, above
    // it, and goes away with it. It is still a window of its own, never modal.
    explicit Form2(Context& ctx, QWidget* parent = nullptr);

    // The first showing runs Form_Load and centres the window on the screen; later
    // showings only show it.
    void setVisible(bool visible) override;

    // Fills the six labels. Runs on the first showing only.
    void Form_Load();
    // "<- Go back.": the click sound from the current folder, then the window hides,
    // keeping its texts.
    void Command1_Click();
    // "Read the LICENSE Agreement": the first of licenceCommands that starts; nothing is
    // shown when none does. No sound.
    void Command3_Click();

    // How many times Form_Load has run.
    int loadCount() const { return loadCount_; }

    // The commands tried in turn for the licence agreement at `path`, each a program and
    // its arguments (the path one of them, as it is): the desktop's handler for text
    // files, then the usual text editors, then a terminal editor in a terminal.
    static std::vector<std::vector<std::string>> licenceCommands(const std::string& path);

    // Controls, by the design's names.
    QLabel* Label1 = nullptr;  // the heading
    QLabel* Label2 = nullptr;
    QLabel* Label3 = nullptr;
    QLabel* Label4 = nullptr;
    QLabel* Label6 = nullptr;
    QLabel* Label5 = nullptr;  // the disclaimer
    QPushButton* Command1 = nullptr;
    QPushButton* Command3 = nullptr;

private:
    void centreOnScreen();

    Context& ctx_;
    bool loaded_ = false;
    int loadCount_ = 0;
};

}  // namespace nimbrel

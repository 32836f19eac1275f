#pragma once
// The about box: the banner, a link to the maker's web page and OK. Modal; it takes the
// main window's place while it shows (see showAboutBox).
#include <QDialog>
#include <QString>

#include "engine/context.h"

class QLabel;
class QPushButton;

namespace nimbrel {

class AboutBox : public QDialog {
    Q_OBJECT
public:
    explicit AboutBox(Context& ctx, QWidget* parent = nullptr);

    // The maker's web address without its scheme, as the build sets it.
    static QString webAddress();
    // The hot spot of the pointing hand in its 32 x 32 picture: the tip of the index
    // finger, whose inside spans columns 10 to 13 from row 1 down.
    static constexpr int kHandHotX = 11;
    static constexpr int kHandHotY = 1;

    // "OK": the click sound from the current folder, then the box closes (accepted).
    void btn_Ok_Click();
    // The link: asks the desktop to open the web address with the web scheme in front. The
    // result is not looked at and the box stays open.
    void Label5_Click();

    // Controls, by the design's names.
    QLabel* Image1 = nullptr;  // the banner; a click on it does nothing
    QLabel* Label5 = nullptr;  // the link
    QPushButton* btn_OK = nullptr;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    Context& ctx_;
};

// Hides `mainWindow`, shows a new about box modally, and shows `mainWindow` again however
// the box was closed (OK, Escape, the window manager's close), so the program never runs on
// with no window shown. Returns when the box has closed.
void showAboutBox(Context& ctx, QWidget* mainWindow);

}  // namespace nimbrel

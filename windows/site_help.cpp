/*
 * Builds a single-page help window from one constant text, with a heading above it and a button
 * below. Everything is set up in the constructor, and a layout places the parts, so unlike the
 * main help window this one can be resized. Both the button and the title bar's close button only
 * hide it, since it is not set to be deleted on closing, and it can be shown again with its text
 * in place.
 */
#include "windows/site_help.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "windows/look.h"

namespace nimbrel {

namespace {

// The help window's colours.
const QColor kHeadingBlue(0x00, 0x00, 0x80);
const QColor kTextBlue(0x00, 0x00, 0xC0);

// The pieces join into one string, so each must end in a blank or a line break or two words would
// run together. A double "\n" leaves an empty line between paragraphs.
const char* const kText =
    "Site mode gives a whole website lower-case names and keeps its links working: every "
    "link that names a renamed file or folder is rewritten to the new spelling, and nothing "
    "else in the pages changes. Open the site's own folder in the folder list, then use the "
    "Site menu.\n\n"
    "Make Site Case Safe... reads every page first and changes nothing until you press "
    "Apply. The preview shows the plan in three tabs: Renames; Pages, where selecting a page "
    "shows each link that changes, in its line, with the changed letters marked; and "
    "Problems: names that would become one, links that name nothing, scripts to check by "
    "hand and pages that cannot be changed. The filter looks at the paths; Copy copies the "
    "selected rows. Cancel stops the reading or the run at any time; what a stopped run had "
    "done is undone.\n\n"
    "Check Site... reads the site the same way and lists every link written in another "
    "spelling than its file's, and every link that names nothing. It changes nothing.\n\n"
    "Save Redirects..., in the preview and after a run, writes permanent redirects from the "
    "old addresses to the new ones for Apache, nginx or Netlify, so that bookmarks and "
    "search engines still find the renamed pages.\n\n"
    "Undo Last Change, or Undo in the summary after a run, puts every name and page back as "
    "it was. Nimbrel keeps a journal of each run outside the site, so even a run that was "
    "stopped half-way can be undone.";

// The palette comes in by value, so the caller's copy is untouched and its other colours carry
// over.
QPalette coloured(QPalette palette, const QColor& text)
{
    palette.setColor(QPalette::WindowText, text);
    return palette;
}

}  // namespace

SiteHelpWindow::SiteHelpWindow(QWidget* parent)
    : QWidget(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                          Qt::WindowCloseButtonHint)
{
    using namespace look;
    setWindowTitle(QStringLiteral("Nimbrel Site Mode Help"));
    setFont(sansFont(7.8, true));
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, Qt::white);
    setPalette(palette);
    setAutoFillBackground(true);

    heading = new QLabel(QStringLiteral("Site Mode Help"), this);
    heading->setFont(monoFont(15, true));
    heading->setAlignment(Qt::AlignHCenter);
    heading->setPalette(coloured(heading->palette(), kHeadingBlue));
    text = new QLabel(QString::fromUtf8(kText), this);
    text->setTextFormat(Qt::PlainText);
    text->setWordWrap(true);
    text->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    text->setPalette(coloured(text->palette(), kTextBlue));
    // The "&" makes G the button's keyboard shortcut and is not drawn.
    backButton = new QPushButton(QStringLiteral("<- &Go back."), this);
    connect(backButton, &QPushButton::clicked, this, &QWidget::hide);

    auto* buttons = new QHBoxLayout;
    buttons->addWidget(backButton);
    buttons->addStretch();
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(px(240), px(120), px(240), px(240));
    layout->addWidget(heading);
    // The stretch of 1 gives spare height to the text, leaving the heading and the button row at
    // their own heights.
    layout->addWidget(text, 1);
    layout->addLayout(buttons);
    // This is 601 pixels, the width of the help window's text labels. With the 16 pixel margins at
    // both sides the window is at least 633 wide, which keeps the wrapped text from becoming a
    // tall, narrow column.
    text->setMinimumWidth(px(9015));
    // The focus takes effect once the window is active, so the space bar then presses the button.
    backButton->setFocus();
}

}  // namespace nimbrel

#pragma once
// Site > "Site Mode Help": a short page on site mode, the preview, Check Site, the
// redirects and undo, in the look of the help window (its fonts and colours). Not modal;
// created once, then only hidden and shown again. The help window keeps its own texts.
#include <QWidget>

class QLabel;
class QPushButton;

namespace nimbrel {

class SiteHelpWindow : public QWidget {
    Q_OBJECT
public:
    // `parent` is the main window: the page stays above it and goes away with it.
    explicit SiteHelpWindow(QWidget* parent = nullptr);

    QLabel* heading = nullptr;
    QLabel* text = nullptr;
    QPushButton* backButton = nullptr;
};

}  // namespace nimbrel

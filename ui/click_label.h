#pragma once
// A label that reports a click, as the side menu's labels and bulb pictures do.
#include <QLabel>
#include <QMouseEvent>

namespace nimbrel {

class ClickLabel : public QLabel {
    Q_OBJECT
public:
    using QLabel::QLabel;

    // Border style 1 (a thin single line) or 0 (none).
    void setBorder(bool on) { setFrameStyle(on ? (QFrame::Box | QFrame::Plain) : QFrame::NoFrame); }
    bool hasBorder() const { return frameShape() == QFrame::Box; }

signals:
    void clicked();

protected:
    void mouseReleaseEvent(QMouseEvent* event) override
    {
        if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
            emit clicked();
        QLabel::mouseReleaseEvent(event);
    }
};

}  // namespace nimbrel

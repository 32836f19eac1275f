#pragma once
// What the commands see of the main window: the lists, the text box `text1`, the progress
// bar `Command1`, the side labels' borders, `FilesLbl` and the viewer's prompt `Label9`.
// The window implements it with widgets; the tests with plain fields.
#include <cstdint>
#include <string>

#include "engine/lists.h"

namespace nimbrel {

constexpr std::uint32_t kRed = 0xFF0000;
constexpr std::uint32_t kBlue = 0x0000FF;

class Surface {
public:
    virtual ~Surface() = default;

    virtual Lists& lists() = 0;

    // text1: UTF-8 text.
    virtual std::string text() const = 0;
    virtual void setText(const std::string& text) = 0;

    // The progress bar Command1; widths in twips. A width the window cannot take is
    // clamped by the window, never a failure.
    virtual void setProgressVisible(bool visible) = 0;
    virtual void setProgressWidth(long long twips) = 0;
    virtual void setProgressColor(std::uint32_t rgb) = 0;

    // Border of side label LabelN (1, 2, 3, 4, 5, 7 or 8).
    virtual void setLabelBorder(int label, bool on) = 0;
    // Repaints the label FilesLbl.
    virtual void repaintFilesLbl() = 0;

    // The viewer's prompt Label9 with bulb_on_9: caption and visibility.
    virtual std::string promptCaption() const = 0;
    virtual void setPromptCaption(const std::string& caption) = 0;
    virtual bool promptVisible() const = 0;
    virtual void setPromptVisible(bool visible) = 0;
};

}  // namespace nimbrel

#pragma once
// Places and fonts of the secondary windows, as the design gives them: places in twips
// (15 to a pixel at 96 dpi, Qt scales for high-dpi screens), fonts by their Windows names
// mapped onto the Liberation families.
#include <QFont>
#include <QRect>
#include <cmath>

namespace nimbrel::look {

inline int px(int twips) { return static_cast<int>(std::lround(twips / 15.0)); }

inline QRect twipRect(int left, int top, int width, int height)
{
    return QRect(px(left), px(top), px(width), px(height));
}

// Liberation Sans stands in for MS Sans Serif, Small Fonts, System and Arial.
inline QFont sansFont(double points, bool bold = false, bool italic = false,
                      bool underline = false)
{
    QFont f(QStringLiteral("Liberation Sans"));
    f.setPointSizeF(points);
    f.setBold(bold);
    f.setItalic(italic);
    f.setUnderline(underline);
    return f;
}

// Liberation Mono stands in for Courier New.
inline QFont monoFont(double points, bool bold = false)
{
    QFont f(QStringLiteral("Liberation Mono"));
    f.setStyleHint(QFont::Monospace);
    f.setPointSizeF(points);
    f.setBold(bold);
    return f;
}

}  // namespace nimbrel::look

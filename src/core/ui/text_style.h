#pragma once

#include <QColor>
#include <QFont>

namespace core {

// A run of text as the screens describe it: pixel size, weight (100..900), letter spacing in
// logical pixels and colour, on top of the family in force where it is drawn.
struct TextStyle {
    int size = 14;
    int weight = 400;
    qreal letterSpacing = 0;
    QColor color = Qt::white;

    QFont font(const QFont& base) const {
        QFont f = base;
        f.setPixelSize(size);
        f.setWeight(static_cast<QFont::Weight>(weight));
        f.setLetterSpacing(QFont::AbsoluteSpacing, letterSpacing);
        return f;
    }
};

} // namespace core

#pragma once

#include <QColor>
#include <QFont>

class QLabel;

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

// A plain-text label in `style`. Only size, weight and spacing are set on its font, so the family
// comes from where the label is placed (the screens' Pretendard).
QLabel* styledLabel(const QString& text, const TextStyle& style);

} // namespace core

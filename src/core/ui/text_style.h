#pragma once

#include <QColor>
#include <QFont>

class QLabel;

namespace core {

// Registers, once, the face of the launcher's font ("Pretendard") that draws `weight` (100..900;
// each of the four compiled-in faces serves the weights nearest to it), straight from the data
// compiled into the executable. A face costs a parse of a megabyte and a half of font data and
// its memory, so it is registered when text first asks for it, not at start: the first frame
// draws no text. Safe from any thread.
void usePretendardFace(int weight);

// Registers the faces not registered yet, and has the system's font list read, on a worker
// thread: afterwards the first text of a screen no longer waits for either. Returns at once.
void warmUpPretendard();

struct TextStyle;

// Prepares, on the UI thread, what the first text of each style costs there: the font engine
// (engines are kept per thread, so the background warm-up cannot make them for this one) and
// the glyphs of the screens' Korean and Latin letters. One style per turn of the event loop, so
// that no turn holds the screen up; returns at once.
void warmUpTextStyles(const QList<TextStyle>& styles);

// `base` in the family the screens are drawn in ("Pretendard"): set once on the navigator that
// holds them, and named where text is laid out before it is placed on a screen.
QFont screensFont(const QFont& base = QFont());

// A run of text as the screens describe it: pixel size, weight (100..900), letter spacing in
// logical pixels and colour, on top of the family in force where it is drawn.
struct TextStyle {
    int size = 14;
    int weight = 400;
    qreal letterSpacing = 0;
    QColor color = Qt::white;

    QFont font(const QFont& base) const {
        usePretendardFace(weight);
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

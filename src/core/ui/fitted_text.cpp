#include "core/ui/fitted_text.h"

#include <QFontMetrics>
#include <QTextLayout>

namespace core {

namespace {
const QString kEllipsis = QStringLiteral("…");

// Control characters draw nothing a reader needs, and U+009C is Qt's separator of a text's
// "length variants": left in, elision drops its ellipsis and a label stops drawing at it, so
// everything after it is hidden without a mark. Line breaks stay where the caller lays out lines.
QString readable(QString text, bool keepLineBreaks) {
    for (QChar& c : text) {
        if (c.category() == QChar::Other_Control && !(keepLineBreaks && c == u'\n'))
            c = QLatin1Char(' ');
    }
    return text;
}

QString withEllipsis(const QString& line, const QFontMetrics& metrics, int width) {
    // ElideRight only marks a cut when the text is too wide; here the cut happened before.
    const auto fits = [&](qsizetype n) {
        return metrics.horizontalAdvance(line.left(n) + kEllipsis) <= width;
    };
    qsizetype shown = longestFittingPrefix(line.size(), fits);
    if (shown > 0 && line.at(shown - 1).isHighSurrogate() && !fits(--shown))
        shown = 0;
    return line.left(shown) + kEllipsis;
}
} // namespace

qsizetype longestFittingPrefix(qsizetype size, const std::function<bool(qsizetype)>& fits) {
    // `fitting` always names a length that was measured to fit (or none), so a measure that
    // does not grow steadily with the length (bidi controls reorder a line; kerning) still gives
    // a prefix that fits, after about log2(size) measures instead of one per character.
    if (fits(size))
        return size;
    qsizetype fitting = 0;
    qsizetype tooLong = size;
    while (tooLong - fitting > 1) {
        const qsizetype middle = fitting + (tooLong - fitting) / 2;
        if (fits(middle))
            fitting = middle;
        else
            tooLong = middle;
    }
    return fitting;
}

QString boundedText(const QString& text, qsizetype maxCharacters, bool* cut) {
    if (cut)
        *cut = text.size() > maxCharacters;
    if (text.size() <= maxCharacters)
        return text;
    qsizetype end = maxCharacters;
    if (end > 0 && text.at(end - 1).isHighSurrogate())
        --end;
    return text.left(end);
}

QString fittedLine(const QString& text, const QFont& font, int width) {
    bool cut = false;
    const QString bounded = readable(boundedText(text, maxShownCharacters, &cut), false);
    const QFontMetrics metrics(font);
    if (!cut && metrics.horizontalAdvance(bounded) <= width)
        return bounded;
    // Qt's elision is trusted when its line fits as measured; its measure of the cut line can
    // come out a few pixels wider than the line drawn, and then the cut is searched for.
    const QString guess = metrics.elidedText(bounded, Qt::ElideRight, width);
    if (guess.endsWith(kEllipsis) && metrics.horizontalAdvance(guess) <= width)
        return guess;
    return withEllipsis(guess.endsWith(kEllipsis) ? guess.chopped(kEllipsis.size()) : bounded, metrics,
                        width);
}

QStringList fittedLines(const QString& text, const QFont& font, int width, int maxLines) {
    bool cut = false;
    const QString bounded = readable(boundedText(text, maxShownCharacters, &cut), true);
    const QFontMetrics metrics(font);
    QStringList lines;
    const QStringList paragraphs = bounded.split(QLatin1Char('\n'));
    for (qsizetype p = 0; p < paragraphs.size() && lines.size() < maxLines; ++p) {
        const QString& paragraph = paragraphs[p];
        QTextLayout layout(paragraph, font);
        layout.beginLayout();
        for (;;) {
            QTextLine line = layout.createLine();
            if (!line.isValid())
                break;
            line.setLineWidth(width);
            if (lines.size() == maxLines - 1) {
                // The last line shown takes the rest of the text, cut to fit.
                QString rest = paragraph.mid(line.textStart());
                for (qsizetype q = p + 1; q < paragraphs.size(); ++q)
                    rest += QLatin1Char(' ') + paragraphs[q];
                const bool tooWide = metrics.horizontalAdvance(rest) > width;
                const QString shown = tooWide ? fittedLine(rest, font, width) : rest;
                lines << (cut && !tooWide ? withEllipsis(shown, metrics, width) : shown);
                layout.endLayout();
                return lines;
            }
            lines << paragraph.mid(line.textStart(), line.textLength()).trimmed();
        }
        layout.endLayout();
    }
    if (cut && !lines.isEmpty() && !lines.last().endsWith(kEllipsis))
        lines.last() = withEllipsis(lines.last(), metrics, width);
    return lines;
}

} // namespace core

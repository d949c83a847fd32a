#include "core/ui/fitted_text.h"

#include <QFontMetrics>
#include <QTextLayout>

namespace core {

namespace {
const QString kEllipsis = QStringLiteral("…");

QString withEllipsis(const QString& line, const QFontMetrics& metrics, int width) {
    // ElideRight only marks a cut when the text is too wide; here the cut happened before.
    QString shown = line;
    while (!shown.isEmpty() && metrics.horizontalAdvance(shown + kEllipsis) > width)
        shown.chop(shown.size() > 1 && shown.back().isLowSurrogate() ? 2 : 1);
    return shown + kEllipsis;
}
} // namespace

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
    QString bounded = boundedText(text, maxShownCharacters, &cut);
    // Control characters draw nothing a reader needs, and U+009C is Qt's separator of a text's
    // "length variants": left in, it makes the elision below drop its ellipsis.
    for (QChar& c : bounded) {
        if (c.category() == QChar::Other_Control)
            c = QLatin1Char(' ');
    }
    const QFontMetrics metrics(font);
    if (!cut && metrics.horizontalAdvance(bounded) <= width)
        return bounded;
    // Qt's elision is a good first guess, but its measure of the cut line can come out a few
    // pixels wider than the line drawn: the cut is taken back until the line with its
    // ellipsis fits as drawn.
    QString guess = metrics.elidedText(bounded, Qt::ElideRight, width);
    if (guess.endsWith(kEllipsis))
        guess.chop(kEllipsis.size());
    else
        guess = bounded;
    return withEllipsis(guess, metrics, width);
}

QStringList fittedLines(const QString& text, const QFont& font, int width, int maxLines) {
    bool cut = false;
    const QString bounded = boundedText(text, maxShownCharacters, &cut);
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

#pragma once

#include <QFont>
#include <QString>
#include <QStringList>

#include <functional>

namespace core {

// Text from the service or a file can be any length, and laying out megabytes of text nobody
// can see holds the UI thread for minutes. Each text drawn is first cut to a bounded length
// (cheap, whatever the input), then fitted to its box, an ellipsis marking any cut.

// At most `maxCharacters` of `text`, never splitting a surrogate pair; `cut` tells whether
// anything was left out.
QString boundedText(const QString& text, qsizetype maxCharacters, bool* cut = nullptr);

// `text` on one line of `width` pixels in `font`; line breaks and other control characters
// become blanks.
QString fittedLine(const QString& text, const QFont& font, int width);

// `text` word-wrapped to `width` pixels in `font`, line breaks kept
// (other control characters become blanks), at most `maxLines` lines;
// the last line shown ends in an ellipsis when anything is left out.
QStringList fittedLines(const QString& text, const QFont& font, int width, int maxLines);

// The longest length in [0, size] that `fits`, searched by halving: about log2(size) calls,
// whatever the text. A length is given only once `fits` said yes to it (0 when none did).
qsizetype longestFittingPrefix(qsizetype size, const std::function<bool(qsizetype)>& fits);

// Longer than any box of the launcher can show.
inline constexpr qsizetype maxShownCharacters = 1024;

} // namespace core

/*
 * Turns .env text into key/value pairs and keeps one such table for the whole process, with a flag
 * that tells an empty table from one that was not loaded. Each line goes through comment
 * stripping, a split at the first "=", quote handling and, unless single-quoted, substitution of
 * references to values from earlier lines. load and loadFromText fill the table; before that, get
 * throws while find gives nothing.
 */
#include "core/base/env.h"

#include "core/base/launcher_exception.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QRegularExpression>

namespace core {

namespace {

QHash<QString, QString>& table() {
    static QHash<QString, QString> values;
    return values;
}

bool& loaded() {
    static bool flag = false;
    return flag;
}

bool isQuote(QChar c) {
    return c == u'"' || c == u'\'';
}

// A "#" starts a comment only when no quote character follows it on the line: the quote may
// belong to a value that contains the "#".
QString stripComment(const QString& line) {
    // Quotes after the "#" count even inside the comment: `A=1 # it's` comes back whole, and parse
    // cuts it later in its unquoted branch.
    const qsizetype hash = line.indexOf(u'#');
    if (hash < 0)
        return line;
    for (qsizetype i = hash + 1; i < line.size(); ++i) {
        if (isQuote(line[i]))
            return line;
    }
    return line.left(hash);
}

// Index of the closing quote: a later copy of the opening quote, not escaped by a backslash,
// with at least one character between the two. -1 when there is none.
qsizetype closingQuote(const QString& raw) {
    // The caller must pass text that is not empty and starts with a quote character.
    const QChar quote = raw[0];
    for (qsizetype i = 2; i < raw.size(); ++i) {
        if (raw[i] == quote && raw[i - 1] != u'\\')
            return i;
    }
    return -1;
}

bool isNameStart(QChar c) {
    return c == u'_' || (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z');
}

bool isNamePart(QChar c) {
    return isNameStart(c) || (c >= u'0' && c <= u'9');
}

// References are replaced by the values defined above. A brace opened after "$" must close
// right after the name, or the whole "${..." stays as written; a "}" after a bare "$NAME" is
// ordinary text. Each value is bounded: a few lines that each double the one before would
// otherwise grow to gigabytes.
QString substitute(const QString& key, const QString& value, const QHash<QString, QString>& defined) {
    QString out;
    qsizetype i = 0;
    while (i < value.size()) {
        const QChar c = value[i];
        if (c != u'$') {
            out += c;
            ++i;
            continue;
        }
        // The backslash before an escaped "$" is already in `out`, so the "$" is copied after it
        // and the last replace drops the backslash: `\$A` ends as `$A`.
        const bool escaped = i > 0 && value[i - 1] == u'\\';
        const bool braced = i + 1 < value.size() && value[i + 1] == u'{';
        const qsizetype nameStart = i + (braced ? 2 : 1);
        qsizetype nameEnd = nameStart;
        // A name cannot start with a digit, so `$5` has no name and stays ordinary text.
        if (nameEnd < value.size() && isNameStart(value[nameEnd])) {
            while (nameEnd < value.size() && isNamePart(value[nameEnd]))
                ++nameEnd;
        }
        const bool named = nameEnd > nameStart;
        const bool closed = !braced || (nameEnd < value.size() && value[nameEnd] == u'}');
        if (!named || !closed || escaped) {
            out += c;
            ++i;
            continue;
        }
        // A name not defined above yields an empty string, so `x${NONE}y` becomes `xy`.
        out += defined.value(value.mid(nameStart, nameEnd - nameStart));
        // Checked after each insertion, so growth stops at the first value that passes the limit.
        // With a one-character value doubled line by line, the 16th doubling gives exactly 65536
        // and passes; the 17th throws.
        if (out.size() > Env::maxExpandedLength)
            throw LauncherException(
                key + QStringLiteral(" expands past %1 characters").arg(Env::maxExpandedLength));
        i = braced ? nameEnd + 1 : nameEnd;
    }
    out.replace(QStringLiteral("\\$"), QStringLiteral("$"));
    return out;
}

} // namespace

QHash<QString, QString> Env::parse(const QString& text) {
    static const QRegularExpression exportPrefix(QStringLiteral("^\\s*export "));
    QHash<QString, QString> values;
    const QStringList lines = text.split(u'\n');
    for (const QString& original : lines) {
        // Trimming also removes the "\r" that a file with Windows line ends leaves after the
        // split.
        const QString line = stripComment(original).trimmed();
        // The first "=" separates, so the value may hold more of them: `A=b=c` gives `b=c` for A.
        const qsizetype eq = line.indexOf(u'=');
        if (line.isEmpty() || eq < 0)
            continue;
        QString key = line.left(eq);
        key.remove(exportPrefix);
        key = key.trimmed();
        if (key.isEmpty())
            continue;
        const QString raw = line.mid(eq + 1).trimmed();

        QString value;
        // Stays a null character for an unquoted value, so neither quote comparison below matches.
        QChar quote;
        const qsizetype close = (!raw.isEmpty() && isQuote(raw[0])) ? closingQuote(raw) : -1;
        // Whatever follows the closing quote is dropped: `"a#b" x` closes at index 4 and gives
        // `a#b`.
        if (close > 0) {
            quote = raw[0];
            value = raw.mid(1, close - 1);
        } else {
            // Cuts the comments that stripComment left in place because a quote followed the "#".
            const qsizetype hash = raw.indexOf(u'#');
            value = (hash >= 0 ? raw.left(hash) : raw).trimmed();
        }

        // Single quotes keep references literal: `'$A'` stays `$A`.
        if (quote == u'\'') {
            value.replace(QStringLiteral("\\'"), QStringLiteral("'"));
        } else {
            // Escapes are resolved before substitution, so a backslash sequence inside an inserted
            // value is not unescaped a second time.
            if (quote == u'"') {
                value.replace(QStringLiteral("\\\""), QStringLiteral("\""));
                value.replace(QStringLiteral("\\n"), QStringLiteral("\n"));
            }
            value = substitute(key, value, values);
        }
        // The first definition of a key wins. A later duplicate is still expanded, so it can still
        // throw, but its result is discarded.
        if (!values.contains(key))
            values.insert(key, value);
    }
    return values;
}

void Env::load(const QString& path) {
    // Cleared before the first check, so after any throw, parse's included, get fails instead of
    // serving values from an earlier load.
    table().clear();
    loaded() = false;
    QFile file(path);
    if (!file.exists())
        throw LauncherException(QStringLiteral("FileNotFoundError: environment file not found: ") + path);
    if (!file.open(QIODevice::ReadOnly))
        throw LauncherException(QStringLiteral("FileNotFoundError: environment file cannot be read: ") +
                                path);
    const QByteArray bytes = file.readAll();
    // Blank text counts as empty; a file with nothing but comments passes and loads an empty
    // table.
    if (bytes.trimmed().isEmpty())
        throw LauncherException(QStringLiteral("EmptyEnvFileError: environment file is empty: ") + path);
    table() = parse(QString::fromUtf8(bytes));
    loaded() = true;
}

void Env::loadFromText(const QString& text) {
    // If parse throws, the assignment does not happen and the previous table and flag stay as they
    // were.
    table() = parse(text);
    loaded() = true;
}

bool Env::isLoaded() {
    return loaded();
}

QString Env::get(const QString& key) {
    if (!loaded())
        throw LauncherException(
            QStringLiteral("NotInitializedError: the environment file has not been loaded"));
    const auto it = table().constFind(key);
    if (it == table().constEnd())
        throw LauncherException(
            key + QStringLiteral(" variable not found. A non-null fallback is required for missing entries"));
    return *it;
}

std::optional<QString> Env::find(const QString& key) {
    if (!loaded())
        return std::nullopt;
    const auto it = table().constFind(key);
    if (it == table().constEnd())
        return std::nullopt;
    return *it;
}

QString Env::defaultPath() {
    // A variable set to empty text counts as unset. The fallback needs the QCoreApplication object
    // to exist, since it asks for the executable's folder.
    const QString fromEnvironment = qEnvironmentVariable("ZENTHRA_LAUNCHER_ENV");
    if (!fromEnvironment.isEmpty())
        return fromEnvironment;
    return QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral(".env"));
}

} // namespace core

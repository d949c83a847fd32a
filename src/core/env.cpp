/*
 * Turns KEY=value text into one process-wide table of strings and answers lookups from it. Loading
 * parses the whole text, swaps the result into the table and only then raises the loaded flag,
 * which a lookup checks first, so a load must come before any lookup. Parsing goes line by line
 * from the top, and a value can refer to keys defined above it.
 */
#include "core/env.h"

#include "core/launcher_exception.h"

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
    // Only the first "#" is tried. For KEY=abc # it's, the apostrophe after it keeps the line
    // whole here, and parse cuts the unquoted value at the "#" later, leaving abc.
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
    const QChar quote = raw[0];
    for (qsizetype i = 2; i < raw.size(); ++i) {
        if (raw[i] == quote && raw[i - 1] != u'\\')
            return i;
    }
    return -1;
}

// Replaces $NAME and ${NAME} with values already defined; an unknown name becomes empty text. A
// backslash before the dollar keeps the reference as written, and the last replace drops that
// backslash: with A=1, "$A \$A" gives "1 $A".
QString substitute(const QString& value, const QHash<QString, QString>& defined) {
    static const QRegularExpression reference(QStringLiteral(R"((\\?)\$\{?([A-Za-z_][A-Za-z0-9_]*)\}?)"));
    QString out;
    qsizetype last = 0;
    auto it = reference.globalMatch(value);
    while (it.hasNext()) {
        const auto match = it.next();
        out += value.mid(last, match.capturedStart() - last);
        last = match.capturedEnd();
        out += match.captured(1).isEmpty() ? defined.value(match.captured(2)) : match.captured(0);
    }
    out += value.mid(last);
    out.replace(QStringLiteral("\\$"), QStringLiteral("$"));
    return out;
}

} // namespace

QHash<QString, QString> Env::parse(const QString& text) {
    static const QRegularExpression exportPrefix(QStringLiteral("^\\s*export "));
    QHash<QString, QString> values;
    const QStringList lines = text.split(u'\n');
    for (const QString& original : lines) {
        const QString line = stripComment(original).trimmed();
        // The first "=" splits the line, so a value may itself contain "=".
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
        QChar quote;
        const qsizetype close = (!raw.isEmpty() && isQuote(raw[0])) ? closingQuote(raw) : -1;
        if (close > 0) {
            quote = raw[0];
            // Whatever follows the closing quote is dropped: for "ab" x the closing quote is at
            // index 3, and mid(1, 2) gives ab.
            value = raw.mid(1, close - 1);
        } else {
            const qsizetype hash = raw.indexOf(u'#');
            value = (hash >= 0 ? raw.left(hash) : raw).trimmed();
        }

        // Single quotes keep their text literal apart from \', while double-quoted and unquoted
        // values both go through substitution.
        if (quote == u'\'') {
            value.replace(QStringLiteral("\\'"), QStringLiteral("'"));
        } else {
            if (quote == u'"') {
                value.replace(QStringLiteral("\\\""), QStringLiteral("\""));
                value.replace(QStringLiteral("\\n"), QStringLiteral("\n"));
            }
            value = substitute(value, values);
        }
        // The first definition of a key wins, and later references see that one too.
        if (!values.contains(key))
            values.insert(key, value);
    }
    return values;
}

void Env::load(const QString& path) {
    // Emptied before the file is touched, so a load that throws leaves nothing of an earlier one
    // and lookups fail until another succeeds.
    table().clear();
    loaded() = false;
    QFile file(path);
    if (!file.exists())
        throw LauncherException(QStringLiteral("FileNotFoundError: environment file not found: ") + path);
    if (!file.open(QIODevice::ReadOnly))
        throw LauncherException(QStringLiteral("FileNotFoundError: environment file cannot be read: ") +
                                path);
    const QByteArray bytes = file.readAll();
    // Blank content counts as empty, but a file holding only comments loads as an empty table.
    if (bytes.trimmed().isEmpty())
        throw LauncherException(QStringLiteral("EmptyEnvFileError: environment file is empty: ") + path);
    table() = parse(QString::fromUtf8(bytes));
    loaded() = true;
}

void Env::loadFromText(const QString& text) {
    table() = parse(text);
    loaded() = true;
}

bool Env::isLoaded() {
    return loaded();
}

// Throws both before a load and for a missing key; a key present with an empty value is returned
// as it is.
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

QString Env::defaultPath() {
    const QString fromEnvironment = qEnvironmentVariable("ZENTHRA_LAUNCHER_ENV");
    // A variable set to empty text counts as unset, and the .env beside the executable is used.
    if (!fromEnvironment.isEmpty())
        return fromEnvironment;
    return QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral(".env"));
}

} // namespace core

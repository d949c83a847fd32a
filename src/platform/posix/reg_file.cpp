/*
 * Turns the text of a registry export into an in-memory table of keys and typed values, and
 * answers lookups in it. Bytes are decoded, wrapped lines are joined, then parse walks the lines
 * once, applying additions and removals in file order so that later lines win. Key paths and value
 * names are folded to lower case both when stored and when looked up. Data is held as raw bytes
 * with a type number, whatever notation it came in, which is why text() has to decode it again. A
 * syntax error empties the table, while an unknown escape costs just its own value.
 */
#include "platform/posix/reg_file.h"

#include <QStringDecoder>
#include <QStringList>

namespace platform {

namespace {

// One line after joining; `number` is the first physical line it came from, counted from 1, for
// error messages.
struct Line {
    int number;
    QString text;
};

std::optional<QString> decode(const QByteArray& bytes) {
    QByteArray body = bytes;
    QStringDecoder::Encoding encoding = QStringDecoder::Utf8;
    if (body.startsWith("\xFF\xFE")) {
        encoding = QStringDecoder::Utf16LE;
        body.remove(0, 2);
    } else if (body.startsWith("\xFE\xFF")) {
        encoding = QStringDecoder::Utf16BE;
        body.remove(0, 2);
    } else if (body.startsWith("\xEF\xBB\xBF")) {
        body.remove(0, 3);
    }
    // Stateless makes a sequence cut off at the end an error; otherwise the decoder would hold it
    // back for a next call.
    QStringDecoder decoder(encoding, QStringDecoder::Flag::Stateless);
    QString text = decoder.decode(body);
    if (decoder.hasError())
        return std::nullopt;
    return text;
}

// Storing and looking up must both go through here: "HKEY_CURRENT_USER\Software\" and
// "hkey_current_user\software" have to give the same table key.
QString normalisedKey(QString path) {
    while (path.endsWith(QLatin1Char('\\')))
        path.chop(1);
    return path.toLower();
}

// Gives quoted text the form the registry stores, low byte first with a two-byte terminator: "Ab"
// becomes 41 00 62 00 00 00.
QByteArray utf16Data(const QString& text) {
    QByteArray data;
    data.reserve((text.size() + 1) * 2);
    for (const QChar c : text) {
        data.append(static_cast<char>(c.unicode() & 0xFF));
        data.append(static_cast<char>(c.unicode() >> 8));
    }
    data.append('\0');
    data.append('\0');
    return data;
}

// Reads a quoted text starting at `text[pos]` == '"', with the two escapes the registry editor
// writes (\\ and \"); moves `pos` past the closing quote. Any other escape (a hand-edited
// "C:\temp") is kept as written and reported through `unknownEscape`: the text's end is still
// known, so only this one text is in doubt.
std::optional<QString> readQuoted(const QString& text, qsizetype& pos, bool* unknownEscape = nullptr) {
    QString out;
    for (++pos; pos < text.size(); ++pos) {
        const QChar c = text.at(pos);
        if (c == QLatin1Char('"')) {
            ++pos;
            return out;
        }
        if (c == QLatin1Char('\\')) {
            if (pos + 1 >= text.size())
                return std::nullopt;
            const QChar next = text.at(++pos);
            if (next != QLatin1Char('\\') && next != QLatin1Char('"')) {
                if (!unknownEscape)
                    return std::nullopt;
                *unknownEscape = true;
                out.append(c);
            }
            out.append(next);
            continue;
        }
        out.append(c);
    }
    return std::nullopt;
}

// Whitespace is ignored, and an empty list is valid, empty data. A piece that is empty, as after a
// trailing comma, or longer than two digits fails the whole list.
std::optional<QByteArray> readHexList(const QString& text) {
    QByteArray data;
    const QString compact = text.simplified().remove(QLatin1Char(' '));
    if (compact.isEmpty())
        return data;
    for (const QString& piece : compact.split(QLatin1Char(','))) {
        bool ok = false;
        const uint byte = piece.toUInt(&ok, 16);
        if (!ok || piece.size() > 2 || byte > 0xFF)
            return std::nullopt;
        data.append(static_cast<char>(byte));
    }
    return data;
}

// The data part after '=': a quoted text, dword:, hex: or hex(N):. A text with an escape the
// registry editor never writes sets `spoiled`.
std::optional<RegFile::Value> readData(const QString& text, bool* spoiled) {
    const QString data = text.trimmed();
    if (data.startsWith(QLatin1Char('"'))) {
        qsizetype pos = 0;
        const std::optional<QString> value = readQuoted(data, pos, spoiled);
        if (!value || !data.mid(pos).trimmed().isEmpty())
            return std::nullopt;
        return RegFile::Value{static_cast<quint32>(RegFile::Type::sz), utf16Data(*value)};
    }
    if (data.startsWith(QLatin1String("dword:"), Qt::CaseInsensitive)) {
        const QString digits = data.mid(6).trimmed();
        bool ok = false;
        const uint number = digits.toUInt(&ok, 16);
        if (!ok || digits.isEmpty() || digits.size() > 8)
            return std::nullopt;
        QByteArray bytes;
        // Stored low byte first, as the registry keeps a dword: dword:00000102 becomes 02 01 00
        // 00.
        for (int i = 0; i < 4; ++i)
            bytes.append(static_cast<char>((number >> (8 * i)) & 0xFF));
        return RegFile::Value{static_cast<quint32>(RegFile::Type::dword), bytes};
    }
    if (data.startsWith(QLatin1String("hex"), Qt::CaseInsensitive)) {
        quint32 type = static_cast<quint32>(RegFile::Type::binary);
        // `colon` is where the colon must stand: 3 for plain hex:, and for hex(7): one past the
        // bracket at 5, so 6. The type number itself is hexadecimal.
        qsizetype colon = 3;
        if (data.size() > 3 && data.at(3) == QLatin1Char('(')) {
            const qsizetype close = data.indexOf(QLatin1Char(')'), 4);
            if (close < 0)
                return std::nullopt;
            bool ok = false;
            type = data.mid(4, close - 4).toUInt(&ok, 16);
            if (!ok)
                return std::nullopt;
            colon = close + 1;
        }
        if (colon >= data.size() || data.at(colon) != QLatin1Char(':'))
            return std::nullopt;
        const std::optional<QByteArray> bytes = readHexList(data.mid(colon + 1));
        if (!bytes)
            return std::nullopt;
        return RegFile::Value{type, *bytes};
    }
    return std::nullopt;
}

QList<Line> logicalLines(const QString& text) {
    QString unified = text;
    // CR LF goes first, or each such pair would become two line breaks and throw the numbering
    // off.
    unified.replace(QLatin1String("\r\n"), QLatin1String("\n")).replace(QLatin1Char('\r'), QLatin1Char('\n'));
    const QStringList physical = unified.split(QLatin1Char('\n'));
    QList<Line> lines;
    bool continuing = false;
    for (int i = 0; i < physical.size(); ++i) {
        const QString trimmed = physical.at(i).trimmed();
        if (continuing) {
            lines.last().text += trimmed;
        } else {
            lines.append(Line{i + 1, physical.at(i)});
        }
        // Long hex lists are wrapped with a trailing backslash; quoted texts never end in one.
        const QString& current = lines.last().text;
        const qsizetype equals = current.indexOf(QLatin1String("=hex"), 0, Qt::CaseInsensitive);
        continuing = equals >= 0 && current.trimmed().endsWith(QLatin1Char('\\'));
        if (continuing) {
            lines.last().text = current.trimmed();
            lines.last().text.chop(1);
        }
    }
    return lines;
}

} // namespace

RegFile RegFile::parse(const QByteArray& bytes) {
    RegFile file;
    // Wipes whatever was read so far, so that a caller never sees half a file.
    auto fail = [&file](int line, const QString& why) {
        file._keys.clear();
        file._problems.clear();
        file._error = QStringLiteral("line %1: %2").arg(line).arg(why);
        return file;
    };

    const std::optional<QString> text = decode(bytes);
    if (!text)
        return fail(1, QStringLiteral("not UTF-8 or UTF-16 text"));

    bool headerSeen = false;
    QString currentKey;
    bool inKey = false;
    for (const Line& line : logicalLines(*text)) {
        const QString trimmed = line.text.trimmed();
        if (trimmed.isEmpty() || trimmed.startsWith(QLatin1Char(';')))
            continue;
        if (!headerSeen) {
            if (trimmed != QLatin1String("Windows Registry Editor Version 5.00") &&
                trimmed != QLatin1String("REGEDIT4"))
                return fail(line.number, QStringLiteral("not a registry file"));
            headerSeen = true;
            continue;
        }
        if (trimmed.startsWith(QLatin1Char('['))) {
            if (!trimmed.endsWith(QLatin1Char(']')) || trimmed.size() < 3)
                return fail(line.number, QStringLiteral("unterminated key name"));
            QString path = trimmed.mid(1, trimmed.size() - 2);
            if (path.startsWith(QLatin1Char('-'))) {
                // A removed key takes its subkeys with it.
                const QString removed = normalisedKey(path.mid(1));
                // The added backslash keeps the removal to real subkeys: removing software\foo
                // takes software\foo\bar but leaves software\foobar.
                file._keys.removeIf([&removed](const auto& entry) {
                    return entry.key() == removed || entry.key().startsWith(removed + QLatin1Char('\\'));
                });
                // No key is open after a removal, so a value line before the next key header fails
                // the parse.
                inKey = false;
                continue;
            }
            currentKey = normalisedKey(path);
            // Creates the entry even if no value follows, which lets hasKey find an empty key; a
            // key named twice keeps its earlier values.
            file._keys[currentKey];
            inKey = true;
            continue;
        }
        QString name;
        qsizetype pos = 0;
        // Shared by the name and the data: an unknown escape in either puts the value in doubt.
        bool spoiled = false;
        // `name` stays empty for @, the key's default value, so value() finds it under an empty
        // name.
        if (trimmed.startsWith(QLatin1Char('@'))) {
            pos = 1;
        } else if (trimmed.startsWith(QLatin1Char('"'))) {
            const std::optional<QString> quoted = readQuoted(trimmed, pos, &spoiled);
            if (!quoted)
                return fail(line.number, QStringLiteral("unterminated value name"));
            name = *quoted;
        } else {
            return fail(line.number, QStringLiteral("neither a key nor a value"));
        }
        while (pos < trimmed.size() && trimmed.at(pos).isSpace())
            ++pos;
        if (pos >= trimmed.size() || trimmed.at(pos) != QLatin1Char('='))
            return fail(line.number, QStringLiteral("value without '='"));
        if (!inKey)
            return fail(line.number, QStringLiteral("value outside a key"));
        const QString data = trimmed.mid(pos + 1).trimmed();
        if (data == QLatin1String("-")) {
            file._keys[currentKey].remove(name.toLower());
            continue;
        }
        const std::optional<Value> value = readData(data, &spoiled);
        if (!value)
            return fail(line.number, QStringLiteral("unreadable value data"));
        // Also drops an earlier value of the same name, which this line was to replace.
        if (spoiled) {
            // The value is in doubt, the rest of the file is not: this value reads as absent.
            file._keys[currentKey].remove(name.toLower());
            file._problems
                << QStringLiteral("line %1: unknown escape, value \"%2\" skipped").arg(line.number).arg(name);
            continue;
        }
        file._keys[currentKey].insert(name.toLower(), *value);
    }
    if (!headerSeen)
        return fail(1, QStringLiteral("not a registry file"));
    return file;
}

bool RegFile::hasKey(const QString& keyPath) const {
    return _keys.contains(normalisedKey(keyPath));
}

// A missing key and a missing value give the same empty result; hasKey tells them apart.
std::optional<RegFile::Value> RegFile::value(const QString& keyPath, const QString& valueName) const {
    const auto key = _keys.constFind(normalisedKey(keyPath));
    if (key == _keys.constEnd())
        return std::nullopt;
    const auto found = key->constFind(valueName.toLower());
    if (found == key->constEnd())
        return std::nullopt;
    return *found;
}

std::optional<QString> RegFile::text(const QString& keyPath, const QString& valueName) const {
    const std::optional<Value> found = value(keyPath, valueName);
    if (!found)
        return std::nullopt;
    const auto type = static_cast<Type>(found->type);
    if (type != Type::sz && type != Type::expandSz && type != Type::link)
        return std::nullopt;
    QString text;
    // The bound skips an odd last byte. The bytes pass through uchar because a negative char, such
    // as E9 where char is signed, would set the high bits of the unit.
    for (qsizetype i = 0; i + 1 < found->data.size(); i += 2) {
        const char16_t unit = static_cast<char16_t>(static_cast<uchar>(found->data.at(i)) |
                                                    (static_cast<uchar>(found->data.at(i + 1)) << 8));
        // Reading ends at the first null, so the terminator is not returned, nor anything behind
        // it; data without one is read to the end.
        if (unit == 0)
            break;
        text.append(QChar(unit));
    }
    return text;
}

} // namespace platform

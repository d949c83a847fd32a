#pragma once

#include <QByteArray>
#include <QHash>
#include <QString>
#include <QStringList>

#include <optional>

namespace platform {

// A registry export in the registry editor's own `.reg` format, the form in which the Linux
// emulation keeps its registry, so that the same file loads into a real one with `reg import`.
class RegFile {
public:
    enum class Type : quint32 {
        none = 0,
        sz = 1,
        expandSz = 2,
        binary = 3,
        dword = 4,
        dwordBigEndian = 5,
        link = 6,
        multiSz = 7,
        qword = 11,
    };

    struct Value {
        quint32 type = 0;
        QByteArray data; // as the registry stores it: text types are UTF-16LE
        bool operator==(const Value&) const = default;
    };

    // Parses the bytes of a .reg file: "Windows Registry Editor Version 5.00" or "REGEDIT4"
    // first, UTF-16 with byte-order mark or UTF-8. Anything it cannot read makes the whole file
    // unusable (error() says where), so a half-understood file never passes for a whole one.
    static RegFile parse(const QByteArray& bytes);

    bool isValid() const { return _error.isEmpty(); }
    QString error() const { return _error; }
    // Lines of a valid file that were skipped: a value whose text holds an escape the registry
    // editor never writes reads as absent, and the rest of the file stays usable.
    const QStringList& problems() const { return _problems; }

    // `keyPath` with its hive, e.g. "HKEY_LOCAL_MACHINE\SOFTWARE\Velmora"; names compare without
    // regard to case, as in the registry.
    bool hasKey(const QString& keyPath) const;
    std::optional<Value> value(const QString& keyPath, const QString& valueName) const;
    // The text of a REG_SZ, REG_EXPAND_SZ (not expanded) or REG_LINK value; nullopt otherwise.
    std::optional<QString> text(const QString& keyPath, const QString& valueName) const;

    int keyCount() const { return static_cast<int>(_keys.size()); }

private:
    QString _error;
    QStringList _problems;
    QHash<QString, QHash<QString, Value>> _keys; // lower-case key path -> lower-case name -> value
};

} // namespace platform

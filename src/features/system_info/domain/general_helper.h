#pragma once

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>
#include <utility>

namespace features::system_info {

// One object of PowerShell's list output: text keys to text values, in the order printed.
class Record {
public:
    bool isEmpty() const { return _entries.isEmpty(); }
    qsizetype size() const { return _entries.size(); }
    bool contains(const QString& key) const { return indexOf(key) >= 0; }
    std::optional<QString> value(const QString& key) const {
        const qsizetype i = indexOf(key);
        return i < 0 ? std::nullopt : std::optional<QString>(_entries.at(i).second);
    }
    // Replaces the value in place when the key is present, else appends it.
    void insert(const QString& key, const QString& value) {
        const qsizetype i = indexOf(key);
        if (i < 0)
            _entries.append({key, value});
        else
            _entries[i].second = value;
    }
    QStringList keys() const {
        QStringList out;
        for (const auto& entry : _entries)
            out.append(entry.first);
        return out;
    }
    bool operator==(const Record&) const = default;

private:
    qsizetype indexOf(const QString& key) const {
        for (qsizetype i = 0; i < _entries.size(); ++i) {
            if (_entries.at(i).first == key)
                return i;
        }
        return -1;
    }
    QList<std::pair<QString, QString>> _entries;
};

using RecordList = QList<Record>;
// Keys "0", "1", … in order, each holding the record of that index.
using IndexMap = QList<std::pair<QString, Record>>;

// Turns PowerShell's list output into records.
class GeneralHelper {
public:
    static const QString memoryTypeNames; // 31 names, "|"-separated, index 0 to 30
    static const QString formFactorNames; // 24 names, "|"-separated, index 0 to 23

    // Lines of "Name : value"; a repeated key starts the next object.
    static RecordList getValueAsMap(const QString& text);
    // Indexes the records and replaces MemoryType, FormFactor and SMBIOSMemoryType numbers by
    // their names, in place.
    static IndexMap formatMemoryLayout(RecordList& records);
};

} // namespace features::system_info

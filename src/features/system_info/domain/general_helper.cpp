/*
 * Turns the text of a PowerShell list into records, then replaces memory type and form factor
 * numbers by names. The parser's records are edited in place by the formatter, which also copies
 * them into an indexed list. The parser starts with one empty record, so neither result is empty
 * when the two are used in turn.
 */
#include "features/system_info/domain/general_helper.h"

#include <QRegularExpression>

namespace features::system_info {

// A name's position is its number, so 0 gives "Unknown" and 26 gives "DDR4"; inserting a name
// would shift those after it.
const QString GeneralHelper::memoryTypeNames = QStringLiteral(
    "Unknown|Other|DRAM|Synchronous DRAM|Cache DRAM|EDO|EDRAM|VRAM|SRAM|RAM|ROM|FLASH|EEPROM|FEPROM|EPROM|"
    "CDRAM|3DRAM|SDRAM|SGRAM|RDRAM|DDR|DDR2|DDR2 FB-DIMM|Reserved|DDR3|FBD2|DDR4|LPDDR|LPDDR2|LPDDR3|LPDDR4");

const QString GeneralHelper::formFactorNames =
    QStringLiteral("Unknown|Other|SIP|DIP|ZIP|SOJ|Proprietary|SIMM|DIMM|TSOP|PGA|RIMM|SODIMM|SRIMM|SMD|SSMP|"
                   "QFP|TQFP|SOIC|LCC|PLCC|BGA|FPBGA|LGA");

RecordList GeneralHelper::getValueAsMap(const QString& text) {
    static const QRegularExpression lineBreak(QStringLiteral("\r\n|\r|\n"));
    static const QRegularExpression blanks(QStringLiteral(" {2,}"));
    RecordList records{Record()};
    qsizetype current = 0;
    for (const QString& line : text.split(lineBreak)) {
        // Colons inside a value are lost: "Time : 10:30" gives the key "Time" and the value "10
        // 30".
        const QStringList pieces = line.split(QLatin1Char(':'));
        const QString key = pieces.first().trimmed();
        QString value;
        if (pieces.size() > 1) {
            QStringList rest;
            for (qsizetype i = 1; i < pieces.size(); ++i)
                rest.append(pieces.at(i).trimmed());
            value = rest.join(QLatin1Char(' ')).replace(blanks, QStringLiteral(" "));
        }
        // Blank lines are skipped and do not end a record; a line without a colon becomes a key
        // with an empty value.
        if (key.isEmpty())
            continue;
        // With "Tag : 0" and later "Tag : 1", the second "Tag" opens record 1.
        if (!records.at(current).isEmpty() && records.at(current).contains(key))
            ++current;
        if (records.size() <= current)
            records.append(Record());
        records[current].insert(key, value);
    }
    return records;
}

namespace {
// Replaces the number under `key` by its name; false when the value is not a number in range.
bool replaceByName(Record& record, const QString& key, const QStringList& names) {
    bool ok = false;
    // An absent key reads as empty text, which fails the conversion, so the record stays
    // unchanged.
    const int index = record.value(key).value_or(QString()).toInt(&ok, 10);
    if (!ok || index < 0 || index >= names.size())
        return false;
    record.insert(key, names.at(index));
    return true;
}

// Absent or blank counts as "Unknown"; otherwise as replaceByName.
bool replaceMemoryType(Record& record, const QString& key, const QStringList& names) {
    const std::optional<QString> value = record.value(key);
    if (!value || value->trimmed().isEmpty()) {
        record.insert(key, QStringLiteral("Unknown"));
        return true;
    }
    return replaceByName(record, key, names);
}
} // namespace

IndexMap GeneralHelper::formatMemoryLayout(RecordList& records) {
    // Split each time, as the tables are kept as texts.
    const QStringList memoryTypes = memoryTypeNames.split(QLatin1Char('|'));
    const QStringList formFactors = formFactorNames.split(QLatin1Char('|'));
    for (Record& record : records) {
        // A MemoryType of "99" leaves the whole record as it is, even a FormFactor of "8" that
        // would become "DIMM"; an absent one becomes "Unknown" and the other two are still
        // handled.
        if (!replaceMemoryType(record, QStringLiteral("MemoryType"), memoryTypes))
            continue;
        replaceByName(record, QStringLiteral("FormFactor"), formFactors);
        replaceMemoryType(record, QStringLiteral("SMBIOSMemoryType"), memoryTypes);
    }
    IndexMap map;
    for (qsizetype i = 0; i < records.size(); ++i)
        map.append({QString::number(i), records.at(i)});
    return map;
}

} // namespace features::system_info

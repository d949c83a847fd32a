/*
 * Describes memory, processor and display adapter as PowerShell-style lists, read from files below
 * a given root. answerQuery compares the whole query text, ignoring case, and passes the root to
 * one of three describe functions. These share no state and read their sources afresh on each
 * call; listObject alone sets the layout of what they find. A file that cannot be read counts as
 * empty, so missing data leads to a fallback or an empty answer, not to an error.
 */
#include "platform/posix/host_description.h"

#include <QDir>
#include <QFile>
#include <QList>
#include <QPair>
#include <QRegularExpression>
#include <QStringList>

#include <algorithm>

namespace platform::posix {

namespace {

using Properties = QList<QPair<QString, QString>>;

QByteArray readAll(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// One object as Format-List prints it: names padded to one column, " : ", the value.
QString listObject(const Properties& properties) {
    qsizetype width = 0;
    for (const auto& property : properties)
        width = std::max(width, property.first.size());
    QString out = QStringLiteral("\n");
    for (const auto& property : properties)
        out +=
            property.first.leftJustified(width) + QStringLiteral(" : ") + property.second + QLatin1Char('\n');
    return out;
}

// Walks from the last byte down so that the first ends up lowest: 00 20 gives 0x2000. The caller
// must have checked that offset + size lies inside the bytes.
quint64 littleEndian(const QByteArray& bytes, qsizetype offset, int size) {
    quint64 value = 0;
    for (int i = size - 1; i >= 0; --i)
        value = (value << 8) | static_cast<uchar>(bytes.at(offset + i));
    return value;
}

// Size in bytes of an SMBIOS type 17 (memory device) structure; 0 for an empty slot.
quint64 memoryDeviceSize(const QByteArray& raw) {
    if (raw.size() < 0x0E || static_cast<uchar>(raw.at(0)) != 17)
        return 0;
    const int length = static_cast<uchar>(raw.at(1));
    const quint64 size = littleEndian(raw, 0x0C, 2);
    // 0xFFFF means the size is unknown; it has to be caught here, since its top bit would
    // otherwise pass it off as a kilobyte count.
    if (size == 0 || size == 0xFFFF)
        return 0;
    // 0x7FFF says the size did not fit and stands, in megabytes, in the 32-bit field at 0x1C,
    // whose top bit is reserved. Both the declared length and the bytes read must reach 0x20, the
    // end of that field.
    if (size == 0x7FFF && length >= 0x20 && raw.size() >= 0x20)
        return (littleEndian(raw, 0x1C, 4) & 0x7FFFFFFF) * 1024 * 1024;
    // Bit 15 switches the unit to kilobytes: 0x8200 is 512 KB, or 524288 bytes, whereas 0x2000 is
    // 8192 MB.
    if (size & 0x8000)
        return (size & 0x7FFF) * 1024;
    return size * 1024 * 1024;
}

QString pciName(const QString& root, const QString& vendorId, const QString& deviceId) {
    for (const char* database : {"usr/share/misc/pci.ids", "usr/share/hwdata/pci.ids", "usr/share/pci.ids"}) {
        QFile file(QDir(root).filePath(QString::fromLatin1(database)));
        if (!file.open(QIODevice::ReadOnly))
            continue;
        QString vendor;
        // A vendor's line stands at the margin, its devices one tab in and their subsystems two
        // tabs in. `vendor` being set is what ties the device lines that follow to the wanted
        // vendor.
        while (!file.atEnd()) {
            const QString line = QString::fromUtf8(file.readLine()).chopped(1);
            if (line.startsWith(QLatin1Char('#')) || line.isEmpty())
                continue;
            if (!line.startsWith(QLatin1Char('\t'))) {
                // The next vendor's line ends the wanted block, so this database does not list the
                // device.
                if (!vendor.isEmpty())
                    break;
                // Four digits and two spaces precede the name, hence 6 here and 7 for a device
                // line with its tab.
                if (line.startsWith(vendorId + QLatin1String("  "), Qt::CaseInsensitive))
                    vendor = line.mid(6).trimmed();
                continue;
            }
            if (!vendor.isEmpty() && !line.startsWith(QLatin1String("\t\t")) &&
                line.mid(1).startsWith(deviceId + QLatin1String("  "), Qt::CaseInsensitive))
                return vendor + QLatin1Char(' ') + line.mid(7).trimmed();
        }
        if (!vendor.isEmpty())
            return vendor;
    }
    return QStringLiteral("PCI device %1:%2").arg(vendorId, deviceId);
}

QString hexId(const QString& path) {
    QString id = QString::fromLatin1(readAll(path)).trimmed().toLower();
    if (id.startsWith(QLatin1String("0x")))
        id = id.mid(2);
    return id;
}

// The display adapters' PCI device folders, DRM cards first, then PCI display-class devices.
QStringList displayDevices(const QString& root) {
    QStringList devices;
    QDir drm(QDir(root).filePath(QStringLiteral("sys/class/drm")));
    QStringList cards = drm.entryList({QStringLiteral("card*")}, QDir::Dirs | QDir::NoDotAndDotDot);
    // Connectors such as card0-HDMI-A-1 match the pattern too; the hyphen tells them from the
    // cards.
    cards.removeIf([](const QString& name) { return name.contains(QLatin1Char('-')); });
    // Sorted by number, since by name card10 would come before card2.
    std::sort(cards.begin(), cards.end(),
              [](const QString& a, const QString& b) { return a.mid(4).toInt() < b.mid(4).toInt(); });
    for (const QString& card : cards)
        devices.append(drm.filePath(card + QStringLiteral("/device")));
    if (!devices.isEmpty())
        return devices;
    QDir pci(QDir(root).filePath(QStringLiteral("sys/bus/pci/devices")));
    const QStringList entries = pci.entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name);
    for (const QString& entry : entries) {
        // The class file reads like 0x030000; without the prefix its first two digits are the base
        // class, and 03 is display.
        if (hexId(pci.filePath(entry + QStringLiteral("/class"))).startsWith(QLatin1String("03")))
            devices.append(pci.filePath(entry));
    }
    return devices;
}

} // namespace

QString describeMemory(const QString& root) {
    QList<quint64> sizes;
    QDir entries(QDir(root).filePath(QStringLiteral("sys/firmware/dmi/entries")));
    QStringList devices = entries.entryList({QStringLiteral("17-*")}, QDir::Dirs | QDir::NoDotAndDotDot);
    std::sort(devices.begin(), devices.end(),
              [](const QString& a, const QString& b) { return a.mid(3).toInt() < b.mid(3).toInt(); });
    for (const QString& device : devices) {
        const quint64 size = memoryDeviceSize(readAll(entries.filePath(device + QStringLiteral("/raw"))));
        if (size > 0)
            sizes.append(size);
    }
    if (sizes.isEmpty()) {
        // Without DMI (not readable, or a virtual machine without it) the whole memory stands
        // for one module.
        static const QRegularExpression total(QStringLiteral("^MemTotal:\\s*(\\d+)\\s*kB"),
                                              QRegularExpression::MultilineOption);
        const QRegularExpressionMatch match =
            total.match(QString::fromLatin1(readAll(QDir(root).filePath(QStringLiteral("proc/meminfo")))));
        if (match.hasMatch())
            sizes.append(match.captured(1).toULongLong() * 1024);
    }
    QString out;
    // Tags count the modules found, not the slots: with slot 0 empty, the module in slot 1 becomes
    // Physical Memory 0.
    for (qsizetype i = 0; i < sizes.size(); ++i)
        out += listObject({{QStringLiteral("Capacity"), QString::number(sizes.at(i))},
                           {QStringLiteral("Tag"), QStringLiteral("Physical Memory %1").arg(i)}});
    return out;
}

QString describeProcessor(const QString& root) {
    const QStringList lines = QString::fromUtf8(readAll(QDir(root).filePath(QStringLiteral("proc/cpuinfo"))))
                                  .split(QLatin1Char('\n'));
    // x86 names the model; other architectures use one of the others.
    for (const char* field : {"model name", "Hardware", "cpu model", "Processor", "cpu"}) {
        for (const QString& line : lines) {
            const qsizetype colon = line.indexOf(QLatin1Char(':'));
            if (colon < 0 || line.left(colon).trimmed() != QLatin1String(field))
                continue;
            const QString name = line.mid(colon + 1).simplified();
            if (!name.isEmpty())
                return listObject(
                    {{QStringLiteral("DeviceID"), QStringLiteral("CPU0")}, {QStringLiteral("Name"), name}});
        }
    }
    return {};
}

QString describeVideoController(const QString& root) {
    const QStringList devices = displayDevices(root);
    if (devices.isEmpty())
        return {};
    // The list is ordered, so this is the lowest-numbered card or, without DRM cards, the first
    // display device by name.
    const QString& device = devices.first();
    const QString name =
        pciName(root, hexId(device + QStringLiteral("/vendor")), hexId(device + QStringLiteral("/device")));
    return listObject(
        {{QStringLiteral("DeviceID"), QStringLiteral("VideoController1")}, {QStringLiteral("Name"), name}});
}

QString answerQuery(const QString& query, const QString& root) {
    if (query.compare(QLatin1String("Get-WmiObject Win32_PhysicalMemory"), Qt::CaseInsensitive) == 0)
        return describeMemory(root);
    if (query.compare(QLatin1String("Get-WmiObject Win32_Processor"), Qt::CaseInsensitive) == 0)
        return describeProcessor(root);
    if (query.compare(QLatin1String("Get-WmiObject win32_VideoController"), Qt::CaseInsensitive) == 0)
        return describeVideoController(root);
    return {};
}

} // namespace platform::posix

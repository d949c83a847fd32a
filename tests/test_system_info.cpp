/*
 * Follows a machine's description from PowerShell list text to the cache file and back, first in
 * pieces and then as a whole start-up. Text is parsed into ordered records, numeric memory codes
 * become names, and three values travel through a small JSON file. The later tests put fakes in
 * place of the folders and PowerShell, add one load event to the bloc and read the result from the
 * repository and its announcements. Work runs through the event loop, so outcomes are polled, and
 * queued events are delivered before a test claims that nothing more was asked.
 */
#include "features/system_info/bloc/system_info_bloc.h"
#include "features/system_info/domain/general_helper.h"
#include "features/system_info/domain/system_info_repository.h"
#include "support/fake_platform.h"
#include "support/test_support.h"

#include <QDir>
#include <QFile>
#include <QtTest>

using features::system_info::decodeSystemInfo;
using features::system_info::encodeSystemInfo;
using features::system_info::GeneralHelper;
using features::system_info::IndexMap;
using features::system_info::Record;
using features::system_info::RecordList;
using features::system_info::SystemInfoBloc;
using features::system_info::SystemInfoDescription;
using features::system_info::SystemInfoLoadBySaveFileEvent;
using features::system_info::SystemInfoLoadBySystemEvent;
using features::system_info::SystemInfoRepository;

namespace {

// These texts serve both as keys of the fake's answers and as the expected queries, so they have
// to match what is asked character for character.
const QString memoryQuery = QStringLiteral("Get-WmiObject Win32_PhysicalMemory");
const QString processorQuery = QStringLiteral("Get-WmiObject Win32_Processor");
const QString videoQuery = QStringLiteral("Get-WmiObject win32_VideoController");

// "k=v;k=v|k=v": one record per "|", in order.
QString describe(const RecordList& records) {
    // Keys come out in the record's own order, so a comparison checks order as well as content.
    // The dereference relies on each key having just been taken from the same record. An empty
    // list gives an empty string.
    QStringList out;
    for (const Record& record : records) {
        QStringList pairs;
        for (const QString& key : record.keys())
            pairs.append(key + QLatin1Char('=') + *record.value(key));
        out.append(pairs.join(QLatin1Char(';')));
    }
    return out.join(QLatin1Char('|'));
}

// Builds one record from the notation describe() writes. The pair is cut at its first equals sign,
// so "MemoryType= " keeps a single blank as its value. Each pair needs that sign: without it
// indexOf gives -1, and the whole text would become both key and value.
Record recordOf(const QString& text) {
    Record record;
    for (const QString& pair : text.split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
        const qsizetype equals = pair.indexOf(QLatin1Char('='));
        record.insert(pair.left(equals), pair.mid(equals + 1));
    }
    return record;
}

// PowerShell 5.1's list output for two processors, as it reaches a pipe: system properties
// whose values hold colons, an empty value, and a description wrapped onto a second line.
const QString processorOutput = QStringLiteral(
    "\r\n\r\n"
    "__GENUS                                 : 2\r\n"
    "__CLASS                                 : Win32_Processor\r\n"
    "__PATH                                  : "
    "\\\\DESKTOP-7\\root\\cimv2:Win32_Processor.DeviceID=\"CPU0\"\r\n"
    "Description                             : Intel64 Family 6 Model 158 Stepping 13 and a rather long tail "
    "of\r\n"
    "                                          words\r\n"
    "Name                                    : Intel(R) Core(TM) i7-9700K CPU @ 3.60GHz\r\n"
    "PowerManagementCapabilities             :\r\n"
    "\r\n"
    "__GENUS                                 : 2\r\n"
    "__CLASS                                 : Win32_Processor\r\n"
    "__PATH                                  : "
    "\\\\DESKTOP-7\\root\\cimv2:Win32_Processor.DeviceID=\"CPU1\"\r\n"
    "Name                                    : Second CPU\r\n"
    "\r\n\r\n");

// Writes one block per capacity, in the given order, with a blank line before each. The other
// three properties are the same in every block, so only the capacity tells modules apart.
QString memoryOutput(const QStringList& capacities) {
    QString out = QStringLiteral("\r\n");
    for (const QString& capacity : capacities)
        out += QStringLiteral(
                   "\r\nCapacity             : %1\r\nMemoryType           : 0\r\nFormFactor           : "
                   "8\r\nSMBIOSMemoryType     : 26\r\n")
                   .arg(capacity);
    return out;
}

// DeviceID stands before Name, so a reader has to find the name by its key and not by its
// position.
QString nameOutput(const QString& name) {
    return QStringLiteral("\r\nDeviceID : X\r\nName     : %1\r\n\r\n").arg(name);
}

// The surroundings of one start: faked folders and a faked PowerShell. Tests declare it before
// Start, so the repository and the bloc are destroyed while the fakes still exist.
struct Machine {
    Machine() {
        // By default all three queries have a usable answer, so one examination completes the
        // description. A test replaces just the answer it is about.
        powerShell.answers = {
            {memoryQuery, memoryOutput({QStringLiteral("8589934592")})},
            {processorQuery, nameOutput(QStringLiteral("AMD Ryzen 7 5800X 8-Core Processor"))},
            {videoQuery, nameOutput(QStringLiteral("NVIDIA GeForce RTX 3070"))}};
    }
    QString cacheFile() { return directories.cacheDirectory() + QStringLiteral("/systemInfo.txt"); }
    // A failing QVERIFY returns from this helper only: the test is marked as failed, but its body
    // goes on. The file is closed, and so flushed, when the helper returns.
    void writeCache(const QByteArray& bytes) {
        QFile file(cacheFile());
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    }
    // A file that cannot be opened reads as empty, which lets a test poll here before the cache
    // has been written.
    QByteArray readCache() {
        QFile file(cacheFile());
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    testing_support::InstalledDirectories directories;
    testing_support::InstalledPowerShell powerShell;
};

// The repository and its state holder, with every announcement recorded.
struct Start {
    // Listening begins in the constructor, before a test can add an event, so the first
    // announcement is recorded too.
    Start() : bloc(&repository) {
        repository.systemInfoloadStream().listen(&context,
                                                 [this](const bool& value) { announced.append(value); });
    }
    // Has to stay above the bloc, which is given its address: members are built in declaration
    // order and destroyed in reverse, so the repository outlives the bloc.
    SystemInfoRepository repository;
    SystemInfoBloc bloc;
    QObject context;
    QList<bool> announced;
};

} // namespace

// Qt Test runs the private slots in declaration order, and a slot with the suffix _data supplies
// the rows for the slot it is named after.
class TestSystemInfo : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void getValueAsMap_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("records");
        QTest::newRow("objects apart") << "Name  : A\nSpeed : 1\n\nName  : B\nSpeed : 2\n"
                                       << "Name=A;Speed=1|Name=B;Speed=2";
        // No blank line separates the objects here: the second "Name" is a key the current record
        // already holds, and that alone starts a new record.
        QTest::newRow("objects together") << "Name  : A\nSpeed : 1\nName  : B\nSpeed : 2"
                                          << "Name=A;Speed=1|Name=B;Speed=2";
        QTest::newRow("padded name") << "Caption      : Intel64 Family 6\r\n"
                                     << "Caption=Intel64 Family 6";
        // The first colon ends the key. Later ones turn into blanks, so 12:34:56 is kept as "12 34
        // 56".
        QTest::newRow("colons in value") << "Time : 12:34:56"
                                         << "Time=12 34 56";
        // A run of blanks inside a value shrinks to one, and the trailing blank is dropped.
        QTest::newRow("blank runs") << "Name : AMD   Ryzen  7 "
                                    << "Name=AMD Ryzen 7";
        // Without a colon the whole trimmed line becomes a key with an empty value.
        QTest::newRow("no colon") << "  Lonely line  "
                                  << "Lonely line=";
        // A line with nothing before its colon is dropped, so no record gets an empty key.
        QTest::newRow("leading colon") << ": orphan\nName : X"
                                       << "Name=X";
        QTest::newRow("empty") << ""
                               << "";
        QTest::newRow("blank lines") << "\r\n   \r\n\n"
                                     << "";
        // A carriage return alone ends a line too. The repeated "Name" then opens a second record,
        // which need not have every key of the first.
        QTest::newRow("lone CR") << "Name : A\rSpeed : 1\rName : B"
                                 << "Name=A;Speed=1|Name=B";
        QTest::newRow("empty value") << "Name :\nTag : 1"
                                     << "Name=;Tag=1";
    }
    void getValueAsMap() {
        QFETCH(QString, text);
        QFETCH(QString, records);
        QCOMPARE(describe(GeneralHelper::getValueAsMap(text)), records);
    }

    void getValueAsMapReadsRealListOutput() {
        const RecordList records = GeneralHelper::getValueAsMap(processorOutput);
        // The records have different keys, the second having no Description. It is the repeated
        // __GENUS that divides them.
        QCOMPARE(records.size(), 2);
        QCOMPARE(records[0].value(QStringLiteral("Name")),
                 QStringLiteral("Intel(R) Core(TM) i7-9700K CPU @ 3.60GHz"));
        // The colon after "cimv2" has become a blank, while backslashes and quotes are untouched.
        QCOMPARE(records[0].value(QStringLiteral("__PATH")),
                 QStringLiteral("\\\\DESKTOP-7\\root\\cimv2 Win32_Processor.DeviceID=\"CPU0\""));
        // A wrapped line has no colon: it stands as a key of its own with an empty value.
        QCOMPARE(records[0].value(QStringLiteral("words")), QString());
        QCOMPARE(records[0].value(QStringLiteral("PowerManagementCapabilities")), QString());
        QCOMPARE(records[1].value(QStringLiteral("Name")), QStringLiteral("Second CPU"));
    }

    void formatMemoryLayout_data() {
        QTest::addColumn<QString>("record");
        QTest::addColumn<QString>("formatted");
        QTest::newRow("names") << "Capacity=8589934592;MemoryType=24;FormFactor=8;SMBIOSMemoryType=26"
                               << "Capacity=8589934592;MemoryType=DDR3;FormFactor=DIMM;SMBIOSMemoryType=DDR4";
        // The highest index of each table: 30 for the 31 memory type names, 23 for the 24 form
        // factor names.
        QTest::newRow("table ends") << "MemoryType=30;FormFactor=23;SMBIOSMemoryType=0"
                                    << "MemoryType=LPDDR4;FormFactor=LGA;SMBIOSMemoryType=Unknown";
        // A MemoryType of 40 has no name, and the rest of the record is then left as it was,
        // although 8 and 26 could both be named.
        QTest::newRow("type outside table stops") << "MemoryType=40;FormFactor=8;SMBIOSMemoryType=26"
                                                  << "MemoryType=40;FormFactor=8;SMBIOSMemoryType=26";
        QTest::newRow("type not a number stops") << "MemoryType=x;FormFactor=8;SMBIOSMemoryType=26"
                                                 << "MemoryType=x;FormFactor=8;SMBIOSMemoryType=26";
        // Absent memory types are added as "Unknown", but an absent FormFactor is not added.
        QTest::newRow("processor record") << "Name=CPU"
                                          << "Name=CPU;MemoryType=Unknown;SMBIOSMemoryType=Unknown";
        // A blank type counts as an absent one. 24 and 31 are each one past the end of their
        // table, so both numbers stay.
        QTest::newRow("blank type, bad form factor")
            << "MemoryType= ;FormFactor=24;SMBIOSMemoryType=31"
            << "MemoryType=Unknown;FormFactor=24;SMBIOSMemoryType=31";
        // Unlike a bad MemoryType, a bad form factor does not end the work: 20 still becomes DDR.
        QTest::newRow("form factor not a number") << "MemoryType=0;FormFactor=abc;SMBIOSMemoryType=20"
                                                  << "MemoryType=Unknown;FormFactor=abc;SMBIOSMemoryType=DDR";
    }
    void formatMemoryLayout() {
        QFETCH(QString, record);
        QFETCH(QString, formatted);
        RecordList records{recordOf(record)};
        const IndexMap map = GeneralHelper::formatMemoryLayout(records);
        QCOMPARE(map.size(), 1);
        // The key is the record's position written as text.
        QCOMPARE(map[0].first, QStringLiteral("0"));
        QCOMPARE(describe({map[0].second}), formatted);
        QCOMPARE(describe(records), formatted); // changed in place as well
    }

    void formatMemoryLayoutIndexesInOrder() {
        // A number is looked up by its position in these lists, so a name added or lost in the
        // middle would shift all the names after it.
        QCOMPARE(GeneralHelper::memoryTypeNames.split(QLatin1Char('|')).size(), 31);
        QCOMPARE(GeneralHelper::formFactorNames.split(QLatin1Char('|')).size(), 24);
        // Twelve records take the index past 9. Keys sorted as text would put "10" and "11" before
        // "2", which the joined list below would show.
        RecordList records(12, recordOf(QStringLiteral("Name=X")));
        const IndexMap map = GeneralHelper::formatMemoryLayout(records);
        QStringList keys;
        for (const auto& entry : map)
            keys.append(entry.first);
        QCOMPARE(keys.join(QLatin1Char(',')), QStringLiteral("0,1,2,3,4,5,6,7,8,9,10,11"));
    }

    void cacheTextIsCompactAndOrdered() {
        const SystemInfoDescription description{
            QStringLiteral("8589934592"), QStringLiteral("CPU \"X\" \\ 1"), QStringLiteral("젠트라\tGPU")};
        const QString text = encodeSystemInfo(description);
        // The member order is fixed and no blanks are written. Quote, backslash and tab are
        // escaped, while the Korean letters stay as they are.
        QCOMPARE(text, QStringLiteral("{\"memory\":\"8589934592\",\"cpu\":\"CPU \\\"X\\\" \\\\ 1\",\"gpu\":"
                                      "\"젠트라\\tGPU\"}"));
        QCOMPARE(decodeSystemInfo(text), description);
    }

    void unusableCacheText_data() {
        QTest::addColumn<QString>("text");
        QTest::newRow("not JSON") << "memory=1";
        QTest::newRow("torn") << "{\"memory\":\"1\",\"cpu\":\"c";
        QTest::newRow("array") << "[\"1\",\"c\",\"g\"]";
        QTest::newRow("member missing") << "{\"memory\":\"1\",\"cpu\":\"c\"}";
        // A number is refused, not converted to text, even though its digits would make a valid
        // capacity.
        QTest::newRow("member not text") << "{\"memory\":8589934592,\"cpu\":\"c\",\"gpu\":\"g\"}";
    }
    void unusableCacheText() {
        QFETCH(QString, text);
        QString why;
        // A refused text has to give both no description and a reason. The second argument may be
        // left out, as the round trip above does.
        QVERIFY(!decodeSystemInfo(text, &why));
        QVERIFY(!why.isEmpty());
    }

    void firstStartExaminesOnceAndWritesCache() {
        Machine machine;
        Start start;
        start.bloc.add(SystemInfoLoadBySaveFileEvent{});
        // The false reports that the cache gave nothing, which leads to the examination. The true
        // follows once the description is complete.
        QTRY_COMPARE(start.announced, (QList<bool>{false, true}));
        QCOMPARE(machine.powerShell.queries, (QStringList{memoryQuery, processorQuery, videoQuery}));
        QCOMPARE(start.repository.memoryInfo(), QStringLiteral("8589934592"));
        QCOMPARE(start.repository.cpuInfo(), QStringLiteral("AMD Ryzen 7 5800X 8-Core Processor"));
        QCOMPARE(start.repository.gpuInfo(), QStringLiteral("NVIDIA GeForce RTX 3070"));
        QVERIFY(start.repository.isLoaded());
        QVERIFY(!start.repository.examinationGivenUp());
        // Polled separately, because the announcement does not promise that the file is already
        // written.
        QTRY_COMPARE(machine.readCache(),
                     QByteArray("{\"memory\":\"8589934592\",\"cpu\":\"AMD Ryzen 7 5800X 8-Core Processor\","
                                "\"gpu\":\"NVIDIA GeForce RTX 3070\"}"));
    }

    void secondStartReadsCacheWithoutQueries() {
        Machine machine;
        // These values differ from the fake's answers (17179869184 against 8589934592), so the
        // checks below can only pass if the cache was the source.
        machine.writeCache("{\"memory\":\"17179869184\",\"cpu\":\"CPU \\\"Q\\\"\",\"gpu\":\"젠트라 GPU\"}");
        Start start;
        start.bloc.add(SystemInfoLoadBySaveFileEvent{});
        QTRY_COMPARE(start.announced, QList<bool>{true});
        QCOMPARE(start.repository.cpuInfo(), QStringLiteral("CPU \"Q\""));
        QCOMPARE(start.repository.gpuInfo(), QStringLiteral("젠트라 GPU"));
        QCOMPARE(start.repository.memoryInfo(), QStringLiteral("17179869184"));
        // An examination would start from a queued event: delivered, none asked.
        testing_support::deliverQueued();
        QVERIFY(machine.powerShell.queries.isEmpty());
    }

    void unusableCacheLeadsToExamination_data() {
        QTest::addColumn<QByteArray>("content");
        QTest::newRow("empty file") << QByteArray("");
        QTest::newRow("not JSON") << QByteArray("garbage");
        QTest::newRow("torn write") << QByteArray("{\"memory\":\"85899");
        QTest::newRow("not an object") << QByteArray("\"text\"");
        QTest::newRow("member missing") << QByteArray("{\"memory\":\"1\",\"cpu\":\"c\"}");
        // The bytes FF and FE never occur in UTF-8. The file is refused as a whole, not read with
        // replacement characters.
        QTest::newRow("not UTF-8") << QByteArray("{\"memory\":\"1\",\"cpu\":\"\xff\xfe\",\"gpu\":\"g\"}");
        // Well-formed JSON with every member present, yet an empty value makes the description
        // incomplete.
        QTest::newRow("empty gpu") << QByteArray("{\"memory\":\"1\",\"cpu\":\"c\",\"gpu\":\"\"}");
    }
    void unusableCacheLeadsToExamination() {
        QFETCH(QByteArray, content);
        Machine machine;
        machine.writeCache(content);
        Start start;
        start.bloc.add(SystemInfoLoadBySaveFileEvent{});
        QTRY_COMPARE(start.announced, (QList<bool>{false, true}));
        QCOMPARE(machine.powerShell.queries.size(), 3);
        // The examination replaces the unusable file with one that decodes. The dereference on the
        // next line depends on this check, which leaves the test when it fails.
        QTRY_VERIFY(decodeSystemInfo(QString::fromUtf8(machine.readCache())).has_value());
        QCOMPARE(decodeSystemInfo(QString::fromUtf8(machine.readCache()))->gpu,
                 QStringLiteral("NVIDIA GeForce RTX 3070"));
    }

    void firstMemoryModuleCounts() {
        Machine machine;
        machine.powerShell.answers[memoryQuery] =
            memoryOutput({QStringLiteral("8589934592"), QStringLiteral("17179869184")});
        machine.powerShell.answers[processorQuery] = processorOutput;
        Start start;
        // This event goes straight to the examination without trying the cache.
        start.bloc.add(SystemInfoLoadBySystemEvent{});
        QTRY_VERIFY(start.repository.isLoaded());
        // The first module's capacity, not the sum of both, which would be 25769803776. The
        // processor is likewise the first of the two listed.
        QCOMPARE(start.repository.memoryInfo(), QStringLiteral("8589934592"));
        QCOMPARE(start.repository.cpuInfo(), QStringLiteral("Intel(R) Core(TM) i7-9700K CPU @ 3.60GHz"));
    }

    // A machine that never gives a complete description: no display adapter, or no PowerShell
    // at all. Start-up must go on after the third examination.
    void examinationIsBounded_data() {
        QTest::addColumn<bool>("noPowerShell");
        QTest::newRow("no video controller") << false;
        QTest::newRow("PowerShell cannot start") << true;
    }
    void examinationIsBounded() {
        QFETCH(bool, noPowerShell);
        Machine machine;
        if (noPowerShell)
            machine.powerShell.answers.clear();
        else
            machine.powerShell.answers[videoQuery] = QStringLiteral("\r\n\r\n");
        Start start;
        start.bloc.add(SystemInfoLoadBySaveFileEvent{});
        QTRY_VERIFY(start.repository.examinationGivenUp());
        // One false for the missing cache, one for each of the three incomplete examinations, then
        // a true that lets start-up go on: 1 + 3 + 1 = 5.
        QTRY_COMPARE(start.announced, (QList<bool>{false, false, false, false, true}));
        // Three examinations of three queries each: a new round repeats all of them, including
        // those already answered.
        QCOMPARE(machine.powerShell.queries.size(), 9);
        QCOMPARE(start.bloc.examinationCount(), 3);
        // The final true does not mean a full description: isLoaded() stays false, and it is
        // isReadyForStartUp() that lets start-up continue.
        QVERIFY(!start.repository.isLoaded());
        QVERIFY(start.repository.isReadyForStartUp());
        QCOMPARE(start.repository.gpuInfo(), QString());
        // What was found is kept after giving up, so the memory is known even though the display
        // adapter is not.
        QCOMPARE(start.repository.memoryInfo(), noPowerShell ? QString() : QStringLiteral("8589934592"));
        // A further examination would start from a queued event: delivered, none asked.
        testing_support::deliverQueued();
        QCOMPARE(machine.powerShell.queries.size(), 9);
        QCOMPARE(start.announced.size(), 5);
    }

    // A write cut off by a kill leaves its temporary file beside the cache; the next start
    // clears it away and leaves everything else in the folder alone.
    void interruptedCacheWriteIsClearedAtTheNextStart() {
        Machine machine;
        machine.writeCache("{\"memory\":\"1\",\"cpu\":\"c\",\"gpu\":\"g\"}");
        const QDir cache(machine.directories.cacheDirectory());
        // Leftovers carry the cache file's name, a dot and exactly six letters or digits.
        const QStringList orphans{QStringLiteral("systemInfo.txt.a1B2c3"),
                                  QStringLiteral("systemInfo.txt.XyZ789")};
        // Near misses, each off in one way: a suffix of three characters, another base name, a
        // suffix of seven.
        const QStringList kept{QStringLiteral("systemInfo.txt.bak"), QStringLiteral("other.txt.a1B2c3"),
                               QStringLiteral("systemInfo.txt.a1B2c3d")};
        // All the files get the same torn content, so only the name can decide which are removed.
        for (const QString& name : orphans + kept) {
            QFile file(cache.filePath(name));
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write("{\"memory\":\"85");
        }
        Start start;
        start.bloc.add(SystemInfoLoadBySaveFileEvent{});
        QTRY_COMPARE(start.announced, QList<bool>{true});
        // Checked without polling: the clearing has to be finished by the time the true is
        // announced.
        for (const QString& name : orphans)
            QVERIFY2(!cache.exists(name), qPrintable(name));
        for (const QString& name : kept)
            QVERIFY2(cache.exists(name), qPrintable(name));
        QCOMPARE(start.repository.cpuInfo(), QStringLiteral("c"));
    }

    void cacheWriteFailureDoesNotStopUpdate() {
        Machine machine;
        // A folder where the file should be: the write fails, the update goes ahead.
        QVERIFY(QDir().mkpath(machine.cacheFile()));
        Start start;
        start.bloc.add(SystemInfoLoadBySystemEvent{});
        // A single true: the failed write adds no announcement and does not hold back the result.
        QTRY_COMPARE(start.announced, QList<bool>{true});
        // The folder in the way is neither removed nor replaced.
        QVERIFY(QFileInfo(machine.cacheFile()).isDir());
    }
};

// Creates a QCoreApplication, which gives the polling its event loop without needing a display.
QTEST_GUILESS_MAIN(TestSystemInfo)
#include "test_system_info.moc"

/*
 * Checks RegFile::parse on registry export text held in memory, then the Linux registry service on
 * a file on disk. Each data-driven test parses its bytes afresh and looks at the resulting object,
 * so the parser tests share no state. Together they set three outcomes apart: a file that reads
 * whole, one that is rejected outright with no keys, and one where a single bad value is dropped
 * and reported. The last test depends on its order of steps: it points an environment variable at
 * a path, reads before the file exists, then rewrites the file between reads.
 */
#include "core/base/launcher_exception.h"
#include "platform/platform_services.h"
#include "platform/posix/reg_file.h"
#include "support/fake_platform.h"

#include <QFile>
#include <QtTest>

using platform::RegFile;

namespace {
// The fixture key constant has no hive, so RegFile lookups need it put in front; the registry
// service test further down passes the bare key path.
const QString key =
    QStringLiteral("HKEY_LOCAL_MACHINE\\") + QString::fromLatin1(testing_support::registryFixtureKey);

// The file is closed, and so flushed, when the local QFile goes out of scope; a reader called
// afterwards finds all the bytes.
void writeFile(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}
} // namespace

class TestRegistryFile : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void textValues_data() {
        QTest::addColumn<bool>("utf16");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QVariant>("text"); // invalid: absent
        // Twelve rows for each encoding, 24 in all. The encoding goes into the row name, so "UTF-8
        // dword" and "UTF-16 dword" stay distinct in the report.
        for (const bool utf16 : {false, true}) {
            const char* form = utf16 ? "UTF-16" : "UTF-8";
            auto row = [&](const char* label, const char* name, QVariant text) {
                QTest::addRow("%s %s", form, label) << utf16 << QString::fromLatin1(name) << text;
            };
            row("REG_SZ", "Version", QStringLiteral("2.1.0"));
            row("backslashes", "InstallPath", QStringLiteral("C:\\Program Files\\Zenthra & Co"));
            row("quotes", "Quoted", QStringLiteral("say \"hi\""));
            row("Korean", "Korean", QStringLiteral("젠트라"));
            row("REG_EXPAND_SZ not expanded", "Expand", QStringLiteral("%TEMP%\\z"));
            row("REG_LINK", "Link", QStringLiteral("C:\\z"));
            // An empty string still makes a valid QVariant, so this row expects a value that is
            // present but empty, unlike the QVariant() rows, which expect none.
            row("empty text", "Empty", QString(""));
            row("name without regard to case", "version", QStringLiteral("2.1.0"));
            // Count, Multi and Binary do exist in the fixture, as keptTypes shows; text() must
            // give nothing for them because their types are not text.
            row("dword", "Count", QVariant());
            row("multi", "Multi", QVariant());
            row("binary", "Binary", QVariant());
            row("missing", "Nothing", QVariant());
        }
    }
    void textValues() {
        QFETCH(bool, utf16);
        QFETCH(QString, name);
        QFETCH(QVariant, text);
        const QString fixture = testing_support::registryFixture();
        const RegFile file =
            RegFile::parse(utf16 ? testing_support::utf16RegFile(fixture) : fixture.toUtf8());
        QVERIFY2(file.isValid(), qPrintable(file.error()));
        const std::optional<QString> value = file.text(key, name);
        // Presence is compared before content, so a missing value fails here and is never
        // dereferenced below.
        QCOMPARE(value.has_value(), text.isValid());
        if (value)
            QCOMPARE(*value, text.toString());
    }

    void keptTypes() {
        const RegFile file = RegFile::parse(testing_support::registryFixture().toUtf8());
        QCOMPARE(file.value(key, QStringLiteral("Count"))->type, quint32(4));
        // The length is given because the data holds NUL bytes, which would otherwise end the
        // array after one byte. The four bytes are 42 with the lowest byte first.
        QCOMPARE(file.value(key, QStringLiteral("Count"))->data, QByteArray("\x2a\0\0\0", 4));
        QCOMPARE(file.value(key, QStringLiteral("Multi"))->type, quint32(7));
        QCOMPARE(file.value(key, QStringLiteral("Binary"))->data, QByteArray("\x01\x02\x03"));
        QVERIFY(!file.hasKey(key + QStringLiteral("\\Missing")));
    }

    void malformed_data() {
        QTest::addColumn<QByteArray>("bytes");
        // Each row but the empty one breaks one thing in an otherwise small, plain file, so a
        // failure points at a single parser rule.
        QTest::newRow("no header") << QByteArray("[HKEY_LOCAL_MACHINE\\A]\n\"V\"=\"1\"\n");
        QTest::newRow("unterminated text") << QByteArray("REGEDIT4\n[HKEY_LOCAL_MACHINE\\A]\n\"V\"=\"1\n");
        QTest::newRow("bad dword") << QByteArray("REGEDIT4\n[HKEY_LOCAL_MACHINE\\A]\n\"V\"=dword:xyz\n");
        QTest::newRow("bad hex") << QByteArray("REGEDIT4\n[HKEY_LOCAL_MACHINE\\A]\n\"V\"=hex:1,zz\n");
        QTest::newRow("value before key") << QByteArray("REGEDIT4\n\"V\"=\"1\"\n");
        QTest::newRow("unterminated key") << QByteArray("REGEDIT4\n[HKEY_LOCAL_MACHINE\\A\n");
        // The bytes FF and FE never occur in UTF-8, so the key name cannot be decoded.
        QTest::newRow("not text") << QByteArray("REGEDIT4\n[HKEY_LOCAL_MACHINE\\\xff\xfe\xfd]\n");
        QTest::newRow("empty") << QByteArray();
    }
    void malformed() {
        QFETCH(QByteArray, bytes);
        const RegFile file = RegFile::parse(bytes);
        QVERIFY(!file.isValid());
        QVERIFY(file.error().startsWith(QStringLiteral("line ")));
        // Rows such as "bad dword" open key A correctly before the error, so a count of zero shows
        // that keys already read are thrown away.
        QCOMPARE(file.keyCount(), 0);
    }

    // A hand-edited path with single backslashes spoils its own value only: the rest of the
    // file, before and after it, reads as written.
    void unknownEscapeSpoilsOnlyItsValue_data() {
        QTest::addColumn<QByteArray>("line");
        QTest::newRow("in the data") << QByteArray("\"InstallPath\"=\"C:\\Games\\Zenthra\"");
        // The doubled backslash is C++ escaping: the file holds a backslash followed by n, which
        // is not taken as a line break but counts as an unknown escape.
        QTest::newRow("newline escape") << QByteArray("\"InstallPath\"=\"a\\nb\"");
        // Two lines for one name: the first is well formed and gives C:\ok, the second is not. The
        // name must end up absent, not fall back to the earlier value.
        QTest::newRow("replaces an earlier value")
            << QByteArray("\"InstallPath\"=\"C:\\\\ok\"\n\"InstallPath\"=\"C:\\x\"");
        QTest::newRow("in the name") << QByteArray("\"Install\\Path\"=\"x\"");
    }
    void unknownEscapeSpoilsOnlyItsValue() {
        QFETCH(QByteArray, line);
        // The row's line sits between two good values and before a second key, so the checks below
        // catch a parser that stops early or loses its current key.
        const RegFile file =
            RegFile::parse("Windows Registry Editor Version 5.00\n"
                           "[HKEY_LOCAL_MACHINE\\A]\n\"Version\"=\"1.0\"\n" +
                           line + "\n\"After\"=\"2\"\n[HKEY_LOCAL_MACHINE\\B]\n\"V\"=\"3\"\n");
        QVERIFY2(file.isValid(), qPrintable(file.error()));
        const QString a = QStringLiteral("HKEY_LOCAL_MACHINE\\A");
        QCOMPARE(file.text(a, QStringLiteral("Version")), QStringLiteral("1.0"));
        QCOMPARE(file.text(a, QStringLiteral("After")), QStringLiteral("2"));
        QCOMPARE(file.text(QStringLiteral("HKEY_LOCAL_MACHINE\\B"), QStringLiteral("V")),
                 QStringLiteral("3"));
        QVERIFY(!file.text(a, QStringLiteral("InstallPath")));
        // Each row holds exactly one bad line, so one problem is expected, and the file as a whole
        // stays valid.
        QCOMPARE(file.problems().size(), 1);
        QVERIFY2(file.problems().first().startsWith(QStringLiteral("line ")),
                 qPrintable(file.problems().first()));
    }

    void removals() {
        // Key A is opened twice. The second section adds to the first, so V survives while "W"=-
        // deletes W; the minus inside the brackets then deletes the whole key A\B.
        const RegFile file =
            RegFile::parse(QByteArrayLiteral("Windows Registry Editor Version 5.00\r\n"
                                             "[HKEY_LOCAL_MACHINE\\A]\r\n\"V\"=\"1\"\r\n\"W\"=\"2\"\r\n"
                                             "[HKEY_LOCAL_MACHINE\\A\\B]\r\n@=\"d\"\r\n"
                                             "[HKEY_LOCAL_MACHINE\\A]\r\n\"W\"=-\r\n"
                                             "[-HKEY_LOCAL_MACHINE\\A\\B]\r\n"));
        QVERIFY(file.isValid());
        QCOMPARE(file.text(QStringLiteral("HKEY_LOCAL_MACHINE\\A"), QStringLiteral("V")),
                 QStringLiteral("1"));
        QVERIFY(!file.text(QStringLiteral("HKEY_LOCAL_MACHINE\\A"), QStringLiteral("W")));
        QVERIFY(!file.hasKey(QStringLiteral("HKEY_LOCAL_MACHINE\\A\\B")));
    }

    // The emulated registry reads the file named by ZENTHRA_LAUNCHER_REGISTRY on every access.
    void systemRegistryReadsTheFile() {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("registry.reg"));
        qputenv("ZENTHRA_LAUNCHER_REGISTRY", path.toUtf8());
        const QString keyPath = QString::fromLatin1(testing_support::registryFixtureKey);
        platform::Registry& registry = platform::registry();

        // Nothing has been written at the path yet, so an absent file must throw instead of
        // reading as an absent value.
        QVERIFY_THROWS_EXCEPTION(core::LauncherException,
                                 registry.readText(keyPath, QStringLiteral("Version")));
        writeFile(path, testing_support::utf16RegFile(testing_support::registryFixture()));
        QCOMPARE(registry.readText(keyPath, QStringLiteral("Version")), QStringLiteral("2.1.0"));
        // The key path is upper-cased here to show that keys, like value names, match without
        // regard to case.
        QCOMPARE(registry.readText(keyPath.toUpper(), QStringLiteral("InstallPath")),
                 QStringLiteral("C:\\Program Files\\Zenthra & Co"));
        // A value that exists but is not text gives an empty result, whereas a missing key, tried
        // next, throws.
        QVERIFY(!registry.readText(keyPath, QStringLiteral("Count")));
        QVERIFY_THROWS_EXCEPTION(
            core::LauncherException,
            registry.readText(QStringLiteral("SOFTWARE\\Nobody"), QStringLiteral("Version")));
        // A malformed file is no keys at all, not half of them.
        writeFile(path, testing_support::registryFixture().toUtf8() + "\"Broken\"=oops\n");
        // Version stands before the broken line and was readable a moment ago, yet it must now
        // throw.
        QVERIFY_THROWS_EXCEPTION(core::LauncherException,
                                 registry.readText(keyPath, QStringLiteral("Version")));
    }
};

// Needs no display: this main creates a QCoreApplication only.
QTEST_GUILESS_MAIN(TestRegistryFile)
#include "test_registry_file.moc"

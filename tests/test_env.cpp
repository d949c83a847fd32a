/*
 * Checks the rules for reading KEY=value text at three levels: parsing a string into a map,
 * loading and querying the table behind Env's static functions, and choosing a network address
 * from that table. The parsing tests work on the map that Env::parse returns, while the others go
 * through state that outlives a single test function. For that reason each test that queries the
 * table loads its own text first and does not lean on what an earlier one left. Failures are
 * expected as core::LauncherException, and several tests pin the message as well as the type.
 */
#include "core/base/env.h"
#include "core/base/launcher_exception.h"
#include "core/network/network_controller.h"

#include <QTemporaryDir>
#include <QtTest>

using core::Env;

// Qt Test runs the private slots as tests, except that a slot ending in _data supplies rows to the
// slot of the same name without the suffix. The two names must stay in step, or the test runs
// without its rows and its QFETCH calls fail.
class TestEnv : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void parse_data();
    void parse();
    void expansionIsBounded();
    void lookupFailsWithTheKeysName();
    void loadFailsOnMissingOrEmptyFile_data();
    void loadFailsOnMissingOrEmptyFile();
    void loadReadsUtf8AndCarriageReturns();
    void endPointSelection_data();
    void endPointSelection();
};

// One row per rule: the text of a whole file, the key looked at, and its expected value
// (a null QString when the key must be absent).
void TestEnv::parse_data() {
    // Rows stream their values in the order the columns are added here, and parse() fetches them
    // by these names and types.
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("expected");

    // Default-constructed, so it is null. A row that streams "" gets an empty but non-null
    // QString, which is how "key absent" and "key present with an empty value" stay apart.
    const QString absent;
    QTest::newRow("plain") << "A=1"
                           << "A"
                           << "1";
    QTest::newRow("spaces around key and value trimmed") << "  A  =  hello world  "
                                                         << "A"
                                                         << "hello world";
    QTest::newRow("value keeps later equals signs") << "URL=http://h/?a=b"
                                                    << "URL"
                                                    << "http://h/?a=b";
    QTest::newRow("line comment skipped") << "# A=1\nB=2"
                                          << "A" << absent;
    QTest::newRow("blank and equals-less lines skipped") << "\n   \nJUSTTEXT\nB=2"
                                                         << "JUSTTEXT" << absent;
    // The line is dropped, not stored under an empty name, so looking up "" finds nothing.
    QTest::newRow("empty key skipped") << "=value\nB=2"
                                       << "" << absent;
    QTest::newRow("export prefix removed") << "export END_POINT=http://h/"
                                           << "END_POINT"
                                           << "http://h/";
    QTest::newRow("indented export prefix removed") << "   export A=1"
                                                    << "A"
                                                    << "1";
    // The prefix is the word followed by a space and then a key. Here the equals sign comes
    // straight after it, so the word is itself the key.
    QTest::newRow("export word alone is a key") << "export=1"
                                                << "export"
                                                << "1";
    QTest::newRow("trailing carriage return trimmed") << "A=1\r\nB=2\r"
                                                      << "A"
                                                      << "1";
    QTest::newRow("empty value") << "A="
                                 << "A"
                                 << "";
    QTest::newRow("first occurrence wins") << "A=first\nA=second"
                                           << "A"
                                           << "first";
    QTest::newRow("unquoted remark removed") << "A=value # remark"
                                             << "A"
                                             << "value";
    // No space is needed before the hash: val#ue is cut to val. A value that has to hold a hash
    // needs quotes, as the next two rows show.
    QTest::newRow("unquoted hash without space removed") << "A=val#ue"
                                                         << "A"
                                                         << "val";
    QTest::newRow("hash inside double quotes kept") << "A=\"va#lue\""
                                                    << "A"
                                                    << "va#lue";
    QTest::newRow("hash inside single quotes kept") << "A='va#lue'"
                                                    << "A"
                                                    << "va#lue";
    QTest::newRow("remark after quoted value") << "A=\"quoted\" # remark"
                                               << "A"
                                               << "quoted";
    QTest::newRow("double quotes removed, inner spaces kept") << "A=\"  x  \""
                                                              << "A"
                                                              << "  x  ";
    QTest::newRow("single quotes removed") << "A='x y'"
                                           << "A"
                                           << "x y";
    // Two quote characters with nothing between them are not treated as a quoted value, so the
    // result is two characters long, unlike the bare A= row, which gives an empty string.
    QTest::newRow("empty quotes stay as text") << "A=\"\""
                                               << "A"
                                               << "\"\"";
    QTest::newRow("unclosed quote keeps the quote") << "A=\"open"
                                                    << "A"
                                                    << "\"open";
    // A quote without a partner does not protect a hash. The remark is cut, the space before it
    // trimmed, and the opening quote remains as ordinary text.
    QTest::newRow("unclosed quote loses remark") << "A=\"open # remark"
                                                 << "A"
                                                 << "\"open";
    QTest::newRow("escaped double quote inside double quotes") << R"(A="say \"hi\"")"
                                                               << "A"
                                                               << "say \"hi\"";
    QTest::newRow("escaped single quote inside single quotes") << R"(A='it\'s')"
                                                               << "A"
                                                               << "it's";
    // The input is a raw literal, so the parser sees a backslash and an n, while the expected
    // string is an ordinary literal holding a real line break. The next two rows expect raw text,
    // because the escape is only converted inside double quotes.
    QTest::newRow("newline escape in double quotes") << R"(A="line1\nline2")"
                                                     << "A"
                                                     << "line1\nline2";
    QTest::newRow("newline escape literal in single quotes") << R"(A='line1\nline2')"
                                                             << "A"
                                                             << R"(line1\nline2)";
    QTest::newRow("newline escape literal unquoted") << R"(A=line1\nline2)"
                                                     << "A"
                                                     << R"(line1\nline2)";
    QTest::newRow("reference unquoted") << "END_POINT=http://h/\nB=$END_POINT-x"
                                        << "B"
                                        << "http://h/-x";
    // An unbraced name takes as many name characters as it can, so this asks for END_POINTapi,
    // which is undefined and yields nothing. Braces, as in the next row, mark where the name ends.
    QTest::newRow("reference name runs on") << "END_POINT=http://h/\nB=$END_POINTapi"
                                            << "B"
                                            << "";
    QTest::newRow("reference in braces followed by text") << "END_POINT=http://h/\nB=${END_POINT}api/Login"
                                                          << "B"
                                                          << "http://h/api/Login";
    QTest::newRow("reference in double quotes") << "END_POINT=http://h/\nB=\"${END_POINT}api\""
                                                << "B"
                                                << "http://h/api";
    QTest::newRow("reference literal in single quotes") << "END_POINT=http://h/\nB='${END_POINT}api'"
                                                        << "B"
                                                        << "${END_POINT}api";
    // References are resolved in file order against the lines above. LATER is defined one line too
    // late, so x and y close up around an empty value.
    QTest::newRow("reference to a later line is empty") << "B=x${LATER}y\nLATER=1"
                                                        << "B"
                                                        << "xy";
    QTest::newRow("reference to undefined name is empty") << "B=[$NOPE]"
                                                          << "B"
                                                          << "[]";
    // In the file this reads \$A. The backslash stops the expansion and is then removed, leaving
    // $A and not 1.
    QTest::newRow("escaped reference kept, backslash dropped") << "A=1\nB=\\$A"
                                                               << "B"
                                                               << "$A";
    // A digit cannot start a name, so $5 is no reference and the dollar stays, whereas an
    // undefined name would be replaced by nothing.
    QTest::newRow("dollar without name kept") << "B=cost $5"
                                              << "B"
                                              << "cost $5";
    QTest::newRow("reference to a quoted value") << "A=\"x y\"\nB=${A}!"
                                                 << "B"
                                                 << "x y!";
    // The hash comes before the apostrophe, so the remark is cut first and the apostrophe does not
    // count as an opening quote.
    QTest::newRow("hash before a quote is cut from the value") << "A=1 # it's"
                                                               << "A"
                                                               << "1";
    // Single quotes keep a backslash unless it escapes a quote, so a path needs no doubled
    // backslashes.
    QTest::newRow("windows path in single quotes") << R"(K='SOFTWARE\Velmora\Zenthra')"
                                                   << "K"
                                                   << R"(SOFTWARE\Velmora\Zenthra)";
    QTest::newRow("brace opened, never closed, stays literal") << "A=1\nB=${A"
                                                               << "B"
                                                               << "${A";
    // The closing brace must follow the name directly. With -x in between, the whole text is kept,
    // even though A is defined.
    QTest::newRow("brace opened, closed after other text, stays literal") << "A=1\nB=${A-x}"
                                                                          << "B"
                                                                          << "${A-x}";
    QTest::newRow("brace closing a bare reference is text") << "A=1\nB=$A}"
                                                            << "B"
                                                            << "1}";
    QTest::newRow("empty braces stay literal") << "B=${}"
                                               << "B"
                                               << "${}";
    QTest::newRow("korean text") << "T=\"인터넷 연결 오류\""
                                 << "T"
                                 << "인터넷 연결 오류";
}

void TestEnv::parse() {
    QFETCH(QString, text);
    QFETCH(QString, key);
    QFETCH(QString, expected);
    const auto values = Env::parse(text);
    if (expected.isNull()) {
        QVERIFY2(!values.contains(key), qPrintable(values.value(key)));
    } else {
        // Checked separately because value() returns a default QString for an absent key, and
        // QString's equality treats null and empty as equal. Without this line the rows expecting
        // "" would pass even if the key were missing.
        QVERIFY(values.contains(key));
        QCOMPARE(values.value(key), expected);
    }
}

// Ten lines that each double the one before would need gigabytes; the first value past the
// bound fails the whole file with its key's name, and a value just inside it is kept.
void TestEnv::expansionIsBounded() {
    // K0 holds 1024 characters, and each later line names the one before it twice, as in
    // K1=$K0$K0. The second dollar sign ends the first name.
    QString text = QStringLiteral("K0=") + QString(1024, u'x') + u'\n';
    for (int i = 1; i <= 10; ++i)
        text += QStringLiteral("K%1=$K%2$K%2\n").arg(i).arg(i - 1);
    try {
        Env::parse(text);
        QFAIL("a value past the bound must fail");
    } catch (const core::LauncherException& e) {
        // 1 KiB doubled six times is 64 KiB, the seventh doubling passes it.
        QCOMPARE(e.message(), QStringLiteral("K7 expands past 65536 characters"));
    }
    // section() counts from zero and includes both ends, so this keeps the lines K0 to K6. K6 is
    // 1024 * 64 = 65536 characters, which shows that the bound itself is still allowed.
    const auto values = Env::parse(text.section(u'\n', 0, 6));
    QCOMPARE(values.value(QStringLiteral("K6")).size(), qsizetype(65536));
}

void TestEnv::lookupFailsWithTheKeysName() {
    Env::loadFromText(QStringLiteral("SERVICE_PHASE=dev"));
    QCOMPARE(Env::get(QStringLiteral("SERVICE_PHASE")), QStringLiteral("dev"));
    try {
        // The table holds only SERVICE_PHASE here. Because get() was called without a fallback,
        // the absent key has to throw, and the message must begin with the key that was asked for.
        Env::get(QStringLiteral("END_POINT"));
        QFAIL("an absent key must fail");
    } catch (const core::LauncherException& e) {
        QCOMPARE(e.message(),
                 QStringLiteral(
                     "END_POINT variable not found. A non-null fallback is required for missing entries"));
    }
}

void TestEnv::loadFailsOnMissingOrEmptyFile_data() {
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<bool>("create");
    QTest::addColumn<QString>("errorStart");
    QTest::newRow("missing") << QByteArray() << false << "FileNotFoundError";
    QTest::newRow("empty") << QByteArray() << true << "EmptyEnvFileError";
    // The file has bytes but no entries, and is reported with the same error as a file of zero
    // length.
    QTest::newRow("only blanks") << QByteArray(" \n\n") << true << "EmptyEnvFileError";
}

void TestEnv::loadFailsOnMissingOrEmptyFile() {
    QFETCH(QByteArray, content);
    QFETCH(bool, create);
    QFETCH(QString, errorStart);
    // Each row gets a new directory, so the file in the "missing" row cannot be left over from
    // another row. The directory is removed when this object is destroyed.
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral(".env"));
    if (create) {
        // The inner scope matters: QFile buffers its writes, and its destructor flushes and closes
        // the file before load() reads it.
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(content);
    }
    // Fills the table first, so that the checks below show a failed load discarding the earlier
    // entries. Starting from an empty table, they would prove nothing about A.
    Env::loadFromText(QStringLiteral("A=1"));
    QVERIFY_THROWS_EXCEPTION(core::LauncherException, Env::load(path));
    QVERIFY(!Env::isLoaded());
    // The macro above checks the exception's type but does not hand the object over, so the load
    // is repeated to read the message. Only its start is compared, as the rows give just the error
    // name.
    try {
        Env::load(path);
    } catch (const core::LauncherException& e) {
        QVERIFY2(e.message().startsWith(errorStart), qPrintable(e.message()));
    }
    // An unloaded table refuses every lookup rather than answering from stale values.
    QVERIFY_THROWS_EXCEPTION(core::LauncherException, Env::get(QStringLiteral("A")));
}

void TestEnv::loadReadsUtf8AndCarriageReturns() {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral(".env"));
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    // The escapes are the UTF-8 bytes of the two Korean syllables compared below, three bytes
    // each. Opening without QIODevice::Text keeps the line endings as written on every platform,
    // so the loader really meets \r\n.
    file.write("TITLE=\"\xEB\x9F\xB0\xEC\xB2\x98\"\r\nPHASE=dev\r\n");
    // The file object is still in scope when load() runs, so it must be closed here for the
    // buffered bytes to reach the disk.
    file.close();
    Env::load(path);
    QVERIFY(Env::isLoaded());
    QCOMPARE(Env::get(QStringLiteral("TITLE")), QStringLiteral("런처"));
    QCOMPARE(Env::get(QStringLiteral("PHASE")), QStringLiteral("dev"));
}

void TestEnv::endPointSelection_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("expected"); // empty: construction fails

    // Two different addresses, so the result shows which key was used.
    const QString both =
        QStringLiteral("END_POINT=http://dev.example/\nEND_POINT_LIVE=http://live.example/\n");
    QTest::newRow("dev phase") << "SERVICE_PHASE=dev\n" + both << "http://dev.example/";
    QTest::newRow("live phase") << "SERVICE_PHASE=live\n" + both << "http://live.example/";
    // The phase is compared case-sensitively. Only the exact text live selects END_POINT_LIVE;
    // these two spellings fall through to END_POINT.
    QTest::newRow("Live is not live") << "SERVICE_PHASE=Live\n" + both << "http://dev.example/";
    QTest::newRow("LIVE is not live") << "SERVICE_PHASE=LIVE\n" + both << "http://dev.example/";
    // END_POINT is required in the live phase too, although the address returned there comes from
    // END_POINT_LIVE. The reverse does not hold: the dev row below works without END_POINT_LIVE.
    QTest::newRow("live without END_POINT fails")
        << "SERVICE_PHASE=live\nEND_POINT_LIVE=http://live.example/\n"
        << QString();
    QTest::newRow("live without END_POINT_LIVE fails")
        << "SERVICE_PHASE=live\nEND_POINT=http://dev.example/\n"
        << QString();
    QTest::newRow("dev without END_POINT_LIVE works") << "SERVICE_PHASE=dev\nEND_POINT=http://dev.example/\n"
                                                      << "http://dev.example/";
    // Both addresses are present, so the failure comes from the missing SERVICE_PHASE alone; no
    // phase is assumed by default.
    QTest::newRow("no phase fails") << both << QString();
    QTest::newRow("exported END_POINT counts") << "SERVICE_PHASE=dev\nexport END_POINT=http://dev.example/\n"
                                               << "http://dev.example/";
}

void TestEnv::endPointSelection() {
    QFETCH(QString, text);
    QFETCH(QString, expected);
    // selectEndPoint() takes no arguments and reads the phase and addresses from the loaded table,
    // so this call has to come first. It also replaces the entries of the previous row, which the
    // rows with a missing key depend on.
    Env::loadFromText(text);
    if (expected.isEmpty()) {
        QVERIFY_THROWS_EXCEPTION(core::LauncherException, network::NetworkController::selectEndPoint());
    } else {
        QCOMPARE(network::NetworkController::selectEndPoint(), expected);
    }
}

// Supplies main() with a QCoreApplication, so the tests run without a display. The .moc include
// after it is needed because a class with Q_OBJECT is defined in a .cpp file, and its generated
// code must be compiled where the class is visible.
QTEST_GUILESS_MAIN(TestEnv)
#include "test_env.moc"

// The publisher check as Windows runs it: src/platform/windows/win32_trust.cpp is compiled with
// the mingw-w64 cross compiler into a small probe program (tests/windows/trust_probe.cpp) and
// run under Wine against setup programs signed here and now with throw-away certificates.
// Wine's WinVerifyTrust accepts a chain that Windows would refuse (a self-signed test root),
// so what this proves is the pin: only the pinned certificate's signature is accepted.

#include "platform/setup_signature.h"
#include "support/wine_support.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

using testing_support::Finished;
using testing_support::finishProcess;
using testing_support::firstExecutable;
using testing_support::runProcess;
using testing_support::windowsPath;

namespace {

// Starts every command at once (two cores, mostly waiting on each other's disk) and waits for all.
QString runAll(const QList<QStringList>& commands, const QString& workingDirectory) {
    std::vector<std::unique_ptr<QProcess>> processes;
    for (const QStringList& command : commands) {
        auto process = std::make_unique<QProcess>();
        process->setWorkingDirectory(workingDirectory);
        process->start(command.first(), command.mid(1));
        processes.push_back(std::move(process));
    }
    QString problems;
    for (auto& process : processes)
        problems += finishProcess(*process).problem;
    return problems;
}

// The thumbprint as Windows defines it, computed apart from the code under test: SHA-256 of
// the certificate's DER encoding, which is the PEM file's base64 body.
QString thumbprintOf(const QString& pemPath) {
    QFile file(pemPath);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QByteArray body;
    for (const QByteArray& line : file.readAll().split('\n')) {
        if (!line.startsWith("-----"))
            body += line.trimmed();
    }
    return QString::fromLatin1(
        QCryptographicHash::hash(QByteArray::fromBase64(body), QCryptographicHash::Sha256).toHex().toUpper());
}

} // namespace

class TestSignatureWindows : public QObject {
    Q_OBJECT

    QString _wine;
    QString _wineserver;
    QTemporaryDir _work{QDir::tempPath() + QStringLiteral("/signature-XXXXXX")};
    QProcessEnvironment _environment;
    QString _pinned; // thumbprints, upper-case hex
    QString _other;

    QString path(const QString& name) const { return _work.filePath(name); }

    // The probe's verdict on `file` with the pins as the launcher parses them from `pinsValue`.
    QString verdict(const QString& file, const QString& pinsValue) {
        const platform::SignerPins pins = platform::parseSignerThumbprints(pinsValue);
        if (!pins.error.isEmpty())
            return pins.error;
        QStringList arguments{path(QStringLiteral("probe.exe")), windowsPath(path(file))};
        for (const QByteArray& pin : pins.thumbprints)
            arguments << QString::fromLatin1(pin.toHex());
        QProcess process;
        process.setProcessEnvironment(_environment);
        process.setWorkingDirectory(_work.path());
        const Finished finished = runProcess(process, _wine, arguments);
        return finished.ok ? QString::fromUtf8(finished.output)
                           : QStringLiteral("probe: ") + finished.problem;
    }

private Q_SLOTS:
    void initTestCase() {
        const QString compiler = firstExecutable({QStringLiteral("x86_64-w64-mingw32-g++")});
        if (compiler.isEmpty())
            QSKIP("x86_64-w64-mingw32-g++ not found: install g++-mingw-w64-x86-64-win32 to run the "
                  "signature check");
        // Debian keeps wine64 out of PATH and reaches it through the `wine` script.
        _wine = firstExecutable(
            {QStringLiteral("wine64"), QStringLiteral("wine"), QStringLiteral("/usr/lib/wine/wine64")});
        if (_wine.isEmpty())
            QSKIP("wine not found: install wine and wine64 to run the signature check");
        const QString signer = firstExecutable({QStringLiteral("osslsigncode")});
        if (signer.isEmpty())
            QSKIP("osslsigncode not found: install osslsigncode to sign the test setup programs");
        const QString openssl = firstExecutable({QStringLiteral("openssl")});
        if (openssl.isEmpty())
            QSKIP("openssl not found: install openssl to make the test certificates");
        _wineserver = testing_support::findWineServer();
        QVERIFY2(_work.isValid(), qPrintable(_work.errorString()));

        // The probe, a tiny setup program and two code-signing certificates, all at once.
        const QString source = QStringLiteral(ZENTHRA_SOURCE_DIR);
        QFile setupSource(path(QStringLiteral("setup.cpp")));
        QVERIFY(setupSource.open(QIODevice::WriteOnly));
        setupSource.write("int main() { return 0; }\n");
        setupSource.close();
        const QStringList flags = testing_support::mingwProbeFlags();
        QList<QStringList> commands;
        commands << QStringList{compiler} + flags +
                        QStringList{source + QStringLiteral("/tests/windows/trust_probe.cpp"),
                                    source + QStringLiteral("/src/platform/windows/win32_trust.cpp"),
                                    source + QStringLiteral("/src/platform/windows/win32_services.cpp"),
                                    QStringLiteral("-o"),
                                    path(QStringLiteral("probe.exe")),
                                    QStringLiteral("-lwintrust"),
                                    QStringLiteral("-lcrypt32"),
                                    QStringLiteral("-lbcrypt"),
                                    QStringLiteral("-lshell32"),
                                    QStringLiteral("-lole32"),
                                    QStringLiteral("-ladvapi32"),
                                    QStringLiteral("-lversion"),
                                    QStringLiteral("-luuid")};
        commands << QStringList{compiler,
                                QStringLiteral("-Os"),
                                QStringLiteral("-s"),
                                QStringLiteral("-static"),
                                path(QStringLiteral("setup.cpp")),
                                QStringLiteral("-o"),
                                path(QStringLiteral("setup.exe"))};
        for (const QString& name : {QStringLiteral("pinned"), QStringLiteral("other")})
            commands << QStringList{openssl,
                                    QStringLiteral("req"),
                                    QStringLiteral("-x509"),
                                    QStringLiteral("-newkey"),
                                    QStringLiteral("rsa:2048"),
                                    QStringLiteral("-nodes"),
                                    QStringLiteral("-days"),
                                    QStringLiteral("2"),
                                    QStringLiteral("-subj"),
                                    QStringLiteral("/CN=Velmora Test Publisher ") + name,
                                    QStringLiteral("-addext"),
                                    QStringLiteral("extendedKeyUsage=codeSigning"),
                                    QStringLiteral("-keyout"),
                                    path(name + QStringLiteral(".key")),
                                    QStringLiteral("-out"),
                                    path(name + QStringLiteral(".crt"))};
        QString problems = runAll(commands, _work.path());
        QVERIFY2(problems.isEmpty(), qPrintable(problems));

        _pinned = thumbprintOf(path(QStringLiteral("pinned.crt")));
        _other = thumbprintOf(path(QStringLiteral("other.crt")));
        QCOMPARE(_pinned.size(), 64);
        QVERIFY(_pinned != _other);

        auto sign = [&](const QString& name, const QString& output) {
            return QStringList{signer,
                               QStringLiteral("sign"),
                               QStringLiteral("-certs"),
                               path(name + QStringLiteral(".crt")),
                               QStringLiteral("-key"),
                               path(name + QStringLiteral(".key")),
                               QStringLiteral("-h"),
                               QStringLiteral("sha256"),
                               QStringLiteral("-in"),
                               path(QStringLiteral("setup.exe")),
                               QStringLiteral("-out"),
                               path(output)};
        };
        problems = runAll({sign(QStringLiteral("pinned"), QStringLiteral("signed.exe")),
                           sign(QStringLiteral("other"), QStringLiteral("other.exe"))},
                          _work.path());
        QVERIFY2(problems.isEmpty(), qPrintable(problems));

        // One byte of the program itself changed after signing: in the middle of what was
        // signed, far from the signature appended at the end.
        QFile signedFile(path(QStringLiteral("signed.exe")));
        QVERIFY(signedFile.open(QIODevice::ReadOnly));
        QByteArray altered = signedFile.readAll();
        const qsizetype middle = QFileInfo(path(QStringLiteral("setup.exe"))).size() / 2;
        altered[middle] = static_cast<char>(altered[middle] ^ 0x01);
        QFile alteredFile(path(QStringLiteral("altered.exe")));
        QVERIFY(alteredFile.open(QIODevice::WriteOnly));
        QCOMPARE(alteredFile.write(altered), altered.size());
        alteredFile.close();

        _environment = testing_support::wineEnvironment(_work.path());
        QVERIFY(!_environment.isEmpty());
        QString problem;
        QVERIFY2(testing_support::keepWineServer(_wineserver, _environment, &problem), qPrintable(problem));
    }

    void cleanupTestCase() {
        // The prefix goes with the temporary folder; its server must not outlive it.
        if (!_wine.isEmpty())
            testing_support::endWineServer(_wineserver, _environment);
    }

    void verdicts_data() {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QString>("pins");     // as written in SETUP_SIGNER_SHA256
        QTest::addColumn<QString>("expected"); // the verdict's start
        QTest::newRow("signed by the pinned certificate") << "signed.exe" << _pinned << "trusted " + _pinned;
        QTest::newRow("unsigned") << "setup.exe" << _pinned << "refused 0x800B0100 - ";
        QTest::newRow("signed by another certificate")
            << "other.exe" << _pinned << "refused 0x00000000 " + _other + ' ';
        QTest::newRow("signed, then one byte altered") << "altered.exe" << _pinned << "refused 0x80096010 - ";
        QTest::newRow("several pins, odd spacing and case")
            << "signed.exe"
            << "  " + _other.toLower() + " ,\t" + _pinned.left(30).toLower() + _pinned.mid(30) +
                   "  , 00112233445566778899aabbccddeeff00112233445566778899AABBCCDDEEFF"
            << "trusted " + _pinned;
        QTest::newRow("the other certificate when it is pinned")
            << "other.exe" << _other << "trusted " + _other;
    }
    void verdicts() {
        QFETCH(QString, file);
        QFETCH(QString, pins);
        QFETCH(QString, expected);
        const QString answer = verdict(file, pins);
        QVERIFY2(answer.startsWith(expected), qPrintable(answer));
        // Every refusal says why.
        if (answer.startsWith(QStringLiteral("refused ")))
            QVERIFY2(answer.size() > expected.size() + 10, qPrintable(answer));
    }
};

int main(int argc, char** argv) {
    // Wine's first start in a fresh prefix alone may take a minute and a half.
    if (qEnvironmentVariableIsEmpty("QTEST_FUNCTION_TIMEOUT"))
        qputenv("QTEST_FUNCTION_TIMEOUT", "600000");
    QCoreApplication app(argc, argv);
    TestSignatureWindows test;
    return QTest::qExec(&test, argc, argv);
}

#include "test_signature_windows.moc"

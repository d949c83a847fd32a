#include "app/launcher_main.h"
#include "core/base/bloc.h"
#include "core/base/broadcast_channel.h"
#include "core/base/json_string.h"
#include "core/base/log.h"
#include "core/base/off_thread.h"
#include "core/base/scope_guard.h"
#include "core/ui/fitted_text.h"
#include "core/ui/navigator.h"
#include "core/ui/picture_bar.h"
#include "core/ui/scope.h"
#include "core/ui/text_style.h"
#include "platform/plain_files.h"
#include "support/run_task.h"
#include "support/test_support.h"

#include <QDirIterator>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <QCoroTimer>

#include <atomic>
#include <chrono>
#include <limits>
#include <thread>

#include <sys/stat.h>

namespace {

struct Counter {
    int value = 0;
    QString label; // not compared: only value makes two states different
    bool operator==(const Counter& other) const { return value == other.value; }
};
struct Increment {
    int by;
};
struct Relabel {
    QString label;
};

class CounterBloc : public core::Bloc<Counter> {
public:
    QStringList handled;
    CounterBloc() : core::Bloc<Counter>(Counter{}) {
        on<Increment>([this](const Increment& e) {
            handled << QStringLiteral("inc%1").arg(e.by);
            emitState(Counter{state().value + e.by, state().label});
        });
        on<Relabel>([this](const Relabel& e) {
            handled << QStringLiteral("label");
            emitState(Counter{state().value, e.label});
        });
    }
};

struct Service {
    int id = 0;
};
struct Owned : core::Bloc<Counter> {
    inline static int alive = 0;
    Owned() : core::Bloc<Counter>(Counter{}) { ++alive; }
    ~Owned() override { --alive; }
};

} // namespace

class TestCoreMechanisms : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void blocDeliversLaterAndInOrder();
    void blocPublishesOnlyChangedStates();
    void closedBlocDropsQueuedEvents();
    void channelReachesListenersSubscribedAtDelivery();
    void channelListenerEndsWithItsContext();
    void scopeLookupFindsNearest();
    void scopeCreatesOnFirstLookupAndClosesWithWidget();
    void modalRouteCoversAndSwallowsClicks();
    void replaceKeepsOutgoingRouteForTransition();
    void unknownRouteNameYieldsNothing();
    void closeTopDialogClosesOnlyADialog();
    void logFileKeepsStampedLinesAndRollsOver();
    void logLinesKeepNoAddressSecrets_data();
    void logLinesKeepNoAddressSecrets();
    void fittedLineStaysInsideAndMarksTheCut_data();
    void fittedLineStaysInsideAndMarksTheCut();
    void fittedLinesShowWhatFollowsAControl();
    void fittingMeasuresAFewTimes();
    void unwritableLogFileLeavesTheStandardOutput();
    void logThatCannotMoveAsideKeepsItsLines();
    void cacheFilesAreReadAndWrittenAsFiles_data();
    void cacheFilesAreReadAndWrittenAsFiles();
    void jsonStringEscapes_data();
    void jsonStringEscapes();
    void pictureBarFillsItsRatio_data();
    void pictureBarFillsItsRatio();
    void pictureBarWithoutPictures();
    void scopeGuardRunsOnceOnEveryWayOut();
    void taskEndingAfterItsRunnerGaveUpWritesNothingOfIt();
    void offThreadWorkRunsAwayAndResumesAtHome();
    void capturingLambdaInsideACoAwaitIsFound_data();
    void capturingLambdaInsideACoAwaitIsFound();
    void noCoAwaitBuildsACapturingLambda();
    void joinableWorkerIsWaitedForBeforeTheNextAndAtItsEnd();
};

void TestCoreMechanisms::blocDeliversLaterAndInOrder() {
    CounterBloc bloc;
    bloc.add(Increment{1});
    bloc.add(Relabel{QStringLiteral("x")});
    bloc.add(Increment{2});
    // Nothing runs while the adding code is still going.
    QVERIFY(bloc.handled.isEmpty());
    QCOMPARE(bloc.state().value, 0);
    QTRY_COMPARE(bloc.handled, (QStringList{"inc1", "label", "inc2"}));
    QCOMPARE(bloc.state().value, 3);
}

void TestCoreMechanisms::blocPublishesOnlyChangedStates() {
    CounterBloc bloc;
    QList<int> published;
    QObject context;
    bloc.listen(&context, [&](const Counter& s) { published << s.value; });
    bloc.add(Increment{1});
    bloc.add(Relabel{QStringLiteral("same value")}); // equal by the compared field
    bloc.add(Increment{0});
    bloc.add(Increment{5});
    QTRY_COMPARE(bloc.handled.size(), 4);
    QCOMPARE(published, (QList<int>{1, 6}));
}

void TestCoreMechanisms::closedBlocDropsQueuedEvents() {
    CounterBloc bloc;
    bloc.add(Increment{1});
    bloc.close();
    bloc.add(Increment{2});
    testing_support::deliverQueued();
    QVERIFY(bloc.handled.isEmpty());
    QCOMPARE(bloc.state().value, 0);
}

void TestCoreMechanisms::channelReachesListenersSubscribedAtDelivery() {
    core::BroadcastChannel<int> channel;
    QList<int> early, late, cancelled;
    channel.listen(nullptr, [&](const int& v) { early << v; });
    const int id = channel.listen(nullptr, [&](const int& v) { cancelled << v; });
    channel.add(1);
    channel.add(2);
    // Subscribed after add() but before delivery: hears both; cancelled before delivery: none.
    channel.listen(nullptr, [&](const int& v) { late << v; });
    channel.cancel(id);
    QVERIFY(early.isEmpty());
    QTRY_COMPARE(early, (QList<int>{1, 2}));
    QCOMPARE(late, (QList<int>{1, 2}));
    QVERIFY(cancelled.isEmpty());

    // No history: a listener that arrives after delivery hears only what comes next.
    QList<int> afterwards;
    channel.listen(nullptr, [&](const int& v) { afterwards << v; });
    channel.add(3);
    QTRY_COMPARE(afterwards, (QList<int>{3}));
}

void TestCoreMechanisms::channelListenerEndsWithItsContext() {
    core::BroadcastChannel<QString> channel;
    int calls = 0;
    auto* context = new QObject;
    channel.listen(context, [&](const QString&) { ++calls; });
    channel.add(QStringLiteral("a"));
    delete context;
    channel.add(QStringLiteral("b"));
    testing_support::deliverQueued();
    QCOMPARE(calls, 0);
    QCOMPARE(channel.listenerCount(), 0);
}

void TestCoreMechanisms::scopeLookupFindsNearest() {
    QWidget root;
    auto* middle = new QWidget(&root);
    auto* leaf = new QLabel(middle);
    Service outer{1}, inner{2};
    int other = 7;
    (new core::Scope(&root))->offer(&outer).offer(&other);
    (new core::Scope(middle))->offer(&inner);
    QCOMPARE(core::Scope::lookup<Service>(leaf)->id, 2);
    QCOMPARE(core::Scope::lookup<Service>(&root)->id, 1);
    QCOMPARE(*core::Scope::lookup<int>(leaf), 7);
    QVERIFY(core::Scope::find<QString>(leaf) == nullptr);
    QVERIFY_THROWS_EXCEPTION(core::LauncherException, core::Scope::lookup<QString>(leaf));

    // Two scopes on one widget nest in creation order: the later one is the inner one.
    Service innermost{3};
    (new core::Scope(middle))->offer(&innermost);
    QCOMPARE(core::Scope::lookup<Service>(leaf)->id, 3);
}

void TestCoreMechanisms::scopeCreatesOnFirstLookupAndClosesWithWidget() {
    auto* host = new QWidget;
    auto* child = new QWidget(host);
    int made = 0;
    auto* scope = new core::Scope(host);
    scope->create<Owned>([&]() {
        ++made;
        return std::make_unique<Owned>();
    });
    Owned existing;
    QCOMPARE(made, 0);
    QVERIFY(!scope->hasCreated<Owned>());
    Owned* first = core::Scope::lookup<Owned>(child);
    Owned* second = core::Scope::lookup<Owned>(child);
    QCOMPARE(first, second);
    QCOMPARE(made, 1);
    QCOMPARE(Owned::alive, 2);

    // An offered object survives the scope; a created one is closed and destroyed with it.
    auto* offeringHost = new QWidget;
    (new core::Scope(offeringHost))->offer(&existing);
    delete offeringHost;
    QVERIFY(!existing.isClosed());

    QPointer<Owned> guard(first);
    delete host;
    QVERIFY(guard.isNull());
    QCOMPARE(Owned::alive, 1);
}

void TestCoreMechanisms::modalRouteCoversAndSwallowsClicks() {
    QWidget window;
    window.resize(640, 360);
    auto* navigator = new core::Navigator(&window);
    navigator->setGeometry(window.rect());
    auto* page = new QWidget;
    auto* beneath = new QPushButton(QStringLiteral("beneath"), page);
    beneath->setGeometry(10, 10, 100, 30);
    navigator->push(page, QStringLiteral("page"));
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QSignalSpy beneathClicks(beneath, &QPushButton::clicked);

    auto* dialog = new QPushButton(QStringLiteral("dialog"));
    dialog->setFixedSize(200, 100);
    QSignalSpy dialogClicks(dialog, &QPushButton::clicked);
    core::Route* modal = navigator->pushModal(dialog);
    QSignalSpy removed(modal, &core::Route::removed);

    QCOMPARE(modal->geometry(), navigator->rect());
    QCOMPARE(navigator->childAt(QPoint(20, 20)), modal); // the backdrop, not the button beneath
    QCOMPARE(dialog->geometry().center(), navigator->rect().center());

    QTest::mouseClick(navigator->childAt(QPoint(20, 20)), Qt::LeftButton, {}, QPoint(20, 20));
    QCOMPARE(beneathClicks.count(), 0);
    QCOMPARE(removed.count(), 0);
    QCOMPARE(navigator->top(), modal);

    QTest::mouseClick(dialog, Qt::LeftButton);
    QCOMPARE(dialogClicks.count(), 1);
    QCOMPARE(navigator->top(), modal); // a press on the content does not close the dialog

    navigator->pop();
    QCOMPARE(removed.count(), 1);
    QCOMPARE(navigator->top()->name(), QStringLiteral("page"));
    QTRY_VERIFY(navigator->childAt(QPoint(20, 20)) == beneath);
    QTest::mouseClick(beneath, Qt::LeftButton);
    QCOMPARE(beneathClicks.count(), 1);
}

void TestCoreMechanisms::replaceKeepsOutgoingRouteForTransition() {
    core::Navigator navigator;
    navigator.resize(320, 200);
    QPointer<QWidget> built;
    navigator.setRouteFactory([&](const QString& name) -> std::optional<core::RouteDefinition> {
        const int ms = name == QStringLiteral("/slow") ? 300 : 0;
        return core::RouteDefinition{[&built, name](QWidget* parent) {
                                         auto* w = new QLabel(name, parent);
                                         built = w;
                                         return w;
                                     },
                                     ms};
    });
    QVERIFY(navigator.pushNamed(QStringLiteral("/")));
    QPointer<core::Route> first = navigator.top();

    // The incoming route's transition time (300 ms) keeps the outgoing screen beneath the new
    // one until it is over; the stack already holds only the new route.
    QVERIFY(navigator.pushReplacementNamed(QStringLiteral("/slow")));
    QCOMPARE(navigator.routes().size(), 1);
    QCOMPARE(navigator.top()->name(), QStringLiteral("/slow"));
    QCOMPARE(navigator.currentContext(), built.data());
    // The outgoing screen must not go before the transition is over: a wait for what does not
    // happen, a third of the transition.
    QTest::qWait(100);
    QVERIFY(!first.isNull());
    QTRY_VERIFY_WITH_TIMEOUT(first.isNull(), 2000);

    // A zero transition removes the outgoing screen on the next turn of the event loop.
    QPointer<core::Route> slow = navigator.top();
    QVERIFY(navigator.pushReplacementNamed(QStringLiteral("/home")));
    QCOMPARE(navigator.routes().size(), 1);
    QTRY_VERIFY(slow.isNull());
}

void TestCoreMechanisms::unknownRouteNameYieldsNothing() {
    core::Navigator navigator;
    navigator.setRouteFactory([](const QString&) { return std::nullopt; });
    QVERIFY(!navigator.pushNamed(QStringLiteral("/nowhere")));
    QVERIFY(navigator.top() == nullptr);
}

// Dialogs open on the outermost navigator; a button deep inside a screen of the inner one
// closes the dialog on top, and never a screen when no dialog is open.
namespace {
QStringList fileLines(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QStringList lines = QString::fromUtf8(file.readAll()).split(u'\n');
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    return lines;
}
} // namespace

// The same lines as the standard output, each behind a local time stamp, appended across starts;
// past its cap the file moves to .old (replacing the one before) and a new one begins.
void TestCoreMechanisms::logFileKeepsStampedLinesAndRollsOver() {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("logs/launcher.log"));
    QCOMPARE(core::logToFile(path, 400), QString());
    QCOMPARE(core::logFilePath(), path);
    core::logLine(QStringLiteral("first 시작"));
    QCOMPARE(core::logToFile(path, 400), QString()); // the next start appends
    core::logLine(QStringLiteral("second"));
    QStringList lines = fileLines(path);
    QCOMPARE(lines.size(), 2);
    static const QRegularExpression stamp(
        QStringLiteral("^\\d{4}-\\d{2}-\\d{2} \\d{2}:\\d{2}:\\d{2}\\.\\d{3} "));
    QVERIFY2(stamp.match(lines[0]).hasMatch(), qPrintable(lines[0]));
    QVERIFY(lines[0].endsWith(QStringLiteral(" first 시작")));
    QVERIFY(lines[1].endsWith(QStringLiteral(" second")));

    for (int i = 0; i < 20; ++i)
        core::logLine(QStringLiteral("line %1 of a long stretch").arg(i));
    core::logLine(QStringLiteral("last"));
    core::logToFile(QString());
    QVERIFY(QFileInfo(path).size() <= 400);
    QVERIFY(QFileInfo(path + QStringLiteral(".old")).size() <= 400);
    QVERIFY(fileLines(path).last().endsWith(QStringLiteral(" last")));
    // Rolled over more than once: the oldest lines are gone, the ones before the last roll kept.
    QVERIFY(!fileLines(path + QStringLiteral(".old")).join(u'\n').contains(QStringLiteral("first")));
    QVERIFY(fileLines(path + QStringLiteral(".old")).last().contains(QStringLiteral("of a long stretch")));
    QCOMPARE(core::logFilePath(), QString());
}

// Addresses reach the log (the login answer, "downloadZenthra url …") without what may be a
// secret: a password before the host, a query (a CDN's signature), a fragment. The file players
// send to support gets the same line as the standard output.
void TestCoreMechanisms::logLinesKeepNoAddressSecrets_data() {
    QTest::addColumn<QString>("line");
    QTest::addColumn<QString>("logged");
    QTest::newRow("signed query")
        << "downloadZenthra url https://cdn.example/f/Setup.exe?Signature=abc&Expires=1"
        << "downloadZenthra url https://cdn.example/f/Setup.exe";
    QTest::newRow("in an answer")
        << R"(res : {"playAppUpdate":{"updateUrl":"http://h:8/s.exe?token=t#frag","sha256":"ab"}})"
        << R"(res : {"playAppUpdate":{"updateUrl":"http://h:8/s.exe","sha256":"ab"}})";
    QTest::newRow("user and password") << "url HTTPS://user:pass@host.example:443/a@b/c.exe"
                                       << "url HTTPS://host.example:443/a@b/c.exe";
    QTest::newRow("two addresses") << "a http://x/1?q b ftp://u@y/2#f c"
                                   << "a http://x/1 b ftp://y/2 c";
    QTest::newRow("no address") << "req : {cpuName: AMD?}"
                                << "req : {cpuName: AMD?}";
    QTest::newRow("a path with a query") << "GET /files/s.exe?x=1 200"
                                         << "GET /files/s.exe?x=1 200";
}

void TestCoreMechanisms::logLinesKeepNoAddressSecrets() {
    QFETCH(QString, line);
    QFETCH(QString, logged);
    QCOMPARE(core::loggedAddresses(line), logged);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("launcher.log"));
    QCOMPARE(core::logToFile(path), QString());
    QStringList heard;
    const int id = core::addLogListener([&heard](const QString& l) { heard << l; });
    core::logLine(line);
    core::removeLogListener(id);
    core::logToFile(QString());
    QCOMPARE(heard, QStringList{logged});
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QVERIFY(QString::fromUtf8(file.readAll()).trimmed().endsWith(logged));
}

void TestCoreMechanisms::fittedLineStaysInsideAndMarksTheCut_data() {
    QTest::addColumn<QString>("text");
    QTest::newRow("Korean") << QStringLiteral(
        "설치 파일의 서명을 확인하지 못해 실행하지 않았습니다. 잠시 후 다시 시도해 주세요.");
    QTest::newRow("Latin with spacing")
        << QStringLiteral("WWWW iiii MMMM llll WWWW iiii MMMM llll WWWW iiii");
    // U+009C separates Qt's "length variants": left in, the elided line loses its ellipsis.
    QTest::newRow("string terminator")
        << QStringLiteral("서버 점검 안내\u009C가 있습니다 서버 점검 안내가 있습니다 점검");
    QTest::newRow("other controls") << QStringLiteral(
        "tab\there\u0007bell\u0085next line and more text after it");
    QTest::newRow("surrogate pairs") << QStringLiteral("😀😀😀😀😀😀😀😀😀😀😀😀😀😀😀😀😀😀😀😀😀😀😀😀");
    // Bidi controls reorder the line, so its width does not grow steadily with its length.
    QTest::newRow("right-to-left override past the cut")
        << QStringLiteral("공지 사항이 있습니다 공지 사항이 있습니다 \u202Eשלום עולם\u202C 그리고 더 많은 글")
               .repeated(8);
    QTest::newRow("isolates and marks")
        << QStringLiteral("abc \u2067مرحبا\u2069 def \u200F ghi \u061C jkl ").repeated(20);
}

// Cut to any width, a line stays inside it as drawn and ends in the ellipsis; a line that fits
// is given whole.
void TestCoreMechanisms::fittedLineStaysInsideAndMarksTheCut() {
    QFETCH(QString, text);
    app::initLauncherResources();
    // The dialogs' title style: the screens' face, bold, with its letter spacing.
    const QFont font = core::TextStyle{24, 700, 0.25, Qt::white}.font(core::screensFont());
    const QFontMetrics metrics(font);
    QString whole = text;
    for (QChar& c : whole) {
        if (c.category() == QChar::Other_Control)
            c = u' ';
    }
    QCOMPARE(core::fittedLine(text, font, 100000), whole);
    for (int width = 40; width < 900; width += 7) {
        const QString line = core::fittedLine(text, font, width);
        QVERIFY2(
            metrics.horizontalAdvance(line) <= width,
            qPrintable(
                QStringLiteral("%1 px in %2: %3").arg(metrics.horizontalAdvance(line)).arg(width).arg(line)));
        if (line != whole)
            QVERIFY2(line.endsWith(QStringLiteral("…")),
                     qPrintable(QStringLiteral("%1 in %2").arg(line).arg(width)));
    }
}

// A notice's description of several lines: a control character hides nothing after it (U+009C
// ends a label's text for Qt), and a cut still ends in the ellipsis.
void TestCoreMechanisms::fittedLinesShowWhatFollowsAControl() {
    app::initLauncherResources();
    const QFont font = core::TextStyle{14, 400, 0.021, Qt::black}.font(core::screensFont());
    const QStringList lines = core::fittedLines(QStringLiteral("첫 줄\u009C 뒤의 글\n둘째 줄\u0007 끝\n") +
                                                    QStringLiteral("셋째 줄이 깁니다 ").repeated(40),
                                                font, 300, 3);
    QCOMPARE(lines.size(), 3);
    QCOMPARE(lines[0], QStringLiteral("첫 줄  뒤의 글"));
    QCOMPARE(lines[1], QStringLiteral("둘째 줄  끝"));
    QVERIFY(lines[2].endsWith(QStringLiteral("…")));
    for (const QString& line : lines) {
        for (const QChar c : line)
            QVERIFY(c.category() != QChar::Other_Control);
    }
}

// However the measured width grows with the length (here: not steadily), the cut is found in
// about log2(n) measures and is a length that was measured to fit.
void TestCoreMechanisms::fittingMeasuresAFewTimes() {
    const std::function<qsizetype(qsizetype)> widths[] = {
        [](qsizetype n) { return n * 7; },
        [](qsizetype n) { return n * 7 + ((n % 5 == 0) ? 60 : 0); }, // bumps, as reordering makes
        [](qsizetype) { return qsizetype(0); },                      // everything fits
        [](qsizetype n) { return 1000 + n; },                        // nothing fits
    };
    for (const auto& width : widths) {
        for (const qsizetype size : {qsizetype(0), qsizetype(1), qsizetype(100), core::maxShownCharacters}) {
            int measures = 0;
            QList<qsizetype> fitted;
            const auto fits = [&](qsizetype n) {
                ++measures;
                if (width(n) <= 500)
                    fitted << n;
                return width(n) <= 500;
            };
            const qsizetype found = core::longestFittingPrefix(size, fits);
            QVERIFY2(measures <= 12, qPrintable(QString::number(measures)));
            QVERIFY(found == 0 || fitted.contains(found));
            QVERIFY(found <= size);
            if (width(size) <= 500)
                QCOMPARE(found, size);
        }
    }
}

// A full log that cannot be moved aside (a folder under the old name here; on Windows another
// program holding it) keeps every line it had: a last line says why, and no more are written.
void TestCoreMechanisms::logThatCannotMoveAsideKeepsItsLines() {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("launcher.log"));
    QVERIFY(QDir().mkpath(path + QStringLiteral(".old/kept")));
    QCOMPARE(core::logToFile(path, 400), QString());
    core::logLine(QStringLiteral("first"));
    for (int i = 0; i < 20; ++i)
        core::logLine(QStringLiteral("line %1 of a long stretch").arg(i));
    core::logToFile(QString());
    const QStringList lines = fileLines(path);
    QVERIFY(lines.first().endsWith(QStringLiteral(" first")));
    QVERIFY2(lines.last().contains(QStringLiteral("cannot be moved to ")) &&
                 lines.last().endsWith(QStringLiteral("; no more lines are written to it")),
             qPrintable(lines.last()));
    QVERIFY(!lines.join(u'\n').contains(QStringLiteral("line 19")));
    QVERIFY(QFileInfo(path + QStringLiteral(".old/kept")).isDir());
}

// The launcher's small files in its cache folder: whatever stands under the name, a link is
// never followed (its target is neither read nor written), a FIFO never waited on, a folder never
// replaced, and no temporary file is left behind.
void TestCoreMechanisms::cacheFilesAreReadAndWrittenAsFiles_data() {
    QTest::addColumn<QString>("under");
    QTest::addColumn<bool>("written");
    QTest::addColumn<QString>("read"); // "bytes", "missing" or "error"
    QTest::newRow("nothing") << "nothing" << true << "missing";
    QTest::newRow("a plain file") << "file" << true << "bytes";
    QTest::newRow("a link to a file") << "link" << false << "error";
    QTest::newRow("a dangling link") << "dangling" << false << "error";
    QTest::newRow("a folder") << "folder" << false << "error";
    QTest::newRow("a FIFO") << "fifo" << false << "error";
}

void TestCoreMechanisms::cacheFilesAreReadAndWrittenAsFiles() {
    QFETCH(QString, under);
    QFETCH(bool, written);
    QFETCH(QString, read);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("notices.json"));
    const QString target = dir.filePath(QStringLiteral("elsewhere.txt"));
    QFile other(target);
    QVERIFY(other.open(QIODevice::WriteOnly) && other.write("not the launcher's") > 0);
    other.close();
    if (under == QStringLiteral("file")) {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly) && file.write("earlier") > 0);
    } else if (under == QStringLiteral("link")) {
        QVERIFY(QFile::link(target, path));
    } else if (under == QStringLiteral("dangling")) {
        QVERIFY(QFile::link(dir.filePath(QStringLiteral("made-through-a-link")), path));
    } else if (under == QStringLiteral("folder")) {
        QVERIFY(QDir().mkdir(path));
    } else if (under == QStringLiteral("fifo")) {
        QCOMPARE(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
    }

    const platform::PlainFileRead before = platform::readPlainFile(path, 1024);
    QCOMPARE(before.missing, read == QStringLiteral("missing"));
    QCOMPARE(!before.error.isEmpty(), read == QStringLiteral("error"));
    if (read == QStringLiteral("bytes"))
        QCOMPARE(before.bytes, QByteArray("earlier"));

    const QString why = platform::writeWholeFile(path, "whole");
    QVERIFY2(why.isEmpty() == written, qPrintable(why));
    if (written)
        QCOMPARE(platform::readPlainFile(path, 1024).bytes, QByteArray("whole"));
    QCOMPARE(platform::readPlainFile(target, 1024).bytes, QByteArray("not the launcher's"));
    QVERIFY(!QFileInfo::exists(dir.filePath(QStringLiteral("made-through-a-link"))));
    QCOMPARE(QDir(dir.path()).entryList({QStringLiteral("notices.json.*")}, QDir::AllEntries | QDir::Hidden),
             QStringList());
}

void TestCoreMechanisms::unwritableLogFileLeavesTheStandardOutput() {
    QTemporaryDir dir;
    // A folder that cannot be made: a file stands where it would be (root may write anywhere).
    QFile blocker(dir.filePath(QStringLiteral("cache")));
    QVERIFY(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    QVERIFY(!core::logToFile(dir.filePath(QStringLiteral("cache/launcher.log"))).isEmpty());
    QCOMPARE(core::logFilePath(), QString());
    testing_support::LogLines log;
    core::logLine(QStringLiteral("still said"));
    QCOMPARE(log.lines(), QStringList{QStringLiteral("still said")});
}

void TestCoreMechanisms::closeTopDialogClosesOnlyADialog() {
    core::Navigator outer;
    outer.resize(640, 360);
    auto* frame = new QWidget;
    auto* inner = new core::Navigator(frame);
    outer.push(frame, QStringLiteral("frame"));
    auto* screen = new QWidget;
    auto* deep = new QPushButton(screen);
    inner->push(screen, QStringLiteral("/home"));

    QVERIFY(!core::Navigator::closeTopDialog(nullptr));
    QVERIFY(!core::Navigator::closeTopDialog(deep));
    QCOMPARE(outer.routes().size(), 1);
    QCOMPARE(inner->routes().size(), 1);

    core::Route* first = outer.pushModal(new QLabel(QStringLiteral("first")));
    core::Route* second = outer.pushModal(new QLabel(QStringLiteral("second")));
    QSignalSpy secondRemoved(second, &core::Route::removed);
    QVERIFY(core::Navigator::closeTopDialog(deep));
    QCOMPARE(secondRemoved.count(), 1);
    QCOMPARE(outer.top(), first);
    QVERIFY(core::Navigator::closeTopDialog(deep));
    QCOMPARE(outer.top()->name(), QStringLiteral("frame"));
    QVERIFY(!core::Navigator::closeTopDialog(deep));
    QCOMPARE(outer.routes().size(), 1);
    QCOMPARE(inner->routes().size(), 1);

    // A widget with no navigator above it has no dialog to close.
    QWidget alone;
    QVERIFY(!core::Navigator::closeTopDialog(&alone));
}

void TestCoreMechanisms::jsonStringEscapes_data() {
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QByteArray>("json");
    QTest::newRow("empty") << QByteArray() << QByteArray(R"("")");
    QTest::newRow("plain") << QByteArray("AMD Ryzen 7 5800X") << QByteArray(R"("AMD Ryzen 7 5800X")");
    QTest::newRow("quote and backslash") << QByteArray(R"(CPU "X" \ 1)") << QByteArray(R"("CPU \"X\" \\ 1")");
    QTest::newRow("short escapes") << QByteArray("a\nb\rc\td\be\ff") << QByteArray(R"("a\nb\rc\td\be\ff")");
    QTest::newRow("other control characters") << QByteArray("\x01\x1f") << QByteArray(R"("\u0001\u001f")");
    QTest::newRow("DEL and slash as they are") << QByteArray("\x7f/") << QByteArray("\"\x7f/\"");
    QTest::newRow("non-ASCII as it is") << QByteArray("젠트라 GPU") << QByteArray("\"젠트라 GPU\"");
}

void TestCoreMechanisms::jsonStringEscapes() {
    QFETCH(QByteArray, text);
    QFETCH(QByteArray, json);
    QCOMPARE(core::jsonString(text), json);
    // And any JSON reader gets the text back.
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson("[" + core::jsonString(text) + "]", &error);
    QCOMPARE(error.error, QJsonParseError::NoError);
    QCOMPARE(document.array().at(0).toString(), QString::fromUtf8(text));
}

namespace {

// Two 100 x 8 pictures of one colour each, as the bars' pictures are drawn.
QString writePicture(const QTemporaryDir& dir, const QString& name, QColor colour) {
    QPixmap picture(100, 8);
    picture.fill(colour);
    const QString path = dir.filePath(name);
    picture.save(path);
    return path;
}

} // namespace

void TestCoreMechanisms::pictureBarFillsItsRatio_data() {
    QTest::addColumn<double>("ratio");
    QTest::addColumn<int>("filled");
    QTest::newRow("empty") << 0.0 << 0;
    QTest::newRow("a quarter") << 0.25 << 25;
    QTest::newRow("rounded") << 0.996 << 100;
    QTest::newRow("full") << 1.0 << 100;
    QTest::newRow("past full stays full") << 1.5 << 100;
    QTest::newRow("negative shows nothing") << -0.5 << 0;
    QTest::newRow("not a number shows nothing") << std::numeric_limits<double>::quiet_NaN() << 0;
}

void TestCoreMechanisms::pictureBarFillsItsRatio() {
    QFETCH(double, ratio);
    QFETCH(int, filled);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    core::PictureBar bar(writePicture(dir, QStringLiteral("empty.png"), Qt::black),
                         writePicture(dir, QStringLiteral("filled.png"), Qt::white), QSize(1, 1));
    QCOMPARE(bar.sizeHint(), QSize(100, 8));
    bar.resize(bar.sizeHint());
    bar.setRatio(ratio);
    QCOMPARE(bar.filledRect(), QRect(0, 0, filled, 8));

    // Filled from the left up to the cut, the empty bar after it.
    const QImage shown = bar.grab().toImage();
    for (int x = 0; x < 100; ++x)
        QCOMPARE(QColor(shown.pixel(x, 4)), x < filled ? QColor(Qt::white) : QColor(Qt::black));
}

void TestCoreMechanisms::pictureBarWithoutPictures() {
    core::PictureBar bar(QStringLiteral("/nowhere/empty.png"), QStringLiteral("/nowhere/filled.png"),
                         QSize(430, 12));
    QCOMPARE(bar.sizeHint(), QSize(430, 12));
    bar.setRatio(0.5);
    QCOMPARE(bar.filledRect(), QRect(0, 0, 215, 12));
    QVERIFY(!bar.grab().isNull()); // draws nothing, and does not fail
}

namespace {

// A step with a guard, left in three ways: at once, by an exception after a wait, and to its end
// after the guard was fired by hand.
enum class WayOut { early, thrown, firedThenEnded };
QCoro::Task<> guardedStep(int* runs, WayOut way) {
    core::ScopeGuard guard([runs]() { ++*runs; });
    if (way == WayOut::early)
        co_return;
    if (way == WayOut::firedThenEnded)
        guard.fire();
    co_await QCoro::sleepFor(std::chrono::milliseconds(10));
    if (way == WayOut::thrown)
        throw core::LauncherException(QStringLiteral("failed on purpose"));
}

QCoro::Task<int> answerLater(int delayMs, int answer) {
    co_await QCoro::sleepFor(std::chrono::milliseconds(delayMs));
    co_return answer;
}

} // namespace

void TestCoreMechanisms::scopeGuardRunsOnceOnEveryWayOut() {
    int runs = 0;
    { core::ScopeGuard guard([&runs]() { ++runs; }); }
    QCOMPARE(runs, 1);
    {
        core::ScopeGuard guard([&runs]() { ++runs; });
        guard.fire();
        QCOMPARE(runs, 2);
    }
    QCOMPARE(runs, 2);
    {
        core::ScopeGuard guard([&runs]() { ++runs; });
        guard.dismiss();
    }
    QCOMPARE(runs, 2);

    for (const WayOut way : {WayOut::early, WayOut::thrown, WayOut::firedThenEnded}) {
        runs = 0;
        QString error;
        testing_support::runTask(guardedStep(&runs, way), &error);
        QCOMPARE(runs, 1);
        QCOMPARE(error, way == WayOut::thrown ? QStringLiteral("failed on purpose") : QString());
    }
}

// The runner gives up after 20 ms; the task ends 200 ms later and must find what it writes to
// still there. Were it the runner's ended frame, it would land in the next runner's, which
// stands at the same place on the stack: that one would end early, with the wrong answer.
void TestCoreMechanisms::taskEndingAfterItsRunnerGaveUpWritesNothingOfIt() {
    QString error;
    QEXPECT_FAIL("", "the runner is meant to give up here", Continue);
    const std::optional<int> value = testing_support::runTask(answerLater(200, 42), &error, 20);
    QVERIFY(!value);
    QCOMPARE(error, QStringLiteral("timed out"));
    // Something else runs in that stack meanwhile, then the late task ends.
    error.clear();
    const std::optional<int> other = testing_support::runTask(answerLater(400, 7), &error);
    QCOMPARE(error, QString());
    QCOMPARE(other, std::optional<int>(7));
}

namespace {

struct RoundTrip {
    Qt::HANDLE workedOn = nullptr;
    Qt::HANDLE resumedOn = nullptr;
    int value = 0;
};

// The work is named before the co_await, as the launcher's coroutines do.
QCoro::Task<RoundTrip> doubleOffThread(int n) {
    auto work = [n]() {
        // A Qt object made and dropped there, as a download's file is.
        QObject made;
        return std::pair<Qt::HANDLE, int>(QThread::currentThreadId(), n * 2);
    };
    const auto [workedOn, value] = co_await core::offThread(std::move(work));
    co_return RoundTrip{workedOn, QThread::currentThreadId(), value};
}

QCoro::Task<int> failOffThread() {
    auto work = []() -> int { throw core::LauncherException(QStringLiteral("the disk went away")); };
    co_return co_await core::offThread(std::move(work));
}

} // namespace

void TestCoreMechanisms::offThreadWorkRunsAwayAndResumesAtHome() {
    const Qt::HANDLE home = QThread::currentThreadId();
    for (int n = 1; n <= 20; ++n) {
        QString error;
        const std::optional<RoundTrip> trip = testing_support::runTask(doubleOffThread(n), &error);
        QCOMPARE(error, QString());
        QVERIFY(trip);
        QCOMPARE(trip->value, 2 * n);
        QVERIFY(trip->workedOn != home);
        QCOMPARE(trip->resumedOn, home);
    }
    // What the work throws reaches the one who waits, never the thread's end.
    QString error;
    QVERIFY(!testing_support::runTask(failOffThread(), &error));
    QCOMPARE(error, QStringLiteral("the disk went away"));
}

void TestCoreMechanisms::joinableWorkerIsWaitedForBeforeTheNextAndAtItsEnd() {
    std::atomic<int> ended{0};
    std::atomic<bool> overlapped{false};
    std::atomic<int> running{0};
    auto slowWork = [&]() {
        if (running.fetch_add(1) != 0)
            overlapped = true;
        std::this_thread::sleep_for(std::chrono::milliseconds(150));
        running.fetch_sub(1);
        return ended.fetch_add(1) + 1;
    };
    {
        core::JoinableWorker worker;
        QVERIFY(!worker.joinable());
        // Nobody waits for the first: the second run must still wait for it before it starts.
        QCoro::Task<int> first = worker.run(slowWork);
        QVERIFY(worker.joinable());
        QString error;
        QCOMPARE(testing_support::runTask(worker.run(slowWork), &error), std::optional<int>(2));
        QCOMPARE(ended.load(), 2);
        // The third is left running: the worker's end waits for it.
        QCoro::Task<int> third = worker.run(slowWork);
        Q_UNUSED(first);
        Q_UNUSED(third);
    }
    QCOMPARE(ended.load(), 3);
    QVERIFY(!overlapped);
}

namespace {

// The text without comments and with string and character literals emptied, so that neither
// can look like code.
QString codeOnly(const QString& text) {
    QString out;
    out.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        const QChar next = i + 1 < text.size() ? text[i + 1] : QChar();
        if (c == u'/' && next == u'/') {
            while (i < text.size() && text[i] != u'\n')
                ++i;
            out += u'\n';
        } else if (c == u'/' && next == u'*') {
            i += 2;
            while (i + 1 < text.size() && !(text[i] == u'*' && text[i + 1] == u'/'))
                ++i;
            ++i;
            out += u' ';
        } else if (c == u'"' || c == u'\'') {
            out += c;
            for (++i; i < text.size() && text[i] != c; ++i) {
                if (text[i] == u'\\')
                    ++i;
            }
            out += c;
        } else {
            out += c;
        }
    }
    return out;
}

// Where a statement holds both a co_await (co_return co_await, co_yield) and a lambda with
// captures: GCC 12 destroys such a lambda, or what is built from it, twice. One "line: text"
// entry per finding.
QStringList capturingLambdasInsideCoAwaits(const QString& source) {
    static const QRegularExpression await(QStringLiteral("\\bco_(await|yield)\\b"));
    // A lambda's introducer with something in it, where an expression may start.
    static const QRegularExpression lambda(
        QStringLiteral("(^|[(,={]|\\breturn|\\bco_await|\\bco_return)\\s*\\[[^\\[\\]]+\\]\\s*(\\(|\\{|mutable\\b|->)"));
    const QString code = codeOnly(source);
    QStringList found;
    for (auto match = await.globalMatch(code); match.hasNext();) {
        const qsizetype at = match.next().capturedStart();
        // The statement: back to the ';' or the block's '{' before it, on to its own ';', both
        // outside brackets.
        qsizetype begin = at;
        for (int nested = 0; begin > 0; --begin) {
            const QChar c = code[begin - 1];
            if (c == u')' || c == u']' || c == u'}')
                ++nested;
            else if (c == u'(' || c == u'[' || c == u'{')
                --nested;
            if ((c == u';' && nested == 0) || (nested < 0 && c == u'{'))
                break;
        }
        qsizetype end = at;
        int depth = 0;
        for (; end < code.size(); ++end) {
            const QChar c = code[end];
            if (c == u'(' || c == u'[' || c == u'{')
                ++depth;
            else if (c == u')' || c == u']' || c == u'}')
                --depth;
            else if (c == u';' && depth <= 0)
                break;
            if (depth < 0)
                break;
        }
        const QString statement = code.mid(begin, end - begin);
        if (statement.contains(lambda))
            found << QString::number(code.left(at).count(u'\n') + 1) + QStringLiteral(": ") +
                         statement.simplified().left(120);
    }
    return found;
}

} // namespace

void TestCoreMechanisms::capturingLambdaInsideACoAwaitIsFound_data() {
    QTest::addColumn<QString>("source");
    QTest::addColumn<int>("found");
    QTest::newRow("lambda argument of the awaited call")
        << QStringLiteral("co_return co_await checkOnWorker([file, wanted]() { return check(file); });") << 1;
    QTest::newRow("init capture, several lines")
        << QStringLiteral("const V v = co_await core::offThread(\n    [d = dir.toStdWString()]() mutable {\n        return run(d);\n    });")
        << 1;
    QTest::newRow("lambda before the co_await in one statement")
        << QStringLiteral("auto r = combine([x](int y) { return x + y; }(1), co_await next());") << 1;
    QTest::newRow("named first, then awaited") << QStringLiteral(
        "auto work = [file]() { return read(file); };\nconst V v = co_await core::offThread(std::move(work));") << 0;
    QTest::newRow("capture-less lambda") << QStringLiteral("co_await core::offThread([]() { return 1; });") << 0;
    QTest::newRow("subscript, not a lambda") << QStringLiteral("co_await start(items[index](), list[2]);") << 0;
    QTest::newRow("in a comment or a string")
        << QStringLiteral("// co_await f([x]() {});\nlog(\"co_await f([x]() {})\");\nco_await g();") << 0;
    QTest::newRow("lambda in a later statement")
        << QStringLiteral("co_await g();\nconnect(a, b, [this]() { go(); });") << 0;
}

void TestCoreMechanisms::capturingLambdaInsideACoAwaitIsFound() {
    QFETCH(QString, source);
    QFETCH(int, found);
    const QStringList findings = capturingLambdasInsideCoAwaits(source);
    QVERIFY2(findings.size() == found, qPrintable(findings.join(u'|')));
}

void TestCoreMechanisms::noCoAwaitBuildsACapturingLambda() {
    // The launcher's own sources, the Windows-only ones included, which no Linux sanitizer run
    // ever executes: a double free there corrupted the heap of the Windows launcher.
    QStringList findings;
    QDirIterator files(QStringLiteral(ZENTHRA_SOURCE_DIR "/src"), {QStringLiteral("*.cpp"), QStringLiteral("*.h")},
                       QDir::Files, QDirIterator::Subdirectories);
    int read = 0;
    while (files.hasNext()) {
        const QString path = files.next();
        QFile file(path);
        QVERIFY2(file.open(QIODevice::ReadOnly), qPrintable(path));
        ++read;
        for (const QString& finding : capturingLambdasInsideCoAwaits(QString::fromUtf8(file.readAll())))
            findings << path.mid(QStringLiteral(ZENTHRA_SOURCE_DIR).size() + 1) + u':' + finding;
    }
    QVERIFY(read > 50);
    QVERIFY2(findings.isEmpty(), qPrintable(findings.join(u'\n')));
}

QTEST_MAIN(TestCoreMechanisms)
#include "test_core_mechanisms.moc"

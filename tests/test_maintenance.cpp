/*
 * Follows maintenance notices from the JSON a local service sends, through NetworkController and
 * MaintenanceBloc, to the labels of MaintenanceWidget and MaintenanceView. The loading tests start
 * a ServiceFixture, point the environment at its end point, run loadMaintenance to its end and
 * read the bloc's state. The display tests build MaintenanceData by hand and need no service. Two
 * things are shared by the whole process: the time zone set in initTestCase, and the font files
 * already mapped, which is why the font test has to run before any other.
 */
#include "app/launcher_main.h"
#include "core/base/launcher_exception.h"
#include "core/network/network_controller.h"
#include "core/ui/text_style.h"
#include "features/maintenance/bloc/maintenance_bloc.h"
#include "features/maintenance/view/maintenance_view.h"
#include "features/maintenance/widget/maintenance_widget.h"
#include "platform/connectivity.h"
#include "support/fake_connectivity.h"
#include "support/run_task.h"
#include "support/service_fixture.h"
#include "support/test_support.h"

#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QtTest>

#include <ctime>
#include <limits>

using features::maintenance::formatNoticeDate;
using features::maintenance::MaintenanceBloc;
using features::maintenance::MaintenanceData;
using features::maintenance::MaintenanceState;
using features::maintenance::MaintenanceView;
using features::maintenance::MaintenanceWidget;

namespace {

// One notice as the service is told to send it; the tests that skip the service use
// MaintenanceData instead.
struct Notice {
    QString title;
    qint64 end;
};

// Each description is the title plus " text", so a test can derive it from the title. An empty
// list still yields a "notices" array, just with nothing in it.
QByteArray catalogueWith(const QList<Notice>& notices) {
    QJsonArray list;
    for (const Notice& notice : notices)
        list.append(QJsonObject{{QStringLiteral("title"), notice.title},
                                {QStringLiteral("description"), notice.title + QStringLiteral(" text")},
                                {QStringLiteral("begin"), 0},
                                {QStringLiteral("end"), notice.end}});
    return QJsonDocument(QJsonObject{{QStringLiteral("notices"), list}}).toJson();
}

// Follows the same " text" rule as catalogueWith, so expected descriptions are worked out the same
// way with or without a service.
MaintenanceData notice(const QString& title, qint64 end) {
    MaintenanceData data;
    data.set_title(title.toStdString());
    data.set_description((title + QStringLiteral(" text")).toStdString());
    data.set_enddatetime(end);
    return data;
}

// The system's font files this process has mapped (Linux; empty elsewhere).
QStringList mappedSystemFonts() {
    QFile maps(QStringLiteral("/proc/self/maps"));
    QStringList files;
    if (!maps.open(QIODevice::ReadOnly))
        return files;
    // A mapped file can take several lines, one for each of its segments, so a path is added once.
    for (const QByteArray& line : maps.readAll().split('\n')) {
        // The match starts at the space before the path, hence at + 1 below to keep the path
        // alone.
        const qsizetype at = line.indexOf(" /usr/share/fonts/");
        if (at >= 0 && !files.contains(QString::fromUtf8(line.mid(at + 1))))
            files << QString::fromUtf8(line.mid(at + 1));
    }
    // Sorted so that two snapshots compare equal whatever order the files were mapped in.
    files.sort();
    return files;
}

// findChildren also looks below the direct children, so labels nested in inner containers are
// found. Callers test for membership and don't depend on the order.
QStringList labelTexts(const QWidget* widget) {
    QStringList texts;
    for (const QLabel* label : widget->findChildren<QLabel*>())
        texts << label->text();
    return texts;
}

} // namespace

// The notices from the real service: at most three in the service's order, their end dates as
// UTC calendar dates whatever the machine's zone, and one widget per notice.
class TestMaintenance : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Qt Test calls this once before the tests, then runs the test slots in the order they are
    // declared here, so moving a slot changes what has already happened in the process.
    void initTestCase();
    // Runs first: the process has drawn no text yet.
    void noticeIsMeasuredOnlyOnItsScreen();
    void keepsTheFirstThreeInOrder_data();
    void keepsTheFirstThreeInOrder();
    void datesAreUtcCalendarDays_data();
    void datesAreUtcCalendarDays();
    void viewShowsOneWidgetPerNotice();
    void longTextsAreCutToTheBox_data();
    void longTextsAreCutToTheBox();
    void failedLoadKeepsThePreviousNotices();

private:
    // A member rather than a local, so it outlives each NetworkController the tests create.
    testing_support::InstalledConnectivity _connectivity;
};

void TestMaintenance::initTestCase() {
    app::initLauncherResources();
    // East of UTC: a time late in a UTC day is already the next day on this machine's clock.
    qputenv("TZ", "Asia/Seoul");
    // Makes the C library take up the new TZ value.
    tzset();
    // Proves that the zone took effect: 86399 is 23:59:59 UTC on 1 January, and nine hours later
    // it is 08:59:59 on the 2nd. Without this, the UTC tests could pass on a machine that simply
    // runs in UTC.
    QCOMPARE(QDateTime::fromSecsSinceEpoch(86399).toString(QStringLiteral("yyyy.MM.dd")),
             QStringLiteral("1970.01.02"));
}

void TestMaintenance::keepsTheFirstThreeInOrder_data() {
    QTest::addColumn<QStringList>("sent");
    QTest::addColumn<QStringList>("kept");
    // Not sorted by anything: the service's order is kept, past notices included.
    const QStringList five = {"E", "B", "D", "A", "C"};
    QTest::newRow("five") << five << QStringList{"E", "B", "D"};
    QTest::newRow("three") << five.mid(0, 3) << QStringList{"E", "B", "D"};
    QTest::newRow("one") << QStringList{"B"} << QStringList{"B"};
    QTest::newRow("none") << QStringList{} << QStringList{};
}

void TestMaintenance::keepsTheFirstThreeInOrder() {
    QFETCH(QStringList, sent);
    QFETCH(QStringList, kept);
    // Five notices end at 10000, 9000, 8000, 7000 and 6000, so sorting by end date would put C
    // first and fail the comparison.
    QList<Notice> notices;
    for (qsizetype i = 0; i < sent.size(); ++i)
        notices << Notice{sent[i], 1000 * (10 - i)}; // ends decreasing, some long past
    testing_support::ServiceFixture service(catalogueWith(notices));
    QVERIFY(service.isListening());
    // The port is known once the service listens, so the environment is loaded after it starts and
    // before the controller is created.
    testing_support::loadEnv(testing_support::demoEnv(service.endPoint()));
    network::NetworkController controller;
    MaintenanceBloc bloc;
    QVERIFY(testing_support::runTask(bloc.loadMaintenance(&controller)));

    QStringList titles;
    for (const MaintenanceData& data : bloc.state().maintenances)
        titles << QString::fromStdString(data.title());
    QCOMPARE(titles, kept);
    // The end dates are checked as well, so a title paired with another notice's date would be
    // noticed.
    for (qsizetype i = 0; i < kept.size(); ++i)
        QCOMPARE(bloc.state().maintenances[i].enddatetime(), 1000 * (10 - i));
}

void TestMaintenance::datesAreUtcCalendarDays_data() {
    QTest::addColumn<qint64>("seconds");
    QTest::addColumn<QString>("date");
    QTest::newRow("epoch") << qint64(0) << "1970.01.01";
    QTest::newRow("last second of the first UTC day") << qint64(86399) << "1970.01.01";
    // Dividing by 86400 with truncation towards zero would give day 0 here, so the day has to be
    // rounded down.
    QTest::newRow("one second before the epoch") << qint64(-1) << "1969.12.31";
    // 30 years of 365 days are 10950 days, but 1940 to 1970 holds 8 leap days. Going back 10950
    // days therefore lands on 1940.01.09 at midnight, and one more second gives the 8th.
    QTest::newRow("long before") << qint64(-86400LL * 365 * 30 - 1) << "1940.01.08";
    // This is 22:00 UTC, already 07:00 on the 21st in Seoul, so a conversion to local time shows
    // up.
    QTest::newRow("late UTC evening") << qint64(1766268000) << "2025.12.20";
    // Needs more than 32 bits, and is the last second of the century's final year in UTC; local
    // time would already say 2100.
    QTest::newRow("beyond 2038") << qint64(4102444799) << "2099.12.31";
    // Milliseconds past 64 bits: no date rather than one wrapped round near the epoch.
    QTest::newRow("largest value") << std::numeric_limits<qint64>::max() << "";
    QTest::newRow("smallest value") << std::numeric_limits<qint64>::min() << "";
    // The quotient is 9223372036854775, so this row is 9223372036854776. Times 1000 it ends in
    // 6000, just past the 64-bit maximum ending in 5807.
    QTest::newRow("first value that overflows")
        << qint64(std::numeric_limits<qint64>::max() / 1000 + 1) << "";
    // Integer division truncates towards zero, so subtracting 1 gives the first value whose
    // milliseconds fall below the 64-bit minimum.
    QTest::newRow("first negative that overflows")
        << qint64(std::numeric_limits<qint64>::min() / 1000 - 1) << "";
}

// A notice is fitted to its box in the font it is drawn in, once it is on its screen. Measured
// before, in the system's font, a Korean text had the system load its CJK fallback faces
// (megabytes) only to throw the result away.
void TestMaintenance::noticeIsMeasuredOnlyOnItsScreen() {
    if (!QFile::exists(QStringLiteral("/proc/self/maps")))
        QSKIP("needs /proc/self/maps to see which font files are loaded");
    const QStringList before = mappedSystemFonts();
    const QString title = QStringLiteral("정기 점검 안내");
    // Created without a parent, so it is on no screen yet; the two checks below show that it has
    // loaded no font and left its title empty.
    auto* widget = new MaintenanceWidget(notice(title, 1797732000));
    QCOMPARE(mappedSystemFonts(), before);
    QCOMPARE(widget->title()->text(), QString());

    QWidget screen;
    // Set before the widget is attached, so that the widget inherits this font and is measured in
    // it.
    screen.setFont(core::screensFont(screen.font()));
    screen.resize(MaintenanceWidget::boxSize);
    // The screen now owns the widget and deletes it. Attaching comes before show() because a child
    // added to a visible parent stays hidden until it is shown itself.
    widget->setParent(&screen);
    screen.show();
    QVERIFY(QTest::qWaitForWindowExposed(&screen));
    QCOMPARE(widget->title()->text(), title);
    QCOMPARE(widget->description()->text(), title + QStringLiteral(" text"));
    QCOMPARE(widget->title()->font().family(), QStringLiteral("Pretendard"));
    // Still the first snapshot: even drawing the Korean text has brought in no system font file.
    QCOMPARE(mappedSystemFonts(), before);
}

void TestMaintenance::datesAreUtcCalendarDays() {
    QFETCH(qint64, seconds);
    QFETCH(QString, date);
    QCOMPARE(formatNoticeDate(seconds), date);
    // And as the widget shows it.
    MaintenanceWidget widget(notice(QStringLiteral("Title"), seconds));
    // The widget is never shown here, so the date label has to be filled without waiting for a
    // screen, unlike the title.
    QVERIFY2(labelTexts(&widget).contains(date), qPrintable(labelTexts(&widget).join(u'|')));
}

void TestMaintenance::longTextsAreCutToTheBox_data() {
    QTest::addColumn<int>("titleLength");
    QTest::addColumn<int>("descriptionLength");
    QTest::addColumn<bool>("titleCut");
    QTest::addColumn<bool>("descriptionCut");
    QTest::newRow("short texts stay whole") << 5 << 20 << false << false;
    QTest::newRow("a long title") << 300 << 20 << true << false;
    QTest::newRow("a description of many lines") << 5 << 2000 << false << true;
    // Laid out whole, these held the window for minutes.
    QTest::newRow("ten megabytes") << 10 * 1024 * 1024 << 10 * 1024 * 1024 << true << true;
}

// What the service sends is cut to what the notice's box can show, the cut marked with an
// ellipsis, before anything is laid out.
void TestMaintenance::longTextsAreCutToTheBox() {
    QFETCH(int, titleLength);
    QFETCH(int, descriptionLength);
    QFETCH(bool, titleCut);
    QFETCH(bool, descriptionCut);
    QString title;
    // Whole pieces are added until the length is reached, then the excess is cut. A title of 5 is
    // exactly one piece, and a description of 20 is four pieces of 6 cut back from 24.
    for (int i = 0; title.size() < titleLength; ++i)
        title += QStringLiteral("점검 %1 ").arg(i);
    title.truncate(titleLength);
    QString description;
    for (int i = 0; description.size() < descriptionLength; ++i)
        description += QStringLiteral("word%1 ").arg(i % 10);
    description.truncate(descriptionLength);
    MaintenanceData data;
    data.set_title(title.toStdString());
    data.set_description(description.toStdString());
    data.set_enddatetime(0);
    QWidget host;
    host.resize(400, 120);
    // The host owns the widget, so it goes when the host leaves scope.
    auto* widget = new MaintenanceWidget(data, &host);
    host.show();
    QVERIFY(QTest::qWaitForWindowExposed(&host));
    const QString shownTitle = widget->title()->text();
    const QString shownDescription = widget->description()->text();
    QCOMPARE(shownTitle.endsWith(QStringLiteral("…")), titleCut);
    QCOMPARE(shownDescription.endsWith(QStringLiteral("…")), descriptionCut);
    if (!titleCut)
        QCOMPARE(shownTitle, title);
    if (!descriptionCut)
        QCOMPARE(shownDescription, description);
    // Only what fits: one title line inside its label, description lines inside theirs.
    const QFontMetrics titleMetrics(widget->title()->font());
    QVERIFY(titleMetrics.horizontalAdvance(shownTitle) <= widget->title()->width());
    const QFontMetrics metrics(widget->description()->font());
    // The shown description carries its own line breaks, so each piece is one laid-out line and
    // can be measured alone.
    const QStringList lines = shownDescription.split(u'\n');
    // Allows one line more than fits whole: with a label 50 high and a spacing of 20, three lines
    // pass (60 against 70) and four fail.
    QVERIFY(lines.size() * metrics.lineSpacing() <= widget->description()->height() + metrics.lineSpacing());
    for (const QString& line : lines)
        QVERIFY2(metrics.horizontalAdvance(line) <= widget->description()->width(), qPrintable(line));
    // Rendering into a pixmap makes the widget paint itself fully with the cut texts.
    QVERIFY(!widget->grab().isNull());
}

void TestMaintenance::viewShowsOneWidgetPerNotice() {
    MaintenanceState state;
    state.maintenances = {notice(QStringLiteral("First"), 0), notice(QStringLiteral("Second"), 86400),
                          notice(QStringLiteral("Third"), -86400)};
    MaintenanceView view(state);
    view.resize(1280, 720);
    view.show();
    QList<MaintenanceWidget*> widgets = view.list()->findChildren<MaintenanceWidget*>();
    QCOMPARE(widgets.size(), 3);
    // findChildren follows the object tree, not the layout, so the widgets are put in order by
    // their vertical position before being matched with the list.
    std::sort(widgets.begin(), widgets.end(), [](auto* a, auto* b) { return a->y() < b->y(); });
    // Top to bottom in list order, each with its label, title, description and date.
    const QStringList titles = {"First", "Second", "Third"};
    const QStringList dates = {"1970.01.01", "1970.01.02", "1969.12.31"};
    for (qsizetype i = 0; i < widgets.size(); ++i) {
        QCOMPARE(widgets[i]->size(), MaintenanceWidget::boxSize);
        const QStringList texts = labelTexts(widgets[i]);
        for (const QString& expected :
             {QStringLiteral("[공지]"), titles[i], titles[i] + QStringLiteral(" text"), dates[i]})
            QVERIFY2(texts.contains(expected), qPrintable(texts.join(u'|')));
    }

    // An empty state must give an empty list, with no placeholder widget.
    QCOMPARE(MaintenanceView(MaintenanceState{}).list()->findChildren<MaintenanceWidget*>().size(), 0);
}

void TestMaintenance::failedLoadKeepsThePreviousNotices() {
    // Held by pointer so that the service can be destroyed halfway through while the controller
    // and the bloc live on.
    auto service = std::make_unique<testing_support::ServiceFixture>(
        catalogueWith({{QStringLiteral("Kept"), 5}, {QStringLiteral("Also kept"), 6}}));
    testing_support::loadEnv(testing_support::demoEnv(service->endPoint()));
    network::NetworkController controller;
    MaintenanceBloc bloc;
    QVERIFY(testing_support::runTask(bloc.loadMaintenance(&controller)));
    QCOMPARE(bloc.state().maintenances.size(), 2);

    // From here nothing answers at the address the controller was set up with.
    service.reset();
    QString failure;
    testing_support::runTask(bloc.loadMaintenance(&controller), &failure);
    // The "null" stands where an HTTP status would be, since no response arrived.
    QCOMPARE(failure, QStringLiteral("failed to request : null"));
    // The failed load must leave the state untouched: neither emptied nor partly replaced.
    QCOMPARE(bloc.state().maintenances.size(), 2);
    QCOMPARE(QString::fromStdString(bloc.state().maintenances[0].title()), QStringLiteral("Kept"));
}

QTEST_MAIN(TestMaintenance)
#include "test_maintenance.moc"

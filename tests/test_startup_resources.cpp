#include "app/deferred_connectivity.h"
#include "app/launcher_main.h"
#include "app/my_app.h"
#include "core/base/launcher_exception.h"
#include "core/network/network_controller.h"
#include "core/ui/navigator.h"
#include "core/ui/picture_button.h"
#include "core/ui/picture_layer.h"
#include "core/ui/text_style.h"
#include "core/ui/window_control.h"
#include "features/splash/view/splash_page.h"
#include "platform/connectivity.h"
#include "support/fake_connectivity.h"
#include "support/service_fixture.h"
#include "support/test_support.h"

#include <QDirIterator>
#include <QFontDatabase>
#include <QImageReader>
#include <QPointer>
#include <QResource>
#include <QtTest>

#include <map>

using features::splash::SplashView;

// What start-up leaves for later, and what it does only once: font faces registered when text
// first needs them, pictures decoded when first drawn and dropped with their last screen, the
// first frame drawn once, the connectivity monitor started after it.
class TestStartupResources : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    // Runs first: the process has registered no face yet.
    void facesRegisterWhenTextNeedsThem();
    void compiledInDataIsStoredUncompressed();
    void pictureIsDecodedOnceAndDroppedWithItsLastScreen();
    void pictureNotDrawnIsNotDecoded();
    void pictureMatchesTheScreensPixelRatio_data();
    void pictureMatchesTheScreensPixelRatio();
    void prefetchedPictureIsTakenOver();
    void storedPicturesAreDrawnFromTheirPixels_data();
    void storedPicturesAreDrawnFromTheirPixels();
    void picturesLoadNoImageFormatPlugin();
    void screenBeneathAnOpaqueOneIsNotDrawn();
    void firstFrameIsDrawnOnce();
    void connectivityStartsAfterTheFirstFrame();
    void connectivityCheckEndsWhenTheLauncherEndsFirst();
};

namespace {
const QString kLogo = QStringLiteral(":/assets/images/Logo.png");
const QString kHome = QStringLiteral(":/assets/images/Launcher_Home_BG.png");

QStringList pretendardStyles() {
    return QFontDatabase::styles(QStringLiteral("Pretendard"));
}

// Counts the paint events a widget receives.
class PaintCounter : public QObject {
public:
    int paints = 0;
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Paint)
            ++paints;
        return false;
    }
};
// Notes what `probe` says when a widget is first painted.
class FirstPaint : public QObject {
public:
    explicit FirstPaint(std::function<int()> probe) : _probe(std::move(probe)) {}
    int seen = -1;
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Paint && seen < 0)
            seen = _probe();
        return false;
    }

private:
    std::function<int()> _probe;
};

// Awaits one connectivity check and notes its answer or its error.
QCoro::Task<> noteCheck(platform::Connectivity* connectivity, QString* outcome) {
    try {
        *outcome = platform::toString(co_await connectivity->checkConnectivity());
    } catch (const core::LauncherException& error) {
        *outcome = error.message();
    }
}
} // namespace

void TestStartupResources::initTestCase() {
    app::initLauncherAssets();
    testing_support::loadEnv(testing_support::demoEnv());
}

void TestStartupResources::facesRegisterWhenTextNeedsThem() {
    QVERIFY(!QFontDatabase::families().contains(QStringLiteral("Pretendard")));

    // The splash screen draws its version block in one weight: one face, and only when drawn.
    SplashView splash;
    splash.resize(1280, 720);
    QVERIFY(!QFontDatabase::families().contains(QStringLiteral("Pretendard")));
    (void)splash.grab();
    QCOMPARE(pretendardStyles(), QStringList{QStringLiteral("SemiBold")});

    // Each weight takes the nearest face, registered once however often it is asked for.
    (void)core::TextStyle{34, 700}.font(QFont());
    (void)core::TextStyle{20, 720}.font(QFont());
    QCOMPARE(pretendardStyles().size(), 2);
    QVERIFY(pretendardStyles().contains(QStringLiteral("Bold")));
    const QFont bold = core::TextStyle{34, 700}.font(QFont(QStringLiteral("Pretendard")));
    QCOMPARE(QFontInfo(bold).family(), QStringLiteral("Pretendard"));
    QCOMPARE(QFontInfo(bold).styleName(), QStringLiteral("Bold"));

    // The warm-up registers the rest away from the UI thread.
    core::warmUpPretendard();
    QTRY_COMPARE(pretendardStyles().size(), 4);
    for (const QString& style : {QStringLiteral("Regular"), QStringLiteral("Medium")})
        QVERIFY2(pretendardStyles().contains(style),
                 qPrintable(pretendardStyles().join(QStringLiteral(", "))));
}

void TestStartupResources::compiledInDataIsStoredUncompressed() {
    // PNG and OTF data is compressed already: inflating it again at every start buys nothing,
    // and only stored data can be used in place.
    int checked = 0;
    QDirIterator files(QStringLiteral(":/assets"), QDir::Files, QDirIterator::Subdirectories);
    while (files.hasNext()) {
        const QString path = files.next();
        if (!path.endsWith(QStringLiteral(".png")) && !path.endsWith(QStringLiteral(".otf")))
            continue;
        QVERIFY2(QResource(path).compressionAlgorithm() == QResource::NoCompression, qPrintable(path));
        ++checked;
    }
    QVERIFY(checked >= 48);
}

void TestStartupResources::pictureIsDecodedOnceAndDroppedWithItsLastScreen() {
    QCoreApplication::processEvents();
    const int before = core::Pictures::heldCount();
    auto first = std::make_unique<core::PictureLayer>(kLogo, Qt::AlignCenter);
    auto second = std::make_unique<core::PictureLayer>(kLogo, Qt::AlignLeft);
    first->resize(1280, 720);
    second->resize(1280, 720);
    const QImage drawn = first->grab().toImage();
    (void)second->grab();
    QCOMPARE(core::Pictures::heldCount(), before + 1);
    QCOMPARE(core::Pictures::get(kLogo, 1.0).cacheKey(), core::Pictures::get(kLogo, 1.0).cacheKey());
    // Drawn at its own size, centred.
    QCOMPARE(first->pictureRect(), QRect(QPoint((1280 - 374) / 2, (720 - 200) / 2), QSize(374, 200)));
    QVERIFY(drawn.pixel(640, 360) != drawn.pixel(2, 2));

    first.reset();
    QCoreApplication::processEvents();
    QCOMPARE(core::Pictures::heldCount(), before + 1);
    second.reset();
    QTRY_COMPARE(core::Pictures::heldCount(), before);
}

void TestStartupResources::pictureNotDrawnIsNotDecoded() {
    QCoreApplication::processEvents();
    const int before = core::Pictures::heldCount();
    core::PictureLayer layer(kHome, Qt::AlignLeft | Qt::AlignTop);
    layer.resize(1280, 720);
    // Its place is known from the file's header alone.
    QCOMPARE(layer.pictureRect(), QRect(0, 0, 1280, 720));
    QCOMPARE(core::Pictures::heldCount(), before);
}

void TestStartupResources::pictureMatchesTheScreensPixelRatio_data() {
    QTest::addColumn<qreal>("ratio");
    QTest::addColumn<QSize>("pixels");
    QTest::newRow("1x screen: the 1x file") << 1.0 << QSize(374, 200);
    QTest::newRow("2x screen: the @2x file") << 2.0 << QSize(748, 400);
    QTest::newRow("1.5x screen: the @2x file shrunk once") << 1.5 << QSize(561, 300);
}

void TestStartupResources::pictureMatchesTheScreensPixelRatio() {
    QFETCH(qreal, ratio);
    QFETCH(QSize, pixels);
    const QPixmap picture = core::Pictures::get(kLogo, ratio);
    QCOMPARE(picture.size(), pixels);
    QCOMPARE(picture.devicePixelRatio(), ratio);
    QCOMPARE(picture.deviceIndependentSize().toSize(), QSize(374, 200));
}

void TestStartupResources::prefetchedPictureIsTakenOver() {
    QCoreApplication::processEvents();
    const int before = core::Pictures::heldCount();
    core::Pictures::prefetch({kHome}, 1.0);
    QTRY_COMPARE(core::Pictures::heldCount(), before + 1);
    const QPixmap picture = core::Pictures::get(kHome, 1.0);
    QCOMPARE(picture.size(), QSize(1280, 720));
    // Taken over, not decoded a second time beside it.
    QCOMPARE(core::Pictures::heldCount(), before + 1);
}

void TestStartupResources::storedPicturesAreDrawnFromTheirPixels_data() {
    // The pictures of the first frame: the full-window ones, the logo, the loading caption, the
    // title bar's buttons.
    QTest::addColumn<QString>("name");
    QTest::addColumn<QSize>("size");
    for (const char* name : {"Launcher_Splash_BG", "Launcher_Loading_BG", "Launcher_Home_BG"})
        QTest::newRow(name) << QString::fromLatin1(name) << QSize(1280, 720);
    QTest::newRow("Logo") << QStringLiteral("Logo") << QSize(374, 200);
    QTest::newRow("Launcher_Loading_Text") << QStringLiteral("Launcher_Loading_Text") << QSize(480, 110);
    for (const char* name : {"Btn_Refresh", "Btn_Minimize", "Btn_Close"})
        QTest::newRow(name) << QString::fromLatin1(name) << QSize(24, 24);
}

void TestStartupResources::storedPicturesAreDrawnFromTheirPixels() {
    QFETCH(QString, name);
    QFETCH(QSize, size);
    const QString png = QStringLiteral(":/assets/images/") + name + QStringLiteral(".png");
    const QResource stored(QStringLiteral(":/assets/images/") + name + QStringLiteral(".pixels"));
    QVERIFY(stored.isValid());
    QCOMPARE(stored.compressionAlgorithm(), QResource::NoCompression);

    // Used where the executable holds it: no decoding, no copy.
    const QImage drawn = core::Pictures::get(png, 1.0).toImage();
    QCOMPARE(drawn.size(), size);
    QCOMPARE(static_cast<const void*>(drawn.constBits()), static_cast<const void*>(stored.data() + 16));

    // The same pixels as the PNG: stored pixels made from an older picture would show here.
    QImageReader reader(png, "png");
    reader.setAutoDetectImageFormat(false);
    const QImage decoded = reader.read().convertToFormat(drawn.format());
    QVERIFY(decoded == drawn);

    // A 2x screen still gets the @2x picture.
    QCOMPARE(core::Pictures::get(png, 2.0).size(), size * 2);
}

void TestStartupResources::picturesLoadNoImageFormatPlugin() {
    QFile maps(QStringLiteral("/proc/self/maps"));
    if (!maps.open(QIODevice::ReadOnly))
        QSKIP("no /proc/self/maps to see the loaded libraries in");
    // Every picture the screens draw, sized and decoded as they do it.
    QDirIterator files(QStringLiteral(":/assets/images"), {QStringLiteral("*.png")}, QDir::Files);
    int seen = 0;
    while (files.hasNext()) {
        const QString path = files.next();
        QVERIFY(core::Pictures::logicalSize(path).isValid());
        QVERIFY(!core::Pictures::get(path, 1.0).isNull());
        ++seen;
    }
    QVERIFY2(seen >= 44, qPrintable(QString::number(seen)));
    // PNG is built into Qt; a plugin would only bring its libraries (libjpeg and friends).
    QVERIFY(!maps.readAll().contains("/imageformats/"));
}

void TestStartupResources::screenBeneathAnOpaqueOneIsNotDrawn() {
    // Two screens as the route table makes them: opaque, the outgoing one kept for 300 ms.
    std::map<QString, PaintCounter*> counters;
    core::Navigator navigator;
    navigator.setRouteFactory([&counters](const QString& name) -> std::optional<core::RouteDefinition> {
        return core::RouteDefinition{[&counters, name](QWidget* parent) {
                                         auto* screen = new QWidget(parent);
                                         screen->setAutoFillBackground(true);
                                         auto* counter = new PaintCounter;
                                         counter->setParent(screen);
                                         screen->installEventFilter(counter);
                                         counters[name] = counter;
                                         return screen;
                                     },
                                     300, true};
    });
    navigator.resize(1280, 720);
    navigator.pushNamed(QStringLiteral("/first"));
    navigator.show();
    QVERIFY(QTest::qWaitForWindowExposed(&navigator));
    QTRY_VERIFY(counters[QStringLiteral("/first")]->paints > 0);

    navigator.pushReplacementNamed(QStringLiteral("/second"));
    PaintCounter* first = counters[QStringLiteral("/first")];
    const int before = first->paints;
    QTRY_VERIFY(counters[QStringLiteral("/second")]->paints > 0);
    // Still there for its transition, but covered: the whole window drawn again leaves it out.
    QPointer<QObject> outgoing(first);
    navigator.repaint();
    QVERIFY(outgoing);
    QCOMPARE(first->paints, before);
    QTRY_VERIFY(!outgoing);
}

void TestStartupResources::firstFrameIsDrawnOnce() {
    app::MyApp app;
    // Every widget of the window: the screens cover the root, which then gets no paint itself.
    std::map<QObject*, int> paints;
    class WindowPaints : public QObject {
    public:
        WindowPaints(QWidget* window, std::map<QObject*, int>& paints) : _window(window), _paints(paints) {}
        bool eventFilter(QObject* watched, QEvent* event) override {
            if (event->type() == QEvent::Paint && watched->isWidgetType() &&
                static_cast<QWidget*>(watched)->window() == _window)
                ++_paints[watched];
            return false;
        }

    private:
        QWidget* _window;
        std::map<QObject*, int>& _paints;
    } counter(&app, paints);
    qApp->installEventFilter(&counter);
    bool shown = false;
    std::map<QObject*, int> paintsAtFirstFrame;
    core::WindowControl::setWindowReadyAction(app::launcherWindowReady);
    core::WindowControl::attach(&app);
    app.compose();
    core::WindowControl::whenFirstFrameShown([&]() {
        shown = true;
        paintsAtFirstFrame = paints;
    });
    QVERIFY(!app.isVisible());
    QTRY_VERIFY(shown);
    qApp->removeEventFilter(&counter);
    QVERIFY(app.isVisible());
    QCOMPARE(app.size(), QSize(1280, 720));
    // Drawn for the screen only, not once more offscreen before it: no widget twice.
    QVERIFY(!paintsAtFirstFrame.empty());
    for (const auto& [widget, count] : paintsAtFirstFrame)
        QVERIFY2(count == 1, qPrintable(widget->metaObject()->className()));
    // And it decodes no picture: each picture it draws is drawn from its stored pixels. A picture
    // added to the first screens without them fails here.
    int pictures = 0;
    for (const auto& [object, count] : paintsAtFirstFrame) {
        QString path;
        if (const auto* layer = qobject_cast<const core::PictureLayer*>(object))
            path = layer->picturePath();
        else if (const auto* button = qobject_cast<const core::PictureButton*>(object))
            path = button->picturePath();
        if (path.isEmpty())
            continue;
        ++pictures;
        QVERIFY2(QResource(path.chopped(4) + QStringLiteral(".pixels")).isValid(), qPrintable(path));
    }
    QVERIFY(pictures >= 4);
    // The start-up's exchanges are still under way: ended here, their tasks finish before the
    // window goes, rather than being left suspended (which the leak checker reports).
    testing_support::abortNetwork(app.state().networkController());
}

void TestStartupResources::connectivityStartsAfterTheFirstFrame() {
    testing_support::InstalledConnectivity connectivity;
    connectivity.initial = platform::ConnectionKind::none;
    const int& made = connectivity.made;
    testing_support::LogLines log;
    {
        // In the launcher's own order: handed over, then composed.
        app::MyApp app;
        app.state().setDeferredStart(true);
        FirstPaint firstPaint([&made]() { return made; });
        // Any widget of the window: the screens cover the root, which then gets no paint itself.
        qApp->installEventFilter(&firstPaint);
        core::WindowControl::setWindowReadyAction(app::launcherWindowReady);
        core::WindowControl::attach(&app);
        app.compose();
        QCOMPARE(made, 0);
        // Until the monitor answers, the connection counts as there.
        QVERIFY(app.state().networkController()->isConnected());
        QTRY_COMPARE(made, 1);
        qApp->removeEventFilter(&firstPaint);
        QCOMPARE(firstPaint.seen, 0);
        // The check asked at creation is answered once the monitor is there.
        QTRY_VERIFY(!app.state().networkController()->isConnected());
        QCOMPARE(log.startingWith(QStringLiteral("_connectionStatus : ")),
                 QStringList{QStringLiteral("_connectionStatus : none")});
        QVERIFY(connectivity.latest);
        connectivity.latest->report(platform::ConnectionKind::wifi);
        QVERIFY(app.state().networkController()->isConnected());
    }
}

// A launcher that ends before its first frame: the check asked at creation, still waiting for
// the monitor's start, ends with an error instead of staying suspended (and allocated) for good.
void TestStartupResources::connectivityCheckEndsWhenTheLauncherEndsFirst() {
    QWidget window; // handed over, never shown: no first frame
    core::WindowControl::setWindowReadyAction({});
    core::WindowControl::attach(&window);
    QString outcome;
    auto connectivity = std::make_unique<app::DeferredConnectivity>();
    QCoro::Task<> check = noteCheck(connectivity.get(), &outcome);
    QVERIFY(!check.isReady());
    connectivity.reset();
    QVERIFY(check.isReady());
    QCOMPARE(outcome, QStringLiteral("the launcher ended before the connection was checked"));
}

QTEST_MAIN(TestStartupResources)
#include "test_startup_resources.moc"

#include "app/launcher_main.h"

#include <QFontDatabase>
#include <QPixmap>
#include <QRegularExpression>
#include <QtTest>

// Every picture the screens name must be compiled in, at 1x and 2x, and the font must register.
class TestAssets : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase() { app::initLauncherResources(); }
    void everyPictureLoads_data();
    void everyPictureLoads();
    void pretendardIsRegistered();
};

void TestAssets::everyPictureLoads_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QSize>("size");
    const QList<std::pair<const char*, QSize>> pictures = {
        {"Launcher_Splash_BG", {1280, 720}},
        {"Launcher_Loading_BG", {1280, 720}},
        {"Launcher_Home_BG", {1280, 720}},
        {"Logo", {}},
        {"Launcher_Loading_Text", {}},
        {"Launcher_Character", {}},
        {"Btn_BG", {}},
        {"Btn_OK", {}},
        {"Btn_Cancel", {}},
        {"Btn_Update", {}},
        {"Btn_Minimize", {}},
        {"Btn_Close", {}},
        {"Btn_Refresh", {}},
        {"Popup_BG", {}},
        {"Notice_Area_BG", {}},
        {"Progress_Bar_BG", {}},
        {"Progress_Bar", {}},
        {"Update_Popup_BG", {}},
        {"Launcher_Update_Icon", {}},
        {"Vertical_Divider", {}},
        {"Launcher_Download_Progress_BG", {}},
        {"Launcher_Download_Progress", {}},
    };
    for (const auto& [name, size] : pictures)
        QTest::newRow(name) << QString::fromLatin1(name) << size;
}

void TestAssets::everyPictureLoads() {
    QFETCH(QString, name);
    QFETCH(QSize, size);
    const QPixmap picture(QStringLiteral(":/assets/images/%1.png").arg(name));
    QVERIFY2(!picture.isNull(), qPrintable(name));
    if (size.isValid())
        QCOMPARE(picture.size(), size);
    const QPixmap twice(QStringLiteral(":/assets/images/%1@2x.png").arg(name));
    QVERIFY(!twice.isNull());
    QCOMPARE(twice.size(), picture.size() * 2);
}

void TestAssets::pretendardIsRegistered() {
    QVERIFY(QFontDatabase::families().contains(QStringLiteral("Pretendard")));
    const QStringList styles = QFontDatabase::styles(QStringLiteral("Pretendard"));
    for (const QString& style : {QStringLiteral("Regular"), QStringLiteral("Medium"),
                                 QStringLiteral("SemiBold"), QStringLiteral("Bold")})
        QVERIFY2(styles.contains(style), qPrintable(styles.join(QStringLiteral(", "))));
}

QTEST_MAIN(TestAssets)
#include "test_assets.moc"

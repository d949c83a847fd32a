// Paints every picture the launcher ships, as NAME.png and NAME@2x.png.
//
//   asset_painter <images-dir> [--fonts <dir>] [--preview <dir>]
//
// The fonts default to <images-dir>/../fonts, where the launcher bundles Pretendard; the
// pictures are drawn with that font so that they match the launcher's own text.

#include "pictures.h"
#include "preview.h"

#include <QDir>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QStringList>
#include <QTextStream>

namespace {

int fail(const QString& message) {
    QTextStream(stderr) << "asset_painter: " << message << '\n';
    return 1;
}

bool loadFonts(const QString& dir) {
    const QStringList files = QDir(dir).entryList({QStringLiteral("Pretendard-*.otf")}, QDir::Files);
    int loaded = 0;
    for (const QString& file : files)
        loaded += QFontDatabase::addApplicationFont(QDir(dir).filePath(file)) >= 0 ? 1 : 0;
    return loaded > 0 && QFontDatabase::families().contains(QStringLiteral("Pretendard"));
}

bool write(const Picture& picture, const QDir& out, qreal scale) {
    const QSize pixels(qRound(picture.size.width() * scale), qRound(picture.size.height() * scale));
    QImage image(pixels, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    {
        QPainter p(&image);
        p.setRenderHints(QPainter::Antialiasing | QPainter::TextAntialiasing |
                         QPainter::SmoothPixmapTransform);
        p.scale(scale, scale);
        picture.paint(kit::Canvas{p, picture.size, scale});
    }
    const QString name =
        picture.name + (scale == 1.0 ? QString() : QStringLiteral("@%1x").arg(scale)) + ".png";
    // Straight alpha is what PNG stores; converting here keeps the encoder from doing it lossily twice.
    return image.convertToFormat(QImage::Format_ARGB32).save(out.filePath(name), "PNG");
}

} // namespace

int main(int argc, char* argv[]) {
    // Painting needs fonts but no screen.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);

    QStringList args = app.arguments().mid(1);
    QString fontsDir;
    QString previewDir;
    QString imagesDir;
    for (qsizetype i = 0; i < args.size(); ++i) {
        if (args[i] == QLatin1String("--fonts") && i + 1 < args.size())
            fontsDir = args[++i];
        else if (args[i] == QLatin1String("--preview") && i + 1 < args.size())
            previewDir = args[++i];
        else if (imagesDir.isEmpty() && !args[i].startsWith(QLatin1Char('-')))
            imagesDir = args[i];
        else
            return fail(
                QStringLiteral("usage: asset_painter <images-dir> [--fonts <dir>] [--preview <dir>]"));
    }
    if (imagesDir.isEmpty())
        return fail(QStringLiteral("usage: asset_painter <images-dir> [--fonts <dir>] [--preview <dir>]"));
    if (fontsDir.isEmpty())
        fontsDir = QDir::cleanPath(QDir(imagesDir).filePath(QStringLiteral("../fonts")));
    // Without the bundled font the captions would silently fall back to a system face.
    if (!loadFonts(fontsDir))
        return fail(QStringLiteral("no Pretendard-*.otf in %1").arg(QDir::cleanPath(fontsDir)));

    const QDir out(imagesDir);
    if (!out.exists() && !QDir().mkpath(imagesDir))
        return fail(QStringLiteral("cannot create %1").arg(imagesDir));

    QTextStream log(stdout);
    for (const Picture& picture : pictures()) {
        for (const qreal scale : {1.0, 2.0}) {
            if (!write(picture, out, scale))
                return fail(QStringLiteral("cannot write %1").arg(picture.name));
        }
        log << picture.name << ".png " << picture.size.width() << "x" << picture.size.height() << '\n';
    }
    if (!previewDir.isEmpty() && !writePreviews(imagesDir, previewDir))
        return fail(QStringLiteral("cannot write previews to %1").arg(previewDir));
    return 0;
}

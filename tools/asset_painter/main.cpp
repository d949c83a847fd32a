// Paints every picture the launcher ships, as NAME.png and NAME@2x.png, and stores the pixels
// of the full-window pictures as NAME.pixels beside them.
//
//   asset_painter <images-dir> [--fonts <dir>] [--preview <dir>]
//   asset_painter <images-dir> --pixels-only     (NAME.pixels from the NAME.png already there)
//
// The fonts default to <images-dir>/../fonts, where the launcher bundles Pretendard; the
// pictures are drawn with that font so that they match the launcher's own text.

#include "pictures.h"
#include "preview.h"

#include <QDir>
#include <QFile>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QStringList>
#include <QTextStream>
#include <QtEndian>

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

// The pictures the launcher draws from their stored pixels on a 1x screen instead of decoding
// the PNG: the pictures of the first frame. The full-window ones take tens of milliseconds each
// to decode; the logo and the loading caption were a third of the work before that frame; the
// title bar's buttons are small, but with them the first frame decodes nothing.
bool storedAsPixels(const Picture& picture) {
    static const QStringList firstFrame{QStringLiteral("Logo"), QStringLiteral("Launcher_Loading_Text"),
                                        QStringLiteral("Btn_Refresh"), QStringLiteral("Btn_Minimize"),
                                        QStringLiteral("Btn_Close")};
    return picture.size == QSize(1280, 720) || firstFrame.contains(picture.name);
}

// NAME.pixels from NAME.png, decoded back so that both hold exactly the same pixels: "ZPX1",
// width, height and QImage format (32-bit little-endian each), then the rows, 4 bytes a pixel,
// RGB32 when every pixel is opaque, premultiplied ARGB32 otherwise.
bool writePixels(const Picture& picture, const QDir& out) {
    const QImage decoded(out.filePath(picture.name + ".png"));
    if (decoded.isNull())
        return false;
    const QImage argb = decoded.convertToFormat(QImage::Format_ARGB32);
    bool opaque = true;
    for (int y = 0; y < argb.height() && opaque; ++y) {
        const auto* line = reinterpret_cast<const QRgb*>(argb.constScanLine(y));
        for (int x = 0; x < argb.width() && opaque; ++x)
            opaque = qAlpha(line[x]) == 255;
    }
    const QImage image =
        decoded.convertToFormat(opaque ? QImage::Format_RGB32 : QImage::Format_ARGB32_Premultiplied);
    QByteArray data("ZPX1");
    for (const quint32 number : {quint32(image.width()), quint32(image.height()), quint32(image.format())}) {
        char bytes[4];
        qToLittleEndian(number, bytes);
        data.append(bytes, 4);
    }
    for (int y = 0; y < image.height(); ++y)
        data.append(reinterpret_cast<const char*>(image.constScanLine(y)), qsizetype(image.width()) * 4);
    QFile file(out.filePath(picture.name + ".pixels"));
    return file.open(QIODevice::WriteOnly) && file.write(data) == data.size();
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
    bool pixelsOnly = false;
    for (qsizetype i = 0; i < args.size(); ++i) {
        if (args[i] == QLatin1String("--fonts") && i + 1 < args.size())
            fontsDir = args[++i];
        else if (args[i] == QLatin1String("--preview") && i + 1 < args.size())
            previewDir = args[++i];
        else if (args[i] == QLatin1String("--pixels-only"))
            pixelsOnly = true;
        else if (imagesDir.isEmpty() && !args[i].startsWith(QLatin1Char('-')))
            imagesDir = args[i];
        else
            return fail(QStringLiteral(
                "usage: asset_painter <images-dir> [--fonts <dir>] [--preview <dir>] [--pixels-only]"));
    }
    if (pixelsOnly && !imagesDir.isEmpty()) {
        for (const Picture& picture : pictures()) {
            if (storedAsPixels(picture) && !writePixels(picture, QDir(imagesDir)))
                return fail(QStringLiteral("cannot write %1.pixels").arg(picture.name));
        }
        return 0;
    }
    if (imagesDir.isEmpty())
        return fail(QStringLiteral(
            "usage: asset_painter <images-dir> [--fonts <dir>] [--preview <dir>] [--pixels-only]"));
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
        if (storedAsPixels(picture) && !writePixels(picture, out))
            return fail(QStringLiteral("cannot write %1.pixels").arg(picture.name));
        log << picture.name << ".png " << picture.size.width() << "x" << picture.size.height() << '\n';
    }
    if (!previewDir.isEmpty() && !writePreviews(imagesDir, previewDir))
        return fail(QStringLiteral("cannot write previews to %1").arg(previewDir));
    return 0;
}

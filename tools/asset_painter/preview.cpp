/*
 * Composes 1280x720 mock-ups of the launcher's screens from PNG files and live text, then saves
 * each one as a PNG. writePreviews gives every screen function a fresh black image and a painter;
 * the function fetches its pictures by name through Images and paints back to front, since a later
 * draw covers an earlier one. The dialog and update screens first paint the whole home screen, dim
 * it, and put their popup on top. The pictures must already be in the images directory: a missing
 * one is reported on stderr and leaves a gap, and the return value reflects only the saves.
 */
#include "preview.h"

#include "paint_kit.h"

#include <QDir>
#include <QFontMetricsF>
#include <QTextStream>

#include <cmath>

namespace {

// Positions measured from the right or bottom edge follow this size; the literal offsets in the
// screen functions do not.
constexpr QSize kWindow(1280, 720);

struct Images {
    QString dir;
    // Reads from disk on every call, with no cache, so each screen sees the files as they are at
    // that moment.
    QImage operator()(const QString& name) const {
        QImage image(QDir(dir).filePath(name + QStringLiteral(".png")));
        // The null image is still returned. Its size is 0x0 and drawing it does nothing, so the
        // rest of the screen is still painted.
        if (image.isNull())
            QTextStream(stderr) << "preview: cannot read " << name << ".png\n";
        return image;
    }
};

// Draws text whose line box has its top-left corner at `topLeft`, as the launcher lays it out.
void text(QPainter& p, QPointF topLeft, const QString& s, const QFont& f, const QColor& color) {
    p.setFont(f);
    p.setPen(color);
    // drawText takes the baseline, so the ascent is added to get there from the top of the line
    // box. It does not break at newlines; callers split the text and place each line themselves.
    p.drawText(topLeft + QPointF(0, QFontMetricsF(f).ascent()), s);
}

// Counts trailing spaces too, which lets a second piece of text start exactly where the first one
// ends.
qreal advance(const QString& s, const QFont& f) {
    return QFontMetricsF(f).horizontalAdvance(s);
}

void frame(QPainter& p, const Images& img) {
    // Title-bar row under the 29-high drag strip; Windows reports about 31 at 100 %.
    const qreal rowTop = 29;
    const qreal rowHeight = 31;
    const QImage close = img(QStringLiteral("Btn_Close"));
    const QImage minimize = img(QStringLiteral("Btn_Minimize"));
    const QImage refresh = img(QStringLiteral("Btn_Refresh"));
    // Running right edge for the next button, starting at 1280 - 31 = 1249. The buttons are laid
    // out from right to left, so the order of the place calls is their order on screen.
    qreal right = kWindow.width() - 31;
    auto place = [&](const QImage& i, qreal gapAfter) {
        // The width comes off before drawing and the gap after it. A 24-wide first button would
        // sit at x = 1225, and with a gap of 25 the next one would end at 1200.
        right -= i.width();
        p.drawImage(QPointF(right, rowTop + (rowHeight - i.height()) / 2.0), i);
        right -= gapAfter;
    };
    place(close, 25);
    place(minimize, 23);
    place(refresh, 0);
}

void home(QPainter& p, const Images& img) {
    p.drawImage(0, 0, img(QStringLiteral("Launcher_Home_BG")));

    const QFont version = kit::font(14, 600, 0.25);
    text(p, {8, 3}, QStringLiteral("ZenthraLauncher 1.0.3_dev "), version, kit::colors::brandLight);
    text(p, {8, 3 + QFontMetricsF(version).height()}, QStringLiteral("Zenthra 2.1.0 "), version,
         kit::colors::brandLight);

    const QImage character = img(QStringLiteral("Launcher_Character"));
    p.drawImage(QPointF(kWindow.width() - 15 - character.width(), 20), character);

    const QImage button = img(QStringLiteral("Btn_BG"));
    const QPointF buttonAt(kWindow.width() - 60 - button.width(), 510);
    p.drawImage(buttonAt, button);
    const QFont caption = kit::font(34, 700, 0.25);
    const QString first = QStringLiteral("Zenthra ");
    const QString second = QStringLiteral("업데이트");
    // Measured on the joined string so that the two-coloured caption is centred as one piece.
    const qreal width = advance(first + second, caption);
    const QPointF captionAt(buttonAt.x() + (button.width() - width) / 2.0, buttonAt.y() + 48);
    {
        // The caption's white shadow: 4 down, blur radius 4.
        kit::Canvas c{p, QSizeF(kWindow), 1.0};
        // Has to come before the coloured caption, or the shadow would cover it.
        kit::glow(
            c,
            [&](QPainter& lp) {
                text(lp, captionAt + QPointF(0, 4), first + second, caption, kit::withAlpha(Qt::white, 0.8));
            },
            4);
    }
    text(p, captionAt, first, caption, kit::colors::brand);
    text(p, captionAt + QPointF(advance(first, caption), 0), second, caption, Qt::black);

    p.drawImage(QPointF(70, 167), img(QStringLiteral("Notice_Area_BG")));
    const QImage logo = img(QStringLiteral("Logo"));
    // Drawn into a rectangle to scale it down: a 220-wide logo comes out 200 wide.
    p.drawImage(QRectF(130, 55, logo.width() / 1.1, logo.height() / 1.1), logo);

    struct Notice {
        QString title, description, date;
    };
    // Sample content. The loop below runs to a fixed 3, so change both together.
    const Notice notices[] = {
        {QStringLiteral("정기 점검 안내"), QStringLiteral("12월 18일 06:00 ~ 10:00 서버 점검이 진행됩니다."),
         QStringLiteral("2024.12.18")},
        {QStringLiteral("겨울 이벤트 업데이트"),
         QStringLiteral("새 지역과 보상이 추가되었습니다.\n자세한 내용은 공식 홈페이지를 확인하세요."),
         QStringLiteral("2024.12.31")},
        {QStringLiteral("런처 개선 사항"), QStringLiteral("다운로드 안정성이 향상되었습니다."),
         QStringLiteral("2025.01.05")},
    };
    const QFont bold16 = kit::font(16, 700);
    const QFont date12 = kit::font(12, 400);
    const QFont desc14 = kit::font(14, 400, 0.021);
    for (int i = 0; i < 3; ++i) {
        // Rows are 98 apart: 315, 413 and 511.
        const QPointF top(120, 315 + 98 * i);
        text(p, top, QStringLiteral("[공지]"), bold16, QColor(0xFF72E128));
        const qreal titleX = top.x() + advance(QStringLiteral("[공지]"), bold16) + 5;
        text(p, {titleX, top.y()}, notices[i].title, bold16, Qt::white);
        // Right-aligns the date, so it ends at x = 475 whatever its width.
        const qreal dateX = top.x() + 355 - advance(notices[i].date, date12);
        // fromRgba keeps the alpha byte, which the plain QRgb constructor ignores; 0x6B is about
        // 42 % opacity.
        text(p, {dateX, top.y() + 3}, notices[i].date, date12, QColor::fromRgba(0x6BFFFFFF));
        const qreal rowHeight = QFontMetricsF(bold16).height();
        const QStringList lines = notices[i].description.split('\n');
        for (int l = 0; l < lines.size(); ++l)
            text(p, {top.x(), top.y() + rowHeight + 8 + l * QFontMetricsF(desc14).height()}, lines[l], desc14,
                 QColor::fromRgba(0xDE000000));
    }

    const QImage track = img(QStringLiteral("Progress_Bar_BG"));
    const QImage fill = img(QStringLiteral("Progress_Bar"));
    const qreal barTop = kWindow.height() - track.height();
    p.drawImage(QPointF(0, barTop), track);
    // Cropped, not scaled, so the artwork keeps its proportions: a 1280-wide fill shows its left
    // 538 pixels.
    p.drawImage(QPointF(0, barTop), fill.copy(0, 0, qRound(fill.width() * 0.42), fill.height()));

    const QFont license = kit::font(12, 500);
    const QString link = QStringLiteral("오픈소스 라이선스");
    text(p,
         {kWindow.width() - 10 - advance(link, license),
          kWindow.height() - 16 - 10 - QFontMetricsF(license).height()},
         link, license, QColor::fromRgba(0x7FFFFFFF));

    // Last, so the window buttons stay above the character picture.
    frame(p, img);
}

// An image larger than the window gets a negative offset and is cut equally on opposite sides.
void centred(QPainter& p, const QImage& i) {
    p.drawImage(QPointF((kWindow.width() - i.width()) / 2.0, (kWindow.height() - i.height()) / 2.0), i);
}

void splash(QPainter& p, const Images& img) {
    p.drawImage(0, 0, img(QStringLiteral("Launcher_Splash_BG")));
    centred(p, img(QStringLiteral("Logo")));
    const QFont version = kit::font(14, 600, 0.25);
    text(p, {8, 3}, QStringLiteral("ZenthraLauncher 1.0.3_dev "), version, kit::colors::brandLight);
    text(p, {8, 3 + QFontMetricsF(version).height()}, QStringLiteral("Zenthra not installed "), version,
         kit::colors::brandLight);
    frame(p, img);
}

void loading(QPainter& p, const Images& img) {
    p.drawImage(0, 0, img(QStringLiteral("Launcher_Loading_BG")));
    centred(p, img(QStringLiteral("Logo")));
    const QImage caption = img(QStringLiteral("Launcher_Loading_Text"));
    p.drawImage(QPointF((kWindow.width() - caption.width()) / 2.0, kWindow.height() - caption.height()),
                caption);
    frame(p, img);
}

void dim(QPainter& p) {
    // 140 of 255 is about 55 % black, so pure white beneath drops to about 115.
    p.fillRect(QRect(QPoint(0, 0), kWindow), QColor(0, 0, 0, 140));
}

void dialog(QPainter& p, const Images& img) {
    home(p, img);
    dim(p);
    const QImage bg = img(QStringLiteral("Popup_BG"));
    const QPointF at((kWindow.width() - bg.width()) / 2.0, (kWindow.height() - bg.height()) / 2.0);
    p.drawImage(at, bg);
    text(p, at + QPointF(80, 80), QStringLiteral("런처를 종료하시겠습니까?"), kit::font(20, 700, 0.15),
         Qt::white);
    const QFont desc = kit::font(16, 400, 0.15);
    text(p, at + QPointF(80, 130), QStringLiteral("진행 중인 다운로드나 설치가 있다면 중단됩니다."), desc,
         QColor(255, 255, 255, 153));
    text(p, at + QPointF(80, 130 + QFontMetricsF(desc).height()),
         QStringLiteral("그래도 종료하려면 확인을 눌러 주세요."), desc, QColor(255, 255, 255, 153));
    const QImage ok = img(QStringLiteral("Btn_OK"));
    const QImage cancel = img(QStringLiteral("Btn_Cancel"));
    // Corner shared by both buttons, 50 in from the popup's right and bottom edges. Cancel ends
    // here and OK ends where Cancel begins, with no gap.
    const QPointF bottomRight = at + QPointF(bg.width() - 50, bg.height() - 50);
    p.drawImage(bottomRight - QPointF(cancel.width(), cancel.height()), cancel);
    p.drawImage(bottomRight - QPointF(cancel.width() + ok.width(), ok.height()), ok);
}

void update(QPainter& p, const Images& img) {
    home(p, img);
    dim(p);
    const QSizeF size(600, 192);
    const QPointF at((kWindow.width() - size.width()) / 2.0, (kWindow.height() - size.height()) / 2.0);
    // Stretched to 600x192 whatever the file's own size, because the offsets below assume that
    // box.
    p.drawImage(QRectF(at, size), img(QStringLiteral("Update_Popup_BG")));
    const QImage icon = img(QStringLiteral("Launcher_Update_Icon"));
    // Centres the icon in a 100-wide slot that starts 20 in and ends where the text column begins;
    // an 80-wide icon lands at 30.
    p.drawImage(at + QPointF(20 + (100 - icon.width()) / 2.0, 0), icon);
    const QPointF column = at + QPointF(120, 0);
    const QFont percent = kit::font(34, 700, 0.25);
    const QFont desc = kit::font(16, 700, 0.15);
    const qreal rowTop = column.y() + 30;
    const qreal rowHeight = QFontMetricsF(percent).height();
    text(p, {column.x() + 18, rowTop}, QStringLiteral("72%"), percent, Qt::white);
    const QImage divider = img(QStringLiteral("Vertical_Divider"));
    // Offset from the column, not from the width of the percentage, so other digits would not move
    // the divider or the description.
    p.drawImage(QPointF(column.x() + 18 + 105, rowTop + (rowHeight - divider.height()) / 2.0), divider);
    text(p,
         {column.x() + 18 + 105 + divider.width() + 10,
          rowTop + (rowHeight - QFontMetricsF(desc).height()) / 2.0},
         QStringLiteral("런처 업데이트 파일을 내려받는 중입니다"), desc, QColor::fromRgba(0xCCFFFFFF));
    const QImage track = img(QStringLiteral("Launcher_Download_Progress_BG"));
    const QImage fill = img(QStringLiteral("Launcher_Download_Progress"));
    const qreal barTop = rowTop + rowHeight + 8;
    p.drawImage(QPointF(column.x() + 15, barTop), track);
    // The 0.72 has to match the "72%" label above.
    p.drawImage(QPointF(column.x() + 15, barTop),
                fill.copy(0, 0, qRound(fill.width() * 0.72), fill.height()));
    const QImage ok = img(QStringLiteral("Btn_OK"));
    p.drawImage(QPointF(column.x() + 460 - 5 - ok.width(), barTop + track.height() + 15), ok);
}

} // namespace

// Returns true only if every preview was saved. outDir must already exist, as saving does not
// create directories.
bool writePreviews(const QString& imagesDir, const QString& outDir) {
    const Images img{imagesDir};
    bool ok = true;
    const std::pair<const char*, void (*)(QPainter&, const Images&)> screens[] = {
        {"preview_splash.png", splash},
        {"preview_loading.png", loading},
        {"preview_home.png", home},
        {"preview_dialog.png", dialog},
        {"preview_update.png", update}};
    for (const auto& [file, draw] : screens) {
        QImage out(kWindow, QImage::Format_ARGB32_Premultiplied);
        // A new QImage holds uninitialised pixels, which would show wherever a picture is missing
        // or transparent.
        out.fill(Qt::black);
        QPainter p(&out);
        p.setRenderHints(QPainter::Antialiasing | QPainter::TextAntialiasing |
                         QPainter::SmoothPixmapTransform);
        draw(p, img);
        // Finishes painting before the image is read for saving.
        p.end();
        // save() stands left of && so that it still runs after an earlier failure.
        ok = out.save(QDir(outDir).filePath(QString::fromLatin1(file))) && ok;
    }
    return ok;
}

/*
 * Paints the launcher's artwork in code and lists it in one table, where each entry joins a name
 * and a logical size to a function that paints on a Canvas. The painters work from back to front:
 * usually a blurred glow first, then the sharp shape over it, then clipped highlights. Most
 * coordinates are fixed numbers that fit the size in the table, so a size and its painter have to
 * change together. Pen, brush and clip stay set on the shared QPainter between steps, which makes
 * the order of statements matter. Scattered details come from fixed seeds.
 */
#include "pictures.h"

#include <QFontMetricsF>
#include <QLinearGradient>
#include <QPolygonF>
#include <QRadialGradient>

#include <cmath>
#include <numbers>

using namespace kit;

namespace {

constexpr qreal kPi = std::numbers::pi;

// ---------------------------------------------------------------------------------------------
// Backdrops (1280 x 720): one night sky with a planet rim, lit where each screen puts its subject.

enum class Scene { Home, Splash, Loading };

// Lays out pointy-topped hexagons of corner radius r. Columns are sqrt(3) * r apart and rows 1.5 *
// r, with odd rows moved by half a column so that the cells interlock; r = 34 gives columns of
// about 58.9 and rows of 51. The loops start and end outside the area so that no gap shows along
// its borders.
void hexGrid(QPainter& p, const QRectF& area, qreal r) {
    const qreal w = std::sqrt(3.0) * r;
    QPainterPath grid;
    int row = 0;
    for (qreal y = area.top() - r; y < area.bottom() + r; y += 1.5 * r, ++row) {
        const qreal shift = (row % 2) ? w / 2.0 : 0.0;
        for (qreal x = area.left() - w + shift; x < area.right() + w; x += w) {
            QPolygonF hex;
            for (int i = 0; i < 6; ++i) {
                const qreal a = kPi / 3.0 * i + kPi / 6.0;
                hex << QPointF(x + r * std::cos(a), y + r * std::sin(a));
            }
            // addPolygon() leaves its subpath open, so the first corner is repeated to draw the
            // sixth side.
            hex << hex.first();
            grid.addPolygon(hex);
        }
    }
    p.drawPath(grid);
}

// Scatters `count` stars of radius 0.4 to 1.5. Each star takes six numbers from the sequence
// whichever way its tests go, so a star's look never changes the place of those after it; adding a
// draw would rearrange the whole sky.
void stars(QPainter& p, const QRectF& area, int count, std::uint32_t seed) {
    Random rnd(seed);
    p.setPen(Qt::NoPen);
    for (int i = 0; i < count; ++i) {
        const QPointF at(rnd.range(area.left(), area.right()), rnd.range(area.top(), area.bottom()));
        const qreal size = rnd.range(0.4, 1.5);
        const qreal alpha = rnd.range(0.15, 0.75);
        const QColor tint = rnd.next() < 0.6 ? QColor(Qt::white) : colors::cyan;
        // About one star in twelve gets a halo seven times its radius. It goes down first so that
        // the star's core stays crisp on top, and radialGlow() restores the painter, so the
        // missing pen still holds for the core.
        if (rnd.next() < 0.08)
            radialGlow(p, at, size * 7.0, withAlpha(colors::brandLight, alpha * 0.55));
        p.setBrush(withAlpha(tint, alpha));
        p.drawEllipse(at, size, size);
    }
}

// Stacks the scene from far to near: sky, coloured glows, light rays, lattice, stars, planet, then
// the rings for Loading. The darkening gradients come last because they have to dim everything
// beneath them. `focus` is the point that the glows, the rays and the lattice mask are built
// around: right of centre for Home, on the middle axis for the other two.
void backdrop(const Canvas& c, Scene scene) {
    QPainter& p = c.p;
    const qreal w = c.size.width();
    const qreal h = c.size.height();
    const bool home = scene == Scene::Home;
    const QPointF focus = home ? QPointF(1005, 330) : QPointF(w / 2.0, 340);

    QLinearGradient sky(0, 0, 0, h);
    sky.setColorAt(0.0, QColor(0x07, 0x0F, 0x22));
    sky.setColorAt(0.55, QColor(0x0A, 0x17, 0x34));
    sky.setColorAt(1.0, QColor(0x04, 0x08, 0x12));
    p.fillRect(c.rect(), sky);

    // The last argument squashes the circle vertically: on Home the glow reaches 640 to each side
    // but only about 499 up and down.
    radialGlow(p, focus, home ? 640 : 600, withAlpha(colors::brand, 0.42), 0.78);
    radialGlow(p, focus + QPointF(home ? 60 : 0, home ? -170 : 10), 260, withAlpha(colors::cyan, 0.16));
    radialGlow(p, home ? QPointF(240, 470) : QPointF(170, 620), 460,
               withAlpha(QColor(0x3A, 0x2D, 0xB8), 0.16), 0.7);

    // Light falling from above the subject.
    glow(
        c,
        [&](QPainter& lp) {
            // The rays start 120 above the top edge, so they have already spread when they enter
            // the picture. On Home the source stands 120 to the right of the focus and the 0.12
            // added to the angle tilts the fan back to the left, towards the subject.
            const QPointF source(focus.x() + (home ? 120 : 0), -120);
            Random rnd(home ? 7u : 11u);
            for (int i = 0; i < 7; ++i) {
                // Angles are in radians and y grows downwards, so pi / 2 points straight down and
                // the random part swings a ray up to about 31 degrees to either side.
                const qreal angle = (rnd.range(-0.55, 0.55) + (home ? 0.12 : 0.0)) + kPi / 2.0;
                const qreal spread = rnd.range(0.012, 0.04);
                const qreal len = rnd.range(620, 900);
                QPolygonF ray;
                // Each ray is a thin triangle from the source; `spread` is half its opening angle.
                // The gradient below runs along its middle and reaches zero alpha at its full
                // length, which hides the far edge.
                ray << source << source + QPointF(std::cos(angle - spread), std::sin(angle - spread)) * len
                    << source + QPointF(std::cos(angle + spread), std::sin(angle + spread)) * len;
                QLinearGradient g(source, source + QPointF(std::cos(angle), std::sin(angle)) * len);
                g.setColorAt(0.0, withAlpha(colors::cyan, rnd.range(0.10, 0.2)));
                g.setColorAt(1.0, withAlpha(colors::cyan, 0.0));
                lp.setPen(Qt::NoPen);
                lp.setBrush(g);
                lp.drawPolygon(ray);
            }
        },
        6, 0.9, QPainter::CompositionMode_Plus);

    // Faint hexagon lattice, strongest around the subject.
    {
        // The lattice is painted in a layer of its own because the mask below has to fade these
        // lines without touching the sky already on the canvas.
        QImage lattice = paintLayer(c, [&](QPainter& lp) {
            lp.setPen(QPen(withAlpha(colors::cyan, 0.5), 0.8));
            lp.setBrush(Qt::NoBrush);
            hexGrid(lp, c.rect(), 34);
        });
        QImage mask =
            paintLayer(c, [&](QPainter& lp) { radialGlow(lp, focus, 520, QColor(255, 255, 255), 0.8); });
        QPainter mp(&lattice);
        // DestinationIn multiplies the lattice by the mask's alpha and ignores the mask's colour.
        // Both layers have the canvas's pixel size, so they are laid on each other at (0, 0)
        // without any scaling.
        mp.setCompositionMode(QPainter::CompositionMode_DestinationIn);
        mp.drawImage(0, 0, mask);
        // Painting on the lattice has to be finished before the image is itself drawn onto the
        // canvas.
        mp.end();
        // Line alpha, mask and layer opacity multiply: 0.5 * 1.0 * 0.22 gives 0.11 at the focus,
        // and about 0.05 where the mask has dropped to 0.45, 182 to the side.
        drawLayer(c, lattice, 0.22);
    }

    // A different seed for each scene gives each its own sky, and the same one on every run.
    stars(p, c.rect(), home ? 170 : 150, home ? 3u : (scene == Scene::Splash ? 5u : 9u));

    // The rim of a planet below the horizon, the screen's floor.
    const QPointF planet(home ? 1000 : w / 2.0, home ? 1900 : 1930);
    const qreal radius = home ? 1330 : 1330;
    {
        // Only the cap of a huge ellipse is visible. Its top lies at 1900 - 1330 = 570 on Home and
        // at 600 elsewhere, and the half width of 1795.5 makes the horizon a shallow curve across
        // the picture.
        QPainterPath disc;
        disc.addEllipse(planet, radius * 1.35, radius);
        // Centred on the crest, so the ground is lightest at the horizon. On Home just 150 of the
        // gradient's 1197 radius fits above the bottom edge at the crest, so there the colour
        // stays between the first two stops.
        QRadialGradient body(planet + QPointF(0, -radius), radius * 0.9);
        body.setColorAt(0.0, QColor(0x12, 0x2A, 0x5E));
        body.setColorAt(0.35, QColor(0x08, 0x12, 0x2A));
        body.setColorAt(1.0, QColor(0x03, 0x06, 0x0E));
        p.setPen(Qt::NoPen);
        p.setBrush(body);
        p.drawPath(disc);

        // Runs 900 to each side of the crest and is used as the brush of the pen, so the outline
        // is brightest at the top of the planet and fades out along the horizon.
        QLinearGradient rim(planet.x() - 900, 0, planet.x() + 900, 0);
        rim.setColorAt(0.0, withAlpha(colors::brandLight, 0.0));
        rim.setColorAt(0.5, withAlpha(colors::cyan, 1.0));
        rim.setColorAt(1.0, withAlpha(colors::brandLight, 0.0));
        glow(
            c,
            [&](QPainter& lp) {
                lp.setPen(QPen(QBrush(rim), 6));
                lp.setBrush(Qt::NoBrush);
                lp.drawPath(disc);
            },
            18, 0.85, QPainter::CompositionMode_Plus);
        p.setPen(QPen(QBrush(rim), 1.4));
        p.setBrush(Qt::NoBrush);
        p.drawPath(disc);
    }

    if (scene == Scene::Loading) {
        // Slow orbit rings around the logo; the screen itself stands still.
        const QPointF centre(w / 2.0, h / 2.0);
        p.setBrush(Qt::NoBrush);
        for (int i = 0; i < 3; ++i) {
            // The rings have radii of 205, 247 and 289 and get fainter outwards; the largest still
            // keeps 71 clear of the top and bottom edges.
            const qreal r = 205 + 42 * i;
            p.setPen(QPen(withAlpha(colors::cyan, 0.10 - 0.025 * i), 1.0));
            p.drawEllipse(centre, r, r);
            QPen arc(withAlpha(colors::brandLight, 0.55 - 0.15 * i), 2.0);
            arc.setCapStyle(Qt::RoundCap);
            p.setPen(arc);
            // drawArc() counts in sixteenths of a degree, anticlockwise from three o'clock. The
            // long arcs start at 40, 150 and 260 degrees and span 70, 55 and 40; the shorter
            // partner of each begins half a turn later.
            const int start = (40 + 110 * i) * 16;
            p.drawArc(QRectF(centre.x() - r, centre.y() - r, 2 * r, 2 * r), start, (70 - 15 * i) * 16);
            p.drawArc(QRectF(centre.x() - r, centre.y() - r, 2 * r, 2 * r), start + 180 * 16,
                      (30 - 5 * i) * 16);
        }
    }

    // Keep the corners, the title-bar row and the bottom edge dark: text and window
    // buttons sit there.
    QRadialGradient vignette(QPointF(w / 2.0, h / 2.0), 820);
    // Clear up to half the radius, which is 410 from the centre. A corner is about 734 away, or
    // 0.9 of the radius, and is darkened by roughly 0.47.
    vignette.setColorAt(0.5, withAlpha(Qt::black, 0.0));
    vignette.setColorAt(1.0, withAlpha(Qt::black, 0.6));
    p.fillRect(c.rect(), vignette);
    // Both bands reach zero alpha at their inner edge, so no line shows where the filled
    // rectangles stop.
    QLinearGradient top(0, 0, 0, 120);
    top.setColorAt(0.0, withAlpha(Qt::black, 0.5));
    top.setColorAt(1.0, withAlpha(Qt::black, 0.0));
    p.fillRect(QRectF(0, 0, w, 120), top);
    QLinearGradient bottom(0, h - 110, 0, h);
    bottom.setColorAt(0.0, withAlpha(Qt::black, 0.0));
    bottom.setColorAt(1.0, withAlpha(Qt::black, 0.45));
    p.fillRect(QRectF(0, h - 110, w, 110), bottom);
}

// ---------------------------------------------------------------------------------------------
// Brand marks

QPainterPath hexagon(QPointF centre, qreal r) {
    // Starting at -90 degrees puts the first corner straight above the centre, and the others
    // follow in steps of 60 degrees.
    QPolygonF poly;
    for (int i = 0; i < 6; ++i) {
        const qreal a = kPi / 3.0 * i - kPi / 2.0;
        poly << centre + QPointF(r * std::cos(a), r * std::sin(a));
    }
    QPainterPath path;
    path.addPolygon(poly);
    // Closing the outline gives the last side a real join at the top corner when the path is
    // stroked; addPolygon() alone would leave that side out.
    path.closeSubpath();
    return path;
}

// The "Z" of the emblem, drawn in a box of half-size `s` around `centre`.
QPainterPath zMark(QPointF centre, qreal s) {
    const qreal t = s * 0.36; // bar thickness
    QPolygonF z;
    // The last five points are the first five negated, which keeps the letter symmetric under a
    // half turn, so points have to be edited in pairs. The factor 1.25 sets the horizontal width
    // of the diagonal: for s = 16 the bars are 5.76 thick and the diagonal measures 7.2 across.
    z << QPointF(-s, -s) << QPointF(s, -s) << QPointF(s, -s + t) << QPointF(-s + 1.25 * t, s - t)
      << QPointF(s, s - t) << QPointF(s, s) << QPointF(-s, s) << QPointF(-s, s - t)
      << QPointF(s - 1.25 * t, -s + t) << QPointF(-s, -s + t);
    QPainterPath path;
    path.addPolygon(z.translated(centre));
    path.closeSubpath();
    return path;
}

// Every length is a fraction of r, so the mark can be redrawn at another size without retuning.
// Both glows lie beneath the shape they belong to, and the second one is additive so that it
// brightens the blue plate around the letter.
void emblem(const Canvas& c, QPointF centre, qreal r) {
    QPainter& p = c.p;
    const QPainterPath hex = hexagon(centre, r);
    glow(
        c,
        [&](QPainter& lp) {
            lp.setPen(Qt::NoPen);
            lp.setBrush(colors::brand);
            lp.drawPath(hex);
        },
        r * 0.3, 0.9);

    // The gradient's centre is raised by 0.4 * r to suggest light from above. The top corner is
    // 0.6 * r away from it and the bottom corner 1.4 * r, beyond the gradient's radius, so the
    // lower tip takes the darkest colour.
    QRadialGradient fill(centre + QPointF(0, -r * 0.4), r * 1.3);
    fill.setColorAt(0.0, QColor(0x2A, 0x5C, 0xD8));
    fill.setColorAt(0.6, QColor(0x10, 0x27, 0x63));
    fill.setColorAt(1.0, QColor(0x08, 0x14, 0x36));
    QLinearGradient edge(centre.x(), centre.y() - r, centre.x(), centre.y() + r);
    edge.setColorAt(0.0, colors::cyan);
    edge.setColorAt(1.0, colors::brand);
    p.setPen(QPen(QBrush(edge), r * 0.07));
    p.setBrush(fill);
    p.drawPath(hex);
    p.setPen(QPen(withAlpha(Qt::white, 0.18), r * 0.025));
    p.setBrush(Qt::NoBrush);
    p.drawPath(hexagon(centre, r * 0.8));

    const QPainterPath z = zMark(centre, r * 0.42);
    glow(
        c,
        [&](QPainter& lp) {
            lp.setPen(Qt::NoPen);
            lp.setBrush(colors::cyan);
            lp.drawPath(z);
        },
        r * 0.15, 0.8, QPainter::CompositionMode_Plus);
    QLinearGradient zFill(centre.x(), centre.y() - r * 0.42, centre.x(), centre.y() + r * 0.42);
    zFill.setColorAt(0.0, Qt::white);
    zFill.setColorAt(1.0, QColor(0xC4, 0xE2, 0xFF));
    p.setPen(Qt::NoPen);
    p.setBrush(zFill);
    p.drawPath(z);
}

// Places the emblem, the wordmark and the tagline on one vertical axis. Only the horizontal centre
// follows the canvas; the heights are fixed for the 200-high picture.
void logo(const Canvas& c) {
    QPainter& p = c.p;
    const qreal cx = c.size.width() / 2.0;
    emblem(c, QPointF(cx, 52), 37);

    const QPainterPath word = centredTextPath(QStringLiteral("ZENTHRA"), font(54, 700, 9), cx, 150);
    glow(
        c,
        [&](QPainter& lp) {
            // Stroking as well as filling thickens the letters by 1.5 on each side before the
            // blur, so the glow stays strong outside the sharp word drawn on top.
            lp.setPen(QPen(colors::brand, 3));
            lp.setBrush(colors::brand);
            lp.drawPath(word);
        },
        12, 0.95);
    QLinearGradient wordFill(0, 110, 0, 150);
    wordFill.setColorAt(0.0, Qt::white);
    wordFill.setColorAt(0.55, QColor(0xEA, 0xF3, 0xFF));
    wordFill.setColorAt(1.0, QColor(0xA6, 0xCB, 0xFF));
    p.setPen(Qt::NoPen);
    p.setBrush(wordFill);
    p.drawPath(word);

    const QFont tagFont = font(13, 600, 6);
    const QPainterPath tag = centredTextPath(QStringLiteral("GAME LAUNCHER"), tagFont, cx, 181);
    // Lighter than the brand blue: on the splash the tagline sits on the brightest glow.
    const QColor tagColor(0x8C, 0xC6, 0xFF);
    p.setBrush(tagColor);
    p.drawPath(tag);
    // Measured on the finished outline, so the two side lines keep their gap of 14 if the text or
    // its font changes.
    const qreal half = tag.boundingRect().width() / 2.0;
    for (int side : {-1, 1}) {
        // `side` mirrors the line around the axis. Each one starts next to the text and runs 50
        // outwards, and its gradient follows the same two points, so the fade always points away
        // from the text.
        const QPointF from(cx + side * (half + 14), 176.5);
        const QPointF to(cx + side * (half + 64), 176.5);
        QLinearGradient line(from, to);
        line.setColorAt(0.0, tagColor);
        line.setColorAt(1.0, withAlpha(tagColor, 0.0));
        p.setPen(QPen(QBrush(line), 1.2));
        p.drawLine(from, to);
    }
}

void loadingText(const Canvas& c) {
    QPainter& p = c.p;
    const qreal cx = c.size.width() / 2.0;
    const QPainterPath line =
        centredTextPath(QStringLiteral("런처를 준비하고 있습니다"), font(18, 500, 0.5), cx, 44);
    // This picture paints no background of its own, so a blurred black copy goes under the text
    // and carries the contrast that the near-white letters need over bright art.
    glow(
        c,
        [&](QPainter& lp) {
            lp.setPen(Qt::NoPen);
            lp.setBrush(Qt::black);
            lp.drawPath(line);
        },
        6, 0.8);
    p.setPen(Qt::NoPen);
    p.setBrush(withAlpha(Qt::white, 0.94));
    p.drawPath(line);

    // Fades to nothing at both ends, 110 from the axis. The glow and the hairline share this
    // gradient and the same end points, so they fade together.
    QLinearGradient rule(cx - 110, 0, cx + 110, 0);
    rule.setColorAt(0.0, withAlpha(colors::brandLight, 0.0));
    rule.setColorAt(0.5, colors::cyan);
    rule.setColorAt(1.0, withAlpha(colors::brandLight, 0.0));
    glow(
        c,
        [&](QPainter& lp) {
            lp.setPen(QPen(QBrush(rule), 3));
            lp.drawLine(QPointF(cx - 110, 60), QPointF(cx + 110, 60));
        },
        5, 0.9, QPainter::CompositionMode_Plus);
    p.setPen(QPen(QBrush(rule), 1));
    p.drawLine(QPointF(cx - 110, 60), QPointF(cx + 110, 60));

    // The hairline left its gradient pen on the painter; without this reset the small text would
    // be outlined with it.
    p.setPen(Qt::NoPen);
    p.setBrush(colors::brandLight);
    p.drawPath(centredTextPath(QStringLiteral("PLEASE WAIT"), font(11, 600, 5), cx, 80));
}

// ---------------------------------------------------------------------------------------------
// Home screen character: a cloaked guardian resting on a sword, back-lit in the brand blue.

QPainterPath guardianOutline(qreal cx) {
    // Left half from the hood's tip down to the hem; the right half mirrors it.
    auto mirror = [cx](QPointF pt) { return QPointF(2 * cx - pt.x(), pt.y()); };
    QPainterPath path;
    // Absolute heights and offsets from cx fit a figure 700 high. The hem is the widest part at
    // 228 to each side, so cx = 265 spans x 37 to 493 in the 520-wide picture.
    path.moveTo(cx, 96);
    path.cubicTo(QPointF(cx - 30, 112), QPointF(cx - 54, 138), QPointF(cx - 58, 176));
    path.cubicTo(QPointF(cx - 61, 204), QPointF(cx - 52, 226), QPointF(cx - 38, 240));
    path.cubicTo(QPointF(cx - 62, 246), QPointF(cx - 100, 250), QPointF(cx - 126, 266));
    path.cubicTo(QPointF(cx - 156, 282), QPointF(cx - 166, 312), QPointF(cx - 160, 338));
    path.cubicTo(QPointF(cx - 176, 420), QPointF(cx - 196, 560), QPointF(cx - 228, 700));
    path.lineTo(mirror(QPointF(cx - 228, 700)));
    // The right half visits the left half's points in reverse order, including the two control
    // points within each curve, which is what makes it an exact mirror image. A point changed on
    // the left has to be changed here too.
    path.cubicTo(mirror(QPointF(cx - 196, 560)), mirror(QPointF(cx - 176, 420)),
                 mirror(QPointF(cx - 160, 338)));
    path.cubicTo(mirror(QPointF(cx - 166, 312)), mirror(QPointF(cx - 156, 282)),
                 mirror(QPointF(cx - 126, 266)));
    path.cubicTo(mirror(QPointF(cx - 100, 250)), mirror(QPointF(cx - 62, 246)),
                 mirror(QPointF(cx - 38, 240)));
    path.cubicTo(mirror(QPointF(cx - 52, 226)), mirror(QPointF(cx - 61, 204)), mirror(QPointF(cx - 58, 176)));
    path.cubicTo(mirror(QPointF(cx - 54, 138)), mirror(QPointF(cx - 30, 112)), QPointF(cx, 96));
    path.closeSubpath();
    return path;
}

// Builds the figure from back to front: halo, cloak, hood, sword, hands and embers. The final fade
// acts on everything painted so far, so it has to stay the last step.
void character(const Canvas& c) {
    QPainter& p = c.p;
    const qreal cx = 265;

    radialGlow(p, QPointF(cx, 300), 250, withAlpha(colors::brand, 0.5), 1.0);
    radialGlow(p, QPointF(cx, 190), 120, withAlpha(colors::cyan, 0.25));

    // Halo of runes behind the head.
    const QPointF haloCentre(cx, 215);
    glow(
        c,
        [&](QPainter& lp) {
            lp.setPen(QPen(colors::cyan, 3));
            lp.setBrush(Qt::NoBrush);
            lp.drawEllipse(haloCentre, 178, 178);
        },
        10, 0.7, QPainter::CompositionMode_Plus);
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(withAlpha(colors::cyan, 0.85), 1.4));
    p.drawEllipse(haloCentre, 178, 178);
    p.setPen(QPen(withAlpha(colors::brandLight, 0.45), 1.0));
    p.drawEllipse(haloCentre, 160, 160);
    // Thirty-six ticks, one every 10 degrees. Every third starts on the inner ring at 160 and is
    // brighter, the others start at 166, and all stop at 172, just short of the outer ring at 178.
    for (int i = 0; i < 36; ++i) {
        const qreal a = 2 * kPi * i / 36.0;
        const qreal inner = (i % 3 == 0) ? 160 : 166;
        p.setPen(QPen(withAlpha(colors::cyan, (i % 3 == 0) ? 0.7 : 0.35), 1.2));
        p.drawLine(haloCentre + QPointF(std::cos(a), std::sin(a)) * inner,
                   haloCentre + QPointF(std::cos(a), std::sin(a)) * 172);
    }

    const QPainterPath body = guardianOutline(cx);
    // The wide stroke is blurred first and the opaque cloth then covers its inner half, so light
    // is left only outside the silhouette.
    glow(
        c,
        [&](QPainter& lp) {
            lp.setPen(QPen(colors::brandLight, 8));
            lp.setBrush(Qt::NoBrush);
            lp.drawPath(body);
        },
        14, 0.9, QPainter::CompositionMode_Plus);

    QLinearGradient cloth(0, 96, 0, 700);
    cloth.setColorAt(0.0, QColor(0x1A, 0x26, 0x44));
    cloth.setColorAt(0.35, QColor(0x0E, 0x16, 0x2C));
    cloth.setColorAt(1.0, QColor(0x06, 0x0A, 0x16));
    p.setPen(Qt::NoPen);
    p.setBrush(cloth);
    p.drawPath(body);

    // The shading below is made of rectangles, ellipses and wide strokes that overrun the figure;
    // the clip confines them to the cloak until the matching restore().
    p.save();
    p.setClipPath(body);
    // Volume: the cloak turns away into shadow at its sides and catches the blade's light.
    QLinearGradient turn(cx - 230, 0, cx + 230, 0);
    turn.setColorAt(0.0, withAlpha(Qt::black, 0.55));
    turn.setColorAt(0.3, withAlpha(Qt::black, 0.0));
    turn.setColorAt(0.7, withAlpha(Qt::black, 0.0));
    turn.setColorAt(1.0, withAlpha(Qt::black, 0.45));
    p.fillRect(QRectF(cx - 230, 90, 460, 620), turn);
    radialGlow(p, QPointF(cx, 470), 190, withAlpha(colors::brandLight, 0.3), 1.6);
    radialGlow(p, QPointF(cx, 300), 90, withAlpha(colors::cyan, 0.22));
    // Rim light from behind, brighter on the right where the sky glows.
    QLinearGradient rimTint(cx - 200, 0, cx + 200, 0);
    rimTint.setColorAt(0.0, withAlpha(colors::cyan, 0.75));
    rimTint.setColorAt(0.5, withAlpha(colors::brandLight, 0.35));
    rimTint.setColorAt(1.0, withAlpha(Qt::white, 0.95));
    // The stroke is centred on the outline and the clip removes its outer half, so 2.5 of the 5
    // remain as a light edge on the inside.
    p.setPen(QPen(QBrush(rimTint), 5));
    p.setBrush(Qt::NoBrush);
    p.drawPath(body);
    // Folds of the cloak and the plate over the chest.
    p.setPen(QPen(withAlpha(colors::brandLight, 0.22), 1.6));
    for (int side : {-1, 1}) {
        for (int k = 0; k < 3; ++k) {
            QPainterPath fold;
            // The folds start 98, 116 and 134 from the middle and end at the hem at 130, 164 and
            // 198, so they fan out with the cloak and stay within its half width of 228.
            fold.moveTo(cx + side * (98 + 18 * k), 300 + 12 * k);
            fold.cubicTo(QPointF(cx + side * (112 + 20 * k), 420), QPointF(cx + side * (118 + 26 * k), 560),
                         QPointF(cx + side * (130 + 34 * k), 700));
            p.drawPath(fold);
        }
        QPainterPath pauldron;
        pauldron.moveTo(cx + side * 46, 252);
        pauldron.cubicTo(QPointF(cx + side * 100, 254), QPointF(cx + side * 150, 276),
                         QPointF(cx + side * 158, 332));
        p.setPen(QPen(withAlpha(colors::cyan, 0.45), 2));
        p.drawPath(pauldron);
        // The shoulder line changed the pen; this puts the fold pen back for the second side, so
        // both sides match.
        p.setPen(QPen(withAlpha(colors::brandLight, 0.22), 1.6));
    }
    QPainterPath plate;
    plate.moveTo(cx - 62, 262);
    plate.lineTo(cx, 318);
    plate.lineTo(cx + 62, 262);
    p.setPen(QPen(withAlpha(colors::cyan, 0.4), 1.6));
    p.drawPath(plate);
    // Ends the clip before the hood and the sword. It also brings back the cloth brush and the
    // empty pen, which is why each later shape sets its own.
    p.restore();

    // The face is lost in the hood's shadow; only the visor burns.
    QPainterPath hoodOpening;
    hoodOpening.moveTo(cx, 126);
    hoodOpening.cubicTo(QPointF(cx - 30, 138), QPointF(cx - 40, 176), QPointF(cx - 34, 208));
    hoodOpening.cubicTo(QPointF(cx - 26, 230), QPointF(cx + 26, 230), QPointF(cx + 34, 208));
    hoodOpening.cubicTo(QPointF(cx + 40, 176), QPointF(cx + 30, 138), QPointF(cx, 126));
    // Darkest in the middle and a little lighter towards the edge, so the opening looks deep
    // rather than flat.
    QRadialGradient shade(QPointF(cx, 190), 48);
    shade.setColorAt(0.0, QColor(0x02, 0x04, 0x0A));
    shade.setColorAt(1.0, QColor(0x0C, 0x14, 0x28));
    p.setPen(QPen(withAlpha(colors::brandLight, 0.35), 1.2));
    p.setBrush(shade);
    p.drawPath(hoodOpening);
    QPainterPath visor;
    visor.moveTo(cx - 22, 182);
    visor.lineTo(cx - 4, 186);
    visor.lineTo(cx + 4, 186);
    visor.lineTo(cx + 22, 182);
    glow(
        c,
        [&](QPainter& lp) {
            // No brush is set here because the layer's painter is new and starts without one, so
            // the open visor line is stroked and not filled.
            lp.setPen(QPen(colors::cyan, 6, Qt::SolidLine, Qt::RoundCap));
            lp.drawPath(visor);
        },
        8, 1.0, QPainter::CompositionMode_Plus);
    p.setPen(QPen(Qt::white, 2.2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    // The hood's gradient is still the active brush, and drawPath() would fill the open visor line
    // as if it were closed.
    p.setBrush(Qt::NoBrush);
    p.drawPath(visor);

    // The sword, point down, hands folded on its pommel.
    QPainterPath blade;
    // The blade narrows from 20 to 16 and ends in a point at y 712, below the picture's bottom
    // edge at 700, so the very tip is cut off.
    blade.moveTo(cx - 10, 342);
    blade.lineTo(cx + 10, 342);
    blade.lineTo(cx + 8, 690);
    blade.lineTo(cx, 712);
    blade.lineTo(cx - 8, 690);
    blade.closeSubpath();
    glow(
        c,
        [&](QPainter& lp) {
            lp.setPen(Qt::NoPen);
            lp.setBrush(colors::brandLight);
            lp.drawPath(blade);
        },
        16, 1.0, QPainter::CompositionMode_Plus);
    // The two light stops sit close together, leaving a bright band about 2 wide down the middle
    // of the 20-wide blade that reads as its ridge.
    QLinearGradient steel(cx - 10, 0, cx + 10, 0);
    steel.setColorAt(0.0, QColor(0x4C, 0x8C, 0xF0));
    steel.setColorAt(0.45, Qt::white);
    steel.setColorAt(0.55, QColor(0xD8, 0xEC, 0xFF));
    steel.setColorAt(1.0, QColor(0x2A, 0x62, 0xD8));
    p.setPen(Qt::NoPen);
    p.setBrush(steel);
    p.drawPath(blade);

    QLinearGradient metal(0, 326, 0, 346);
    metal.setColorAt(0.0, QColor(0x9F, 0xC6, 0xFF));
    metal.setColorAt(1.0, QColor(0x24, 0x3E, 0x7A));
    QPainterPath guard;
    // The lower edge of the guard meets the top of the blade at y 342 and hides the joint. It is
    // drawn after the blade, and the grip and hands follow, so each part overlaps the one beneath.
    guard.moveTo(cx - 58, 334);
    guard.quadTo(QPointF(cx - 30, 326), QPointF(cx, 328));
    guard.quadTo(QPointF(cx + 30, 326), QPointF(cx + 58, 334));
    guard.lineTo(cx + 54, 342);
    guard.lineTo(cx - 54, 342);
    guard.closeSubpath();
    p.setPen(QPen(withAlpha(colors::cyan, 0.8), 1));
    p.setBrush(metal);
    p.drawPath(guard);
    p.setBrush(QColor(0x18, 0x24, 0x44));
    p.drawRoundedRect(QRectF(cx - 7, 290, 14, 38), 3, 3);
    // Gauntlets over the grip.
    for (int side : {-1, 1}) {
        QPainterPath hand;
        // A rectangle is placed by its left edge, so the mirrored hands need offsets of -24 and 2:
        // they cover -24 to -2 and 2 to 24, with a gap of 4 on the axis.
        hand.addRoundedRect(QRectF(cx + (side < 0 ? -24 : 2), 296, 22, 26), 7, 7);
        p.setPen(QPen(withAlpha(colors::cyan, 0.7), 1.2));
        p.setBrush(QColor(0x22, 0x33, 0x5C));
        p.drawPath(hand);
    }
    radialGlow(p, QPointF(cx, 284), 16, withAlpha(colors::cyan, 0.9));
    p.setPen(Qt::NoPen);
    p.setBrush(Qt::white);
    p.drawEllipse(QPointF(cx, 284), 4.5, 4.5);

    // Embers rising around the figure.
    Random rnd(17);
    // The empty pen set for the pommel still applies to these dots. Each ember takes its position,
    // size, glow alpha and core alpha from the one sequence, so another draw inside the loop would
    // move all later embers.
    for (int i = 0; i < 60; ++i) {
        const QPointF at(rnd.range(40, 490), rnd.range(120, 640));
        const qreal s = rnd.range(0.8, 2.2);
        // The halo reaches 4.5 times the ember's size and the core 0.6 times: for a size of 2 that
        // is a glow of radius 9 around a dot of radius 1.2.
        radialGlow(p, at, s * 4.5, withAlpha(colors::cyan, rnd.range(0.2, 0.6)));
        p.setBrush(withAlpha(Qt::white, rnd.range(0.4, 0.9)));
        p.drawEllipse(at, s * 0.6, s * 0.6);
    }

    // The lower part disappears behind the main button into the floor's haze.
    QImage fade = paintLayer(c, [&](QPainter& lp) {
        // Above y 430 the gradient stays at its first colour, fully opaque, so the upper body is
        // unchanged. From there alpha falls evenly to zero at the bottom: on the 700-high picture,
        // half is left at y 565.
        QLinearGradient g(0, 430, 0, c.size.height());
        g.setColorAt(0.0, Qt::white);
        g.setColorAt(1.0, withAlpha(Qt::white, 0.0));
        lp.fillRect(c.rect(), g);
    });
    // The mode keeps the existing colours and multiplies their alpha by the layer's. It covers the
    // whole canvas, so anything that is meant to stay solid has to be painted after it.
    drawLayer(c, fade, 1.0, QPainter::CompositionMode_DestinationIn);
}

// ---------------------------------------------------------------------------------------------
// Buttons

void mainButton(const Canvas& c) {
    QPainter& p = c.p;
    // The plate leaves 20 free at the sides and 22 above and below in the 420 x 140 picture, so
    // that the glow has room to fade.
    const QRectF body(20, 22, 380, 96);
    const QPainterPath plate = chamferedRect(body, 18);
    glow(
        c,
        [&](QPainter& lp) {
            lp.setPen(QPen(colors::brand, 6));
            lp.setBrush(colors::brand);
            lp.drawPath(plate);
        },
        16, 0.95);

    QLinearGradient fill(0, body.top(), 0, body.bottom());
    fill.setColorAt(0.0, Qt::white);
    fill.setColorAt(0.5, QColor(0xEA, 0xF2, 0xFF));
    fill.setColorAt(1.0, QColor(0xBC, 0xD5, 0xFF));
    QLinearGradient border(body.topLeft(), body.bottomRight());
    border.setColorAt(0.0, colors::cyan);
    border.setColorAt(1.0, colors::brand);
    p.setPen(QPen(QBrush(border), 2.5));
    p.setBrush(fill);
    p.drawPath(plate);

    p.save();
    // Gloss and keel are plain rectangles; without the clip their corners would stick out where
    // the plate is cut off.
    p.setClipPath(plate);
    // A glossy upper half and a blue keel give the plate depth.
    QLinearGradient gloss(0, body.top(), 0, body.center().y());
    // The highlight reaches zero alpha exactly at the middle of the plate, where its rectangle
    // ends, so no seam is visible.
    gloss.setColorAt(0.0, withAlpha(Qt::white, 0.9));
    gloss.setColorAt(1.0, withAlpha(Qt::white, 0.0));
    p.fillRect(QRectF(body.left(), body.top(), body.width(), body.height() / 2), gloss);
    QLinearGradient keel(body.left(), 0, body.right(), 0);
    keel.setColorAt(0.0, colors::brand);
    keel.setColorAt(0.5, colors::brandLight);
    keel.setColorAt(1.0, colors::brand);
    p.fillRect(QRectF(body.left(), body.bottom() - 6, body.width(), 6), keel);
    p.restore();

    p.setPen(QPen(withAlpha(colors::brand, 0.28), 1));
    p.setBrush(Qt::NoBrush);
    // The inner outline is inset by 6 but by 10 at the bottom, which leaves 4 between it and the
    // 6-high keel. The smaller cut of 13 suits the reduced rectangle.
    p.drawPath(chamferedRect(body.adjusted(6, 6, -6, -10), 13));

    // Chevrons outside the widest caption ("Zenthra 업데이트").
    for (int side : {-1, 1}) {
        // The pairs sit 174 from the middle, at x 36 and 384. The outermost tip on the right
        // reaches 384 + 7 + 2 = 393, still inside the plate's edge at 400.
        const qreal x = body.center().x() + side * 174;
        const qreal y = body.center().y() - 2;
        for (int k = 0; k < 2; ++k) {
            const qreal dx = side * k * 7;
            QPolygonF chevron;
            // Multiplying the offsets by `side` turns each chevron so that its tip points
            // outwards, and the outer one of each pair is the stronger.
            chevron << QPointF(x + dx - side * 4, y - 7) << QPointF(x + dx + side * 2, y)
                    << QPointF(x + dx - side * 4, y + 7);
            p.setPen(QPen(withAlpha(colors::brand, k == 0 ? 0.45 : 0.8), 2.2, Qt::SolidLine, Qt::RoundCap,
                          Qt::RoundJoin));
            p.drawPolyline(chevron);
        }
    }
}

enum class DialogButton { Primary, Secondary };

// Draws a small button with its caption and, if wanted, a download icon. Only the primary kind
// glows, but both keep the same margin of 5, so their plates have equal size and line up when
// placed side by side.
void dialogButton(const Canvas& c, DialogButton kind, const QString& caption, bool downloadIcon) {
    QPainter& p = c.p;
    const QRectF body = c.rect().adjusted(5, 5, -5, -5);
    const QPainterPath plate = chamferedRect(body, 9);
    const bool primary = kind == DialogButton::Primary;
    if (primary) {
        glow(
            c,
            [&](QPainter& lp) {
                lp.setPen(Qt::NoPen);
                lp.setBrush(colors::brand);
                lp.drawPath(plate);
            },
            5, 0.7);
    }
    QLinearGradient fill(0, body.top(), 0, body.bottom());
    if (primary) {
        fill.setColorAt(0.0, QColor(0x3C, 0x9C, 0xFF));
        fill.setColorAt(1.0, colors::brand);
    } else {
        fill.setColorAt(0.0, QColor(0x26, 0x33, 0x55));
        fill.setColorAt(1.0, QColor(0x18, 0x22, 0x3C));
    }
    p.setPen(QPen(primary ? withAlpha(colors::cyan, 0.9) : withAlpha(Qt::white, 0.2), 1));
    p.setBrush(fill);
    p.drawPath(plate);
    // The gloss is a plain rectangle over the upper half, so it is clipped to keep the cut corner
    // free.
    p.save();
    p.setClipPath(plate);
    QLinearGradient gloss(0, body.top(), 0, body.center().y());
    gloss.setColorAt(0.0, withAlpha(Qt::white, primary ? 0.3 : 0.08));
    gloss.setColorAt(1.0, withAlpha(Qt::white, 0.0));
    p.fillRect(QRectF(body.left(), body.top(), body.width(), body.height() / 2), gloss);
    p.restore();

    const QFont f = font(16, 700, 0.5);
    const QFontMetricsF fm(f);
    // Half the height of a capital below the centre puts the capitals in the vertical middle,
    // since y grows downwards; the extra 1.5 lowers the text slightly.
    const qreal baseline = body.center().y() + (fm.capHeight() / 2.0) + 1.5;
    const qreal iconWidth = downloadIcon ? 18 : 0;
    const qreal textWidth = fm.horizontalAdvance(caption) - f.letterSpacing();
    // Icon and text are centred as one group. Without an icon its width is 0 and the same formula
    // centres the text alone.
    const qreal left = body.center().x() - (textWidth + iconWidth) / 2.0;
    p.setPen(Qt::NoPen);
    p.setBrush(primary ? QColor(Qt::white) : withAlpha(Qt::white, 0.88));
    p.drawPath(textPath(caption, f, QPointF(left + iconWidth, baseline)));
    if (downloadIcon) {
        // The icon is 12 wide and centred 6 from the group's left edge, so it leaves 6 of its
        // 18-wide column as a gap before the text.
        const qreal x = left + 6;
        const qreal y = body.center().y();
        QPen pen(Qt::white, 1.8, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
        p.setPen(pen);
        p.setBrush(Qt::NoBrush);
        p.drawLine(QPointF(x, y - 7), QPointF(x, y + 3));
        p.drawPolyline(QPolygonF{QPointF(x - 4, y - 1), QPointF(x, y + 3), QPointF(x + 4, y - 1)});
        p.drawLine(QPointF(x - 6, y + 7), QPointF(x + 6, y + 7));
    }
}

enum class WindowGlyph { Minimize, Close, Refresh };

// Draws the glyph twice with the same geometry: first wide and black into the blurred halo, then
// thin and white on top. The shared lambda keeps the two in register, so a change to a glyph
// reaches both.
void windowButton(const Canvas& c, WindowGlyph glyph) {
    QPainter& p = c.p;
    const QPointF centre = c.rect().center();
    auto drawGlyph = [&](QPainter& lp, const QColor& color, qreal width) {
        QPen pen(color, width, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
        lp.setPen(pen);
        lp.setBrush(Qt::NoBrush);
        switch (glyph) {
        case WindowGlyph::Minimize:
            lp.drawLine(centre + QPointF(-5, 0), centre + QPointF(5, 0));
            break;
        case WindowGlyph::Close:
            lp.drawLine(centre + QPointF(-4.5, -4.5), centre + QPointF(4.5, 4.5));
            lp.drawLine(centre + QPointF(-4.5, 4.5), centre + QPointF(4.5, -4.5));
            break;
        case WindowGlyph::Refresh: {
            // Centred on the picture's middle: the button spins around it.
            const qreal r = 5.2;
            // Starts at 60 degrees and runs 285 degrees anticlockwise to 345, leaving a gap of 75
            // degrees in front of the arrowhead.
            lp.drawArc(QRectF(centre.x() - r, centre.y() - r, 2 * r, 2 * r), 60 * 16, 285 * 16);
            const qreal a = 60.0 * kPi / 180.0;
            // The arrowhead sits where the arc starts, so this angle has to match the 60 above.
            // The sine is negated because arc angles count anticlockwise while y grows downwards:
            // in a 24 x 24 picture the point is about (14.6, 7.5).
            const QPointF tip = centre + QPointF(r * std::cos(a), -r * std::sin(a));
            lp.setBrush(color);
            lp.setPen(Qt::NoPen);
            QPolygonF head;
            head << tip + QPointF(3.6, -1.2) << tip + QPointF(-1.6, -3.6) << tip + QPointF(0.2, 2.6);
            lp.drawPolygon(head);
            break;
        }
        }
    };
    // A faint round plate and a dark halo keep the glyph readable over bright art.
    glow(
        c, [&](QPainter& lp) { drawGlyph(lp, Qt::black, 3.5); }, 2.5, 0.8);
    p.setPen(QPen(withAlpha(Qt::white, 0.16), 1));
    p.setBrush(withAlpha(QColor(0x0A, 0x14, 0x2C), 0.45));
    // The radius is half a unit short of the picture's edge, so the ring of width 1 just fits. The
    // plate covers the middle of the halo, and the white glyph goes on last.
    p.drawEllipse(centre, c.size.width() / 2.0 - 0.5, c.size.height() / 2.0 - 0.5);
    drawGlyph(p, Qt::white, 1.7);
}

// ---------------------------------------------------------------------------------------------
// Panels

void darkPanel(const Canvas& c, const QPainterPath& panel, const QRectF& body, qreal fillAlpha) {
    // `body` has to be the rectangle that `panel` outlines: the path gives the shape, while all
    // gradients and the top strip are measured on the rectangle.
    QPainter& p = c.p;
    QLinearGradient fill(0, body.top(), 0, body.bottom());
    fill.setColorAt(0.0, withAlpha(QColor(0x16, 0x26, 0x4E), fillAlpha));
    fill.setColorAt(1.0, withAlpha(QColor(0x0A, 0x12, 0x28), fillAlpha));
    p.setPen(Qt::NoPen);
    p.setBrush(fill);
    p.drawPath(panel);
    p.save();
    p.setClipPath(panel);
    // Centred on the top edge, a quarter of the way across, so half of this glow would fall above
    // the panel without the clip. For a body 600 wide it reaches 420 sideways and 252 down.
    radialGlow(p, QPointF(body.left() + body.width() * 0.25, body.top()), body.width() * 0.7,
               withAlpha(colors::brand, 0.22), 0.6);
    p.restore();
    QLinearGradient edge(0, body.top(), 0, body.bottom());
    edge.setColorAt(0.0, withAlpha(colors::brandLight, 0.85));
    edge.setColorAt(0.4, withAlpha(colors::brandLight, 0.25));
    edge.setColorAt(1.0, withAlpha(colors::brandLight, 0.12));
    p.setPen(QPen(QBrush(edge), 1.2));
    p.setBrush(Qt::NoBrush);
    p.drawPath(panel);
    // A lit strip along the top edge.
    QLinearGradient strip(body.left(), 0, body.right(), 0);
    strip.setColorAt(0.0, withAlpha(colors::cyan, 0.0));
    strip.setColorAt(0.3, colors::cyan);
    strip.setColorAt(0.7, colors::brandLight);
    strip.setColorAt(1.0, withAlpha(colors::brandLight, 0.0));
    p.setPen(QPen(QBrush(strip), 2));
    // Inset by 24 at both ends, more than the corner radii of 16 and 14 the callers use, so the
    // strip lies on the straight part of the edge.
    p.drawLine(QPointF(body.left() + 24, body.top() + 0.8), QPointF(body.right() - 24, body.top() + 0.8));
}

void popup(const Canvas& c) {
    QPainter& p = c.p;
    // The margin of 20 is room for the shadow, which is the same rounded shape moved down by 6 and
    // blurred.
    const QRectF body = c.rect().adjusted(20, 20, -20, -20);
    const QPainterPath panel = roundedRect(body, 16);
    glow(
        c,
        [&](QPainter& lp) {
            lp.setPen(Qt::NoPen);
            lp.setBrush(Qt::black);
            lp.drawPath(roundedRect(body.translated(0, 6), 16));
        },
        14, 0.8);
    darkPanel(c, panel, body, 0.98);

    // Marker in front of the title (title text starts at x 80, y 80).
    QLinearGradient marker(0, 83, 0, 103);
    marker.setColorAt(0.0, colors::cyan);
    marker.setColorAt(1.0, colors::brand);
    p.setPen(Qt::NoPen);
    p.setBrush(marker);
    // The bar ends at x 68, 12 before the title. Its gradient covers exactly the bar's own height,
    // so both colours show in full.
    p.drawRoundedRect(QRectF(64, 83, 4, 20), 2, 2);

    // A hairline above the buttons' row (buttons stand 50 from the bottom, 42 high).
    QLinearGradient rule(body.left(), 0, body.right(), 0);
    rule.setColorAt(0.0, withAlpha(Qt::white, 0.0));
    rule.setColorAt(0.5, withAlpha(Qt::white, 0.1));
    rule.setColorAt(1.0, withAlpha(Qt::white, 0.0));
    p.setPen(QPen(QBrush(rule), 1));
    // On the 340-high picture this is y 224, measured from the bottom so that it stays with the
    // buttons if the height changes.
    p.drawLine(QPointF(body.left() + 30, c.size.height() - 116),
               QPointF(body.right() - 30, c.size.height() - 116));
}

void updatePopup(const Canvas& c) {
    QPainter& p = c.p;
    // Stretched over the whole 600 x 192 dialog, so the panel fills the picture.
    const QRectF body = c.rect().adjusted(0.5, 0.5, -0.5, -0.5);
    // The body is inset by half a unit because a stroke is centred on its path; at the very edge,
    // half of the outline's width would be lost.
    const QPainterPath panel = roundedRect(body, 14);
    darkPanel(c, panel, body, 0.98);
    p.save();
    p.setClipPath(panel);
    // Centred at x 70 with a radius of 110, this glow passes the left edge and both corners next
    // to it, so it needs the panel as a clip.
    radialGlow(p, QPointF(70, 92), 110, withAlpha(colors::brand, 0.35));
    p.restore();
}

void updateIcon(const Canvas& c) {
    QPainter& p = c.p;
    // Drawn in a 100 x 150 box next to the text column; the tile sits level with its middle.
    const QPointF centre(50, 92);
    // The tile covers x 16 to 84 and y 58 to 126, which leaves 16 at each side for the glow.
    const QRectF tile(centre.x() - 34, centre.y() - 34, 68, 68);
    glow(
        c,
        [&](QPainter& lp) {
            lp.setPen(Qt::NoPen);
            lp.setBrush(colors::brand);
            lp.drawRoundedRect(tile, 16, 16);
        },
        10, 0.9);
    QLinearGradient fill(tile.topLeft(), tile.bottomRight());
    fill.setColorAt(0.0, QColor(0x3C, 0x9C, 0xFF));
    fill.setColorAt(1.0, QColor(0x12, 0x3E, 0xB8));
    p.setPen(QPen(withAlpha(colors::cyan, 0.9), 1.2));
    p.setBrush(fill);
    p.drawRoundedRect(tile, 16, 16);
    p.setPen(Qt::NoPen);
    p.setBrush(Qt::white);
    // Moved up and left by 2 to balance the badge, which covers the tile's lower right corner.
    p.drawPath(zMark(centre + QPointF(-2, -2), 16));

    // Badge with a download arrow.
    const QPointF badge = centre + QPointF(28, 28);
    // The dark ring of width 3 separates the white badge from the tile. With it the badge reaches
    // x 93.5 and y 135.5, still within the 100 x 150 picture.
    p.setPen(QPen(QColor(0x0C, 0x16, 0x30), 3));
    QLinearGradient badgeFill(badge.x(), badge.y() - 14, badge.x(), badge.y() + 14);
    badgeFill.setColorAt(0.0, Qt::white);
    badgeFill.setColorAt(1.0, QColor(0xC9, 0xE0, 0xFF));
    p.setBrush(badgeFill);
    p.drawEllipse(badge, 14, 14);
    QPen arrow(colors::brand, 2.4, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    p.setPen(arrow);
    p.setBrush(Qt::NoBrush);
    p.drawLine(badge + QPointF(0, -7), badge + QPointF(0, 4));
    p.drawPolyline(QPolygonF{badge + QPointF(-5, -1), badge + QPointF(0, 4), badge + QPointF(5, -1)});
    p.drawLine(badge + QPointF(-6, 8), badge + QPointF(6, 8));
}

// Notice panel at (70, 167); its list of up to three 98-high notices starts at (120, 315),
// i.e. (50, 148) here. Each slot gets a card: a dark band for the white title row and a light
// body for the dark description text.
constexpr QPointF kNoticeListOrigin(50, 148);
// The distance from one notice to the next, not the height of a card: the cards are 93 high and
// leave 5 between them.
constexpr qreal kNoticeHeight = 98;

// Paints the panel, its heading and three notice cards. The cards are always drawn, however many
// notices there are, and the positions of heading, rule and cards are all taken from the list's
// origin.
void noticeArea(const Canvas& c) {
    QPainter& p = c.p;
    const QRectF body = c.rect().adjusted(0.5, 0.5, -0.5, -0.5);
    const QPainterPath panel = roundedRect(body, 18);

    QLinearGradient fill(0, 0, 0, c.size.height());
    fill.setColorAt(0.0, withAlpha(QColor(0x12, 0x22, 0x48), 0.55));
    fill.setColorAt(0.3, withAlpha(QColor(0x0C, 0x18, 0x36), 0.82));
    fill.setColorAt(1.0, withAlpha(QColor(0x07, 0x0E, 0x22), 0.9));
    p.setPen(Qt::NoPen);
    p.setBrush(fill);
    p.drawPath(panel);
    // The glow is centred 20 below the top edge and reaches 115 up and down, so the clip stops it
    // from spilling past the panel's rounded top.
    p.save();
    p.setClipPath(panel);
    // The logo overlaps the panel's top; light it from below.
    radialGlow(p, QPointF(c.size.width() / 2.0, 20), 230, withAlpha(colors::brand, 0.35), 0.5);
    p.restore();
    QLinearGradient edge(0, 0, 0, c.size.height());
    edge.setColorAt(0.0, withAlpha(colors::brandLight, 0.9));
    edge.setColorAt(0.35, withAlpha(colors::brandLight, 0.3));
    edge.setColorAt(1.0, withAlpha(colors::brandLight, 0.15));
    // The wordmark of the logo crosses the top edge; the outline gives way to it.
    QImage outline = paintLayer(c, [&](QPainter& lp) {
        lp.setPen(QPen(QBrush(edge), 1.2));
        lp.setBrush(Qt::NoBrush);
        lp.drawPath(panel);
    });
    {
        QPainter op(&outline);
        // This painter is new and works on raw pixels, so it needs the scale that paintLayer()
        // sets up for its own painter.
        op.scale(c.scale, c.scale);
        op.setCompositionMode(QPainter::CompositionMode_DestinationOut);
        // DestinationOut erases in proportion to the glow's alpha and ignores its colour. The
        // outline vanishes at the middle of the top edge, and 70 to either side 55 % of it
        // remains. A separate layer is used so that only the line is erased and not the panel's
        // fill; the scope ends this painter before the layer is drawn.
        radialGlow(op, QPointF(c.size.width() / 2.0, 0), 200, QColor(0, 0, 0, 255), 0.35);
    }
    drawLayer(c, outline);

    // Heading of the list.
    const qreal headingBaseline = 120;
    p.setPen(Qt::NoPen);
    p.setBrush(Qt::white);
    p.drawPath(textPath(QStringLiteral("공지사항"), font(18, 700, 0.3),
                        QPointF(kNoticeListOrigin.x(), headingBaseline)));
    const QFont small = font(11, 600, 3);
    const QFontMetricsF fm(small);
    const QString label = QStringLiteral("NOTICE");
    const qreal labelWidth = fm.horizontalAdvance(label) - small.letterSpacing();
    p.setBrush(colors::brandLight);
    // Aligned to the right: the label ends 50 before the panel's edge, at x 410, level with the
    // end of the rule below. Its trailing letter spacing is left out so that the last letter meets
    // that line.
    p.drawPath(textPath(label, small, QPointF(c.size.width() - 50 - labelWidth, headingBaseline)));
    QLinearGradient rule(kNoticeListOrigin.x(), 0, c.size.width() - 50, 0);
    rule.setColorAt(0.0, colors::brandLight);
    rule.setColorAt(0.4, withAlpha(colors::brandLight, 0.35));
    rule.setColorAt(1.0, withAlpha(colors::brandLight, 0.1));
    p.setPen(QPen(QBrush(rule), 1));
    // Half a unit off the grid, a line of width 1 fills exactly the row from 133 to 134 and stays
    // sharp at both scales.
    p.drawLine(QPointF(kNoticeListOrigin.x(), 133.5), QPointF(c.size.width() - 50, 133.5));
    p.setPen(QPen(colors::cyan, 2));
    p.drawLine(QPointF(kNoticeListOrigin.x(), 133.5), QPointF(kNoticeListOrigin.x() + 28, 133.5));

    // The title row is about 20 high and followed by a gap of 8: the band ends inside that gap.
    for (int i = 0; i < 3; ++i) {
        const qreal top = kNoticeListOrigin.y() + kNoticeHeight * i;
        // The card surrounds its slot with 12 at each side and 7 above. The tops lie at 141, 239
        // and 337, so the last card ends at y 430, 30 above the picture's bottom edge.
        const QRectF card(kNoticeListOrigin.x() - 12, top - 7, 12 + 355 + 12, 93);
        const QPainterPath shape = roundedRect(card, 7);
        p.setPen(Qt::NoPen);
        QLinearGradient paper(0, card.top(), 0, card.bottom());
        paper.setColorAt(0.0, QColor(0xF2, 0xF6, 0xFD));
        paper.setColorAt(1.0, QColor(0xDD, 0xE6, 0xF5));
        p.setBrush(paper);
        p.drawPath(shape);
        p.save();
        p.setClipPath(shape);
        QLinearGradient band(card.left(), 0, card.right(), 0);
        band.setColorAt(0.0, QColor(0x12, 0x31, 0x78));
        band.setColorAt(1.0, QColor(0x0D, 0x22, 0x56));
        // The band is 31 high, 7 of it above the slot. It ends 24 below the slot's top, which is 4
        // into the gap of 8 after the 20-high title.
        p.fillRect(QRectF(card.left(), card.top(), card.width(), 7 + 24), band);
        // The accent strip is painted over the band so that it runs the full height of the card;
        // the clip rounds its ends.
        p.fillRect(QRectF(card.left(), card.top(), 3, card.height()), colors::brandLight);
        p.restore();
        p.setPen(QPen(withAlpha(colors::brandLight, 0.45), 1));
        p.setBrush(Qt::NoBrush);
        p.drawPath(shape);
    }
}

// ---------------------------------------------------------------------------------------------
// Progress bars: the empty and the filled picture of a pair share one size.

void progressTrack(const Canvas& c, qreal radius) {
    QPainter& p = c.p;
    const QRectF r = c.rect();
    QLinearGradient fill(0, 0, 0, r.height());
    fill.setColorAt(0.0, withAlpha(QColor(0x02, 0x05, 0x0E), 0.85));
    fill.setColorAt(1.0, withAlpha(QColor(0x10, 0x1C, 0x3A), 0.85));
    p.setPen(QPen(withAlpha(Qt::white, 0.12), 1));
    p.setBrush(fill);
    // With the rectangle inset by half a unit, the outline of width 1 falls wholly inside the
    // picture. A radius of 6 on the 12-high bar rounds its ends fully, and 0 keeps the corners
    // square.
    p.drawRoundedRect(r.adjusted(0.5, 0.5, -0.5, -0.5), radius, radius);
}

void progressFill(const Canvas& c, qreal radius) {
    QPainter& p = c.p;
    // The same inset as in progressTrack(), so the filled shape covers the same rectangle as the
    // empty one and the two can be laid on each other.
    const QRectF r = c.rect().adjusted(0.5, 0.5, -0.5, -0.5);
    QLinearGradient fill(0, 0, r.width(), 0);
    fill.setColorAt(0.0, colors::brand);
    fill.setColorAt(0.6, colors::brandLight);
    fill.setColorAt(1.0, colors::cyan);
    p.setPen(Qt::NoPen);
    p.setBrush(fill);
    p.drawRoundedRect(r, radius, radius);
    // A second pass over the same shape: light at the top, almost clear in the middle and slightly
    // dark at the bottom, which makes the flat colour look round.
    QLinearGradient sheen(0, r.top(), 0, r.bottom());
    sheen.setColorAt(0.0, withAlpha(Qt::white, 0.55));
    sheen.setColorAt(0.5, withAlpha(Qt::white, 0.08));
    sheen.setColorAt(1.0, withAlpha(Qt::black, 0.12));
    p.setBrush(sheen);
    p.drawRoundedRect(r, radius, radius);
    // Fine diagonal stripes read as motion even in a still picture.
    p.save();
    p.setClipRect(r);
    p.setPen(QPen(withAlpha(Qt::white, 0.1), r.height() * 0.35));
    // Each stripe rises at 45 degrees, and starting one height before the left edge covers that
    // corner too. On the 12-high bar the inset height is 11, so the stripes begin at x -11 and
    // follow every 15.4.
    for (qreal x = -r.height(); x < r.width() + r.height(); x += r.height() * 1.4)
        p.drawLine(QPointF(x, r.bottom()), QPointF(x + r.height(), r.top()));
    p.restore();
}

void verticalDivider(const Canvas& c) {
    QPainter& p = c.p;
    QLinearGradient g(0, 0, 0, c.size.height());
    g.setColorAt(0.0, withAlpha(Qt::white, 0.0));
    g.setColorAt(0.5, withAlpha(Qt::white, 0.45));
    g.setColorAt(1.0, withAlpha(Qt::white, 0.0));
    // A line of width 1 in the middle of the 2-wide picture, with half a unit free on each side;
    // the gradient fades it out at the top and bottom.
    p.fillRect(QRectF(0.5, 0, 1, c.size.height()), g);
}

} // namespace

// The table is built on the first call and lives until the program ends, so the returned reference
// stays valid. Building it paints nothing: the entries only store the functions, and painters that
// take more than a Canvas are wrapped in lambdas that fix the other arguments. Sizes are in
// logical pixels.
const std::vector<Picture>& pictures() {
    static const std::vector<Picture> all = {
        {"Launcher_Home_BG", {1280, 720}, [](const Canvas& c) { backdrop(c, Scene::Home); }},
        {"Launcher_Splash_BG", {1280, 720}, [](const Canvas& c) { backdrop(c, Scene::Splash); }},
        {"Launcher_Loading_BG", {1280, 720}, [](const Canvas& c) { backdrop(c, Scene::Loading); }},
        {"Logo", {374, 200}, logo},
        {"Launcher_Loading_Text", {480, 110}, loadingText},
        {"Launcher_Character", {520, 700}, character},
        {"Btn_BG", {420, 140}, mainButton},
        {"Btn_OK",
         {140, 52},
         [](const Canvas& c) { dialogButton(c, DialogButton::Primary, QStringLiteral("확인"), false); }},
        {"Btn_Cancel",
         {140, 52},
         [](const Canvas& c) { dialogButton(c, DialogButton::Secondary, QStringLiteral("취소"), false); }},
        {"Btn_Update",
         {140, 52},
         [](const Canvas& c) { dialogButton(c, DialogButton::Primary, QStringLiteral("업데이트"), true); }},
        {"Btn_Minimize", {24, 24}, [](const Canvas& c) { windowButton(c, WindowGlyph::Minimize); }},
        {"Btn_Close", {24, 24}, [](const Canvas& c) { windowButton(c, WindowGlyph::Close); }},
        {"Btn_Refresh", {24, 24}, [](const Canvas& c) { windowButton(c, WindowGlyph::Refresh); }},
        {"Popup_BG", {640, 340}, popup},
        {"Notice_Area_BG", {460, 460}, noticeArea},
        {"Progress_Bar_BG", {1280, 8}, [](const Canvas& c) { progressTrack(c, 0); }},
        {"Progress_Bar", {1280, 8}, [](const Canvas& c) { progressFill(c, 0); }},
        {"Update_Popup_BG", {600, 192}, updatePopup},
        {"Launcher_Update_Icon", {100, 150}, updateIcon},
        {"Vertical_Divider", {2, 28}, verticalDivider},
        {"Launcher_Download_Progress_BG", {430, 12}, [](const Canvas& c) { progressTrack(c, 6); }},
        {"Launcher_Download_Progress", {430, 12}, [](const Canvas& c) { progressFill(c, 6); }},
    };
    return all;
}

/*
 * Builds soft light in three steps, which glow() runs in a row: a shape is painted into an
 * off-screen layer, blurred there and composited onto the canvas. Layers are sized in device
 * pixels and carry the scale in their own painter, so drawing callbacks keep to logical
 * coordinates and drawLayer() drops the canvas transform before placing the result. The other
 * functions supply gradients, fonts, text outlines, panel shapes and a seeded number sequence.
 */
#include "paint_kit.h"

#include <QFontMetricsF>

#include <algorithm>
#include <cmath>
#include <vector>

namespace kit {

QColor withAlpha(QColor c, double alpha) {
    c.setAlphaF(static_cast<float>(std::clamp(alpha, 0.0, 1.0)));
    return c;
}

QImage paintLayer(const Canvas& c, const Drawing& draw) {
    const QSize px(qRound(c.size.width() * c.scale), qRound(c.size.height() * c.scale));
    QImage layer(px, QImage::Format_ARGB32_Premultiplied);
    // A new QImage holds undefined pixels, so it is cleared before anything is blended into it.
    layer.fill(Qt::transparent);
    QPainter lp(&layer);
    lp.setRenderHints(QPainter::Antialiasing | QPainter::TextAntialiasing | QPainter::SmoothPixmapTransform);
    lp.scale(c.scale, c.scale);
    draw(lp);
    return layer;
}

namespace {

// One horizontal box pass over premultiplied pixels; running sums keep it linear in
// the width whatever the radius.
void boxPass(const std::vector<std::uint32_t>& src, std::vector<std::uint32_t>& dst, int width, int height,
             int radius, bool horizontal) {
    const int lines = horizontal ? height : width;
    const int length = horizontal ? width : height;
    const int window = 2 * radius + 1;
    auto at = [&](int line, int i) -> std::size_t {
        return horizontal ? static_cast<std::size_t>(line) * width + i
                          : static_cast<std::size_t>(i) * width + line;
    };
    for (int line = 0; line < lines; ++line) {
        long sum[4] = {0, 0, 0, 0};
        auto add = [&](int i, int sign) {
            if (i < 0 || i >= length)
                return; // outside is transparent
            const std::uint32_t v = src[at(line, i)];
            for (int ch = 0; ch < 4; ++ch)
                sum[ch] += sign * static_cast<long>((v >> (8 * ch)) & 0xFF);
        };
        // Fills the window for position 0. Each later step drops one pixel and takes in one: with
        // radius 1 the window moves from -1..1 to 0..2.
        for (int i = -radius; i <= radius; ++i)
            add(i, 1);
        for (int i = 0; i < length; ++i) {
            std::uint32_t out = 0;
            for (int ch = 0; ch < 4; ++ch)
                out |= static_cast<std::uint32_t>(std::clamp(sum[ch] / window, 0L, 255L)) << (8 * ch);
            // src and dst must be different buffers, because later windows still read the
            // unblurred neighbours.
            dst[at(line, i)] = out;
            add(i - radius, -1);
            add(i + radius + 1, 1);
        }
    }
}

} // namespace

void blur(QImage& image, qreal logicalRadius, qreal scale) {
    // Three box passes of radius r approximate a Gaussian of sigma ~ r.
    const int radius = std::max(1, qRound(logicalRadius * scale / 2.0));
    // boxPass reads 32-bit pixels, and premultiplied colour keeps transparent pixels from bleeding
    // their hidden colour into the average.
    image = image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    const int w = image.width();
    const int h = image.height();
    std::vector<std::uint32_t> a(static_cast<std::size_t>(w) * h);
    std::vector<std::uint32_t> b(a.size());
    for (int y = 0; y < h; ++y) {
        const auto* line = reinterpret_cast<const std::uint32_t*>(image.constScanLine(y));
        std::copy(line, line + w, a.begin() + static_cast<std::ptrdiff_t>(y) * w);
    }
    for (int pass = 0; pass < 3; ++pass) {
        // The row pass writes b and the column pass writes back to a, so a holds the result after
        // each round.
        boxPass(a, b, w, h, radius, true);
        boxPass(b, a, w, h, radius, false);
    }
    for (int y = 0; y < h; ++y) {
        auto* line = reinterpret_cast<std::uint32_t*>(image.scanLine(y));
        std::copy(a.begin() + static_cast<std::ptrdiff_t>(y) * w,
                  a.begin() + static_cast<std::ptrdiff_t>(y + 1) * w, line);
    }
}

void drawLayer(const Canvas& c, const QImage& layer, qreal opacity, QPainter::CompositionMode mode) {
    c.p.save();
    // The layer's pixels already include the scale; with the canvas transform left on, a scale of
    // 2 would enlarge it twice.
    c.p.resetTransform();
    c.p.setOpacity(opacity);
    c.p.setCompositionMode(mode);
    c.p.drawImage(0, 0, layer);
    c.p.restore();
}

void glow(const Canvas& c, const Drawing& shape, qreal radius, qreal opacity,
          QPainter::CompositionMode mode) {
    QImage layer = paintLayer(c, shape);
    blur(layer, radius, c.scale);
    drawLayer(c, layer, opacity, mode);
}

void radialGlow(QPainter& p, QPointF centre, qreal radius, QColor color, qreal squash) {
    p.save();
    p.translate(centre);
    p.scale(1.0, squash);
    QRadialGradient g(QPointF(0, 0), radius);
    // The stops fall faster than a straight line and scale with the colour's own alpha: 0.4 at the
    // centre gives 0.18 at 35 % of the radius.
    g.setColorAt(0.0, color);
    g.setColorAt(0.35, withAlpha(color, color.alphaF() * 0.45));
    g.setColorAt(0.7, withAlpha(color, color.alphaF() * 0.12));
    g.setColorAt(1.0, withAlpha(color, 0.0));
    p.setPen(Qt::NoPen);
    p.setBrush(g);
    p.drawEllipse(QPointF(0, 0), radius, radius);
    p.restore();
}

QFont font(qreal pixelSize, int weight, qreal letterSpacing) {
    QFont f(QStringLiteral("Pretendard"));
    f.setPixelSize(qRound(pixelSize));
    f.setWeight(static_cast<QFont::Weight>(weight));
    f.setLetterSpacing(QFont::AbsoluteSpacing, letterSpacing);
    // Unhinted outlines scale exactly, so NAME.png and NAME@2x.png agree.
    f.setHintingPreference(QFont::PreferNoHinting);
    f.setStyleStrategy(QFont::PreferAntialias);
    return f;
}

QPainterPath textPath(const QString& text, const QFont& f, QPointF baseline) {
    QPainterPath path;
    path.addText(baseline, f, text);
    return path;
}

QPainterPath centredTextPath(const QString& text, const QFont& f, qreal centreX, qreal baseline) {
    const QFontMetricsF fm(f);
    // The trailing letter spacing belongs to no glyph; leave it out of the centring.
    const qreal width = fm.horizontalAdvance(text) - f.letterSpacing();
    // With a spacing of 9, counting the trailing gap would shift the visible text 4.5 to the left.
    return textPath(text, f, QPointF(centreX - width / 2.0, baseline));
}

QPainterPath roundedRect(const QRectF& r, qreal radius) {
    QPainterPath path;
    path.addRoundedRect(r, radius, radius);
    return path;
}

QPainterPath chamferedRect(const QRectF& r, qreal cut) {
    QPainterPath path;
    path.moveTo(r.left() + cut, r.top());
    path.lineTo(r.right(), r.top());
    path.lineTo(r.right(), r.bottom() - cut);
    path.lineTo(r.right() - cut, r.bottom());
    path.lineTo(r.left(), r.bottom());
    path.lineTo(r.left(), r.top() + cut);
    path.closeSubpath();
    return path;
}

double Random::next() {
    // xorshift32: tiny, and the same sequence on every compiler and standard library.
    state_ ^= state_ << 13;
    state_ ^= state_ >> 17;
    state_ ^= state_ << 5;
    // The constructor replaces seed 0 with 1, and xorshift never reaches 0 from another state, so
    // the result lies strictly between 0 and 1.
    return static_cast<double>(state_) / 4294967296.0;
}

} // namespace kit

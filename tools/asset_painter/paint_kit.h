#pragma once

#include <QColor>
#include <QFont>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QRectF>
#include <QSizeF>

#include <cstdint>
#include <functional>

// Small drawing toolbox shared by every picture: a canvas that knows its logical
// size and pixel scale, blurred layers for glows and shadows, and the launcher's
// colours and fonts.
namespace kit {

namespace colors {
inline const QColor brand{0x20, 0x6D, 0xFF};      // ARGB FF206DFF, the caption blue
inline const QColor brandLight{0x2D, 0x90, 0xFA}; // ARGB FF2D90FA, the version-line blue
inline const QColor cyan{0x7C, 0xC8, 0xFF};
inline const QColor ink{0x05, 0x0A, 0x16};
inline const QColor navy{0x0A, 0x16, 0x33};
inline const QColor navyLight{0x14, 0x24, 0x4A};
} // namespace colors

QColor withAlpha(QColor c, double alpha);

// Painting always happens in logical pixels; `scale` is 1 for NAME.png and 2 for
// NAME@2x.png, so both come from the same drawing code.
struct Canvas {
    QPainter& p;
    QSizeF size;
    qreal scale;

    QRectF rect() const { return {QPointF(0, 0), size}; }
};

using Drawing = std::function<void(QPainter&)>;

// Paints `draw` (logical coordinates) into a transparent layer of the canvas's pixel size.
QImage paintLayer(const Canvas& c, const Drawing& draw);

// Gaussian-like blur (three box passes) with a radius in logical pixels.
void blur(QImage& image, qreal logicalRadius, qreal scale);

// Draws a pixel-sized layer over the canvas, ignoring the logical transform.
void drawLayer(const Canvas& c, const QImage& layer, qreal opacity = 1.0,
               QPainter::CompositionMode mode = QPainter::CompositionMode_SourceOver);

// A soft glow or shadow: the drawing, blurred, tinted and composited under what comes next.
void glow(const Canvas& c, const Drawing& shape, qreal radius, qreal opacity = 1.0,
          QPainter::CompositionMode mode = QPainter::CompositionMode_SourceOver);

void radialGlow(QPainter& p, QPointF centre, qreal radius, QColor color, qreal squash = 1.0);

QFont font(qreal pixelSize, int weight, qreal letterSpacing = 0.0);

// Text as a path, so that it can be filled with gradients and stroked for halos.
QPainterPath textPath(const QString& text, const QFont& f, QPointF baseline);
// Path of `text` whose advance box is centred horizontally on `centreX`.
QPainterPath centredTextPath(const QString& text, const QFont& f, qreal centreX, qreal baseline);

QPainterPath roundedRect(const QRectF& r, qreal radius);
// A panel with two opposite corners cut diagonally, the usual game-interface plate.
QPainterPath chamferedRect(const QRectF& r, qreal cut);

// Deterministic pseudo-random numbers, so that regenerating gives identical files.
class Random {
public:
    explicit Random(std::uint32_t seed) : state_(seed ? seed : 1u) {}
    double next();
    double range(double lo, double hi) { return lo + (hi - lo) * next(); }

private:
    std::uint32_t state_;
};

} // namespace kit

#pragma once

#include <QPixmap>
#include <QWidget>

#include <algorithm>
#include <cmath>

namespace core {

// Width of the filled part of a progress bar. Beyond 1 the bar is simply full (the simulated
// setup progress keeps growing past it), and a value that is not a number shows nothing.
inline int filledWidth(double ratio, int fullWidth) {
    const double shown = std::clamp(std::isfinite(ratio) ? ratio : 0.0, 0.0, 1.0);
    return static_cast<int>(std::lround(shown * fullWidth));
}

// A progress bar drawn from two pictures of one size: the empty bar, and over it the filled bar
// cut to `ratio` of its width from the left (the home screen's bar and the update dialog's).
class PictureBar : public QWidget {
    Q_OBJECT
public:
    // `fallback` is the bar's size when the empty picture is missing.
    PictureBar(const QString& emptyPicture, const QString& filledPicture, QSize fallback,
               QWidget* parent = nullptr);

    void setRatio(double ratio);
    double ratio() const { return _ratio; }
    // The empty picture's size.
    QSize sizeHint() const override;
    // The part of the filled picture that shows, in widget coordinates.
    QRect filledRect() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QPixmap _empty;
    QPixmap _filled;
    QSize _fallback;
    double _ratio = 0.0;
};

} // namespace core

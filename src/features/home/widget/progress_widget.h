#pragma once

#include <QPixmap>
#include <QWidget>

// The progress bar along the bottom: the empty bar, and over it the filled bar cut to `ratio`
// of its width. A ratio above 1 draws the full bar.
class ProgressWidget : public QWidget {
    Q_OBJECT
public:
    explicit ProgressWidget(QWidget* parent = nullptr);

    void build();
    double ratio() const { return _ratio; }
    QSize sizeHint() const override;
    // The part of the filled picture that shows, in widget coordinates.
    QRect filledRect() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QPixmap _empty;
    QPixmap _filled;
    double _ratio = 0.0;
};

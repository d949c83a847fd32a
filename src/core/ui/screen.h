#pragma once

#include <QPixmap>
#include <QWidget>

namespace core {

// Base of the routed screens. A screen is built after the route has put its scopes around it,
// so build() may look up what the scopes offer.
class Screen : public QWidget {
    Q_OBJECT
public:
    explicit Screen(QWidget* parent = nullptr) : QWidget(parent) {}
    virtual void build() = 0;

protected:
    // A full-window picture behind the screen; a missing picture leaves the dark fill.
    void setBackground(const QString& path);
    void paintEvent(QPaintEvent* event) override;

private:
    QPixmap _background;
};

} // namespace core

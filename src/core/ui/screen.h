#pragma once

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
    // A dark fill, so nothing of the outgoing screen shows through while a screen's pictures
    // are still being laid out.
    void paintEvent(QPaintEvent* event) override;
};

} // namespace core

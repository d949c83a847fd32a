#pragma once

#include <QWidget>

// Two lines at the top-left corner: the launcher's build and phase, and Zenthra's installed
// version. Composed from the current values each time it is drawn.
class VersionWidget : public QWidget {
    Q_OBJECT
public:
    explicit VersionWidget(QWidget* parent = nullptr);

    // The two lines as drawn now; throws when BUILD_VERSION or SERVICE_PHASE is missing.
    QStringList lines() const;
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
};

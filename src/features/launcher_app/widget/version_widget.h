#pragma once

#include "core/ui/text_style.h"

#include <QWidget>

namespace features::launcher_app {

// Two lines at the top-left corner: the launcher's build and phase, and Zenthra's installed
// version. Composed from the current values each time it is drawn, and drawn again whenever the
// installed versions are read anew (start-up, refresh, after an install).
class VersionWidget : public QWidget {
    Q_OBJECT
public:
    explicit VersionWidget(QWidget* parent = nullptr);

    // Listens to the AppInfoBloc found from here (once placed in its screen).
    void build();

    // The two lines as drawn now; throws when BUILD_VERSION or SERVICE_PHASE is missing.
    QStringList lines() const;
    QSize sizeHint() const override;
    // The lines as the last paint drew them (before cutting to fit); empty before the first.
    const QStringList& drawnLines() const { return _fittedFrom; }
    // The text styles it draws in (made ready before the home screen is built).
    static QList<core::TextStyle> textStyles();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    // The lines as last fitted, and what they were fitted to: a repaint of the same text in the
    // same box draws them again without laying them out again.
    QStringList _fittedFrom;
    int _fittedWidth = -1;
    QFont _fittedFont;
    QStringList _fitted;
};

} // namespace features::launcher_app

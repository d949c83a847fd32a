#pragma once

#include "features/maintenance/bloc/maintenance_bloc.h"

#include <QWidget>

class QLabel;
class QScrollArea;

namespace features::maintenance {

// The notice area of the home screen: its background, the logo and the list of notices, placed
// at fixed points of the 1280 x 720 content area.
class MaintenanceView : public QWidget {
    Q_OBJECT
public:
    explicit MaintenanceView(const MaintenanceState& state, QWidget* parent = nullptr);

    static constexpr QPoint backgroundAt{70, 167};
    static constexpr QPoint logoAt{130, 55};
    static constexpr QRect listArea{120, 315, 355, 300};
    // The offline line, on the panel under the third notice card (the header above the cards is
    // part of the panel's picture).
    static constexpr QRect offlineLineArea{112, 600, 375, 22};
    // What it says when .env has no STR_OFFLINE_NOTICE.
    static inline const QString defaultOfflineText =
        QStringLiteral("오프라인 상태 · 마지막으로 받은 공지입니다");

    QWidget* list() const { return _list; }
    // The offline line; null while the service answers.
    QLabel* offlineLine() const { return _offlineLine; }
    // Only the drawn parts take the mouse: the rest of the screen stays clickable.
    QRegion occupied() const;

private:
    QRect _background;
    QRect _logo;
    QWidget* _list;
    QLabel* _offlineLine = nullptr;
};

// Looks up the shared MaintenanceBloc and rebuilds the view on every new state.
class MaintenancePage : public QWidget {
    Q_OBJECT
public:
    explicit MaintenancePage(QWidget* parent = nullptr);
    void build();
    MaintenanceView* view() const { return _view; }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void rebuild(const MaintenanceState& state);
    MaintenanceView* _view = nullptr;
};

} // namespace features::maintenance

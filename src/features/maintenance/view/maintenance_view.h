#pragma once

#include "features/maintenance/bloc/maintenance_bloc.h"

#include <QWidget>

class QScrollArea;

// The notice area of the home screen: its background, the logo and the list of notices, placed
// at fixed points of the 1280 x 720 content area.
class MaintenanceView : public QWidget {
    Q_OBJECT
public:
    explicit MaintenanceView(const MaintenanceState& state, QWidget* parent = nullptr);

    static constexpr QPoint backgroundAt{70, 167};
    static constexpr QPoint logoAt{130, 55};
    static constexpr QRect listArea{120, 315, 355, 300};

    QWidget* list() const { return _list; }
    // Only the drawn parts take the mouse: the rest of the screen stays clickable.
    QRegion occupied() const;

private:
    QRect _background;
    QRect _logo;
    QWidget* _list;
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

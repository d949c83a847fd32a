#pragma once

#include "features/maintenance/bloc/maintenance_bloc.h"

#include <QWidget>

// One notice: "[공지]", its title and end date on the first line, its description below.
class MaintenanceWidget : public QWidget {
    Q_OBJECT
public:
    explicit MaintenanceWidget(const MaintenanceData& maintenance, QWidget* parent = nullptr);

    static constexpr QSize boxSize{360, 98};
};

#pragma once

#include "core/ui/text_style.h"
#include "features/maintenance/bloc/maintenance_bloc.h"

#include <QWidget>

class QLabel;

namespace features::maintenance {

// One notice: "[공지]", its title and end date on the first line, its description below. The
// service's texts are cut to what the box shows (an ellipsis marks the cut) before anything is
// laid out, however long they are.
class MaintenanceWidget : public QWidget {
    Q_OBJECT
public:
    explicit MaintenanceWidget(const MaintenanceData& maintenance, QWidget* parent = nullptr);

    static constexpr QSize boxSize{360, 98};
    // The text styles it draws in (made ready before the home screen is built).
    static QList<core::TextStyle> textStyles();

    QLabel* title() const { return _title; }
    QLabel* description() const { return _description; }

protected:
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // Fits both texts to their labels' present width and font.
    void fitTexts();

    QString _fullTitle;
    QString _fullDescription;
    QLabel* _title;
    QLabel* _description;
    bool _fitting = false;
};

} // namespace features::maintenance

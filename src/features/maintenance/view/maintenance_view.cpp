#include "features/maintenance/view/maintenance_view.h"

#include "core/ui/scope.h"
#include "features/maintenance/widget/maintenance_widget.h"

#include <QLabel>
#include <QScrollArea>
#include <QVBoxLayout>

MaintenanceView::MaintenanceView(const MaintenanceState& state, QWidget* parent) : QWidget(parent) {
    const QPixmap background(QStringLiteral(":/assets/images/Notice_Area_BG.png"));
    auto* backgroundLabel = new QLabel(this);
    backgroundLabel->setPixmap(background);
    _background = QRect(backgroundAt, background.deviceIndependentSize().toSize());
    backgroundLabel->setGeometry(_background);

    // The logo is drawn at its natural size divided by 1.1.
    const QPixmap logo(QStringLiteral(":/assets/images/Logo.png"));
    const QSize logoSize = (logo.deviceIndependentSize() / 1.1).toSize();
    auto* logoLabel = new QLabel(this);
    logoLabel->setPixmap(logo);
    logoLabel->setScaledContents(true);
    _logo = QRect(logoAt, logoSize);
    logoLabel->setGeometry(_logo);

    auto* scroll = new QScrollArea(this);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setStyleSheet(
        QStringLiteral("QScrollArea, QScrollArea > QWidget > QWidget { background: transparent; }"));
    auto* content = new QWidget;
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    for (const MaintenanceData& maintenance : state.maintenances)
        column->addWidget(new MaintenanceWidget(maintenance));
    column->addStretch(1);
    scroll->setWidget(content);
    scroll->setWidgetResizable(true);
    scroll->setGeometry(listArea);
    _list = content;
}

QRegion MaintenanceView::occupied() const {
    return QRegion(_background) + QRegion(_logo) + QRegion(listArea);
}

MaintenancePage::MaintenancePage(QWidget* parent) : QWidget(parent) {}

void MaintenancePage::build() {
    auto* bloc = core::Scope::lookup<MaintenanceBloc>(this);
    rebuild(bloc->state());
    bloc->listen(this, [this](const MaintenanceState& state) { rebuild(state); });
}

void MaintenancePage::rebuild(const MaintenanceState& state) {
    delete _view;
    _view = new MaintenanceView(state, this);
    _view->setGeometry(rect());
    _view->show();
    setMask(_view->occupied());
}

void MaintenancePage::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    if (_view)
        _view->setGeometry(rect());
}

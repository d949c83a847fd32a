#include "features/maintenance/view/maintenance_view.h"

#include "core/base/env.h"
#include "core/ui/fitted_text.h"
#include "core/ui/picture_layer.h"
#include "core/ui/scope.h"
#include "core/ui/text_style.h"
#include "features/maintenance/widget/maintenance_widget.h"

#include <QLabel>
#include <QScrollArea>
#include <QVBoxLayout>

namespace features::maintenance {

namespace {
const core::TextStyle kOfflineLine{13, 600, 0, QColor(0xFFFFB020)};
} // namespace

MaintenanceView::MaintenanceView(const MaintenanceState& state, QWidget* parent) : QWidget(parent) {
    // Through the launcher's picture store: decoded once (or already, ahead of the home screen)
    // and shared with the other screens that show them.
    const QString backgroundPath = QStringLiteral(":/assets/images/Notice_Area_BG.png");
    _background = QRect(backgroundAt, core::Pictures::logicalSize(backgroundPath));
    (new core::PictureLayer(backgroundPath, Qt::AlignLeft | Qt::AlignTop, this))->setGeometry(_background);

    // The logo is drawn at its natural size divided by 1.1.
    const QString logoPath = QStringLiteral(":/assets/images/Logo.png");
    _logo = QRect(logoAt, (QSizeF(core::Pictures::logicalSize(logoPath)) / 1.1).toSize());
    (new core::PictureLayer(logoPath, Qt::AlignLeft | Qt::AlignTop, this))->setGeometry(_logo);

    auto* scroll = new QScrollArea(this);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The notices lie on the panel's picture: nothing of the scroll area is filled. (Said with
    // the palette, not a style sheet: a style sheet restyles every notice below it, which was
    // the larger part of building the home screen.)
    scroll->setAutoFillBackground(false);
    scroll->viewport()->setAutoFillBackground(false);
    auto* content = new QWidget;
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    for (const MaintenanceData& maintenance : state.maintenances)
        column->addWidget(new MaintenanceWidget(maintenance));
    column->addStretch(1);
    scroll->setWidget(content);
    // setWidget() has the content fill its background; it lies on the picture as well.
    content->setAutoFillBackground(false);
    scroll->setWidgetResizable(true);
    scroll->setGeometry(listArea);
    _list = content;

    if (state.offline) {
        const QString text =
            core::Env::find(QStringLiteral("STR_OFFLINE_NOTICE")).value_or(defaultOfflineText);
        _offlineLine = new QLabel(this);
        // Measured in the screens' face before the view is placed on its screen.
        _offlineLine->setFont(kOfflineLine.font(core::screensFont()));
        QPalette palette = _offlineLine->palette();
        palette.setColor(QPalette::WindowText, kOfflineLine.color);
        _offlineLine->setPalette(palette);
        _offlineLine->setGeometry(offlineLineArea);
        // A publisher's text of any length stays on its one line, cut with an ellipsis.
        _offlineLine->setText(core::fittedLine(core::boundedText(text, core::maxShownCharacters),
                                               _offlineLine->font(), offlineLineArea.width()));
        _offlineLine->setAccessibleName(text);
    }
}

QRegion MaintenanceView::occupied() const {
    QRegion region = QRegion(_background) + QRegion(_logo) + QRegion(listArea);
    if (_offlineLine)
        region += QRegion(offlineLineArea);
    return region;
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

} // namespace features::maintenance

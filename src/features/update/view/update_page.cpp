/*
 * Shows the launcher's update dialog and ties it to the bloc behind it. UpdateView only draws:
 * ratio and caption reach it through showState, and it knows nothing of the bloc. UpdatePage puts
 * an UpdateBloc into a Scope, passes its states to the view and sends button presses back as
 * StartUpdateEvent. Problems the bloc signals go the other way, up to the LauncherAppBloc as
 * dialogs whose OK carries out the remedy.
 */
#include "features/update/view/update_page.h"

#include "core/network/network_controller.h"
#include "core/ui/accessible_role.h"
#include "core/ui/navigator.h"
#include "core/ui/picture_bar.h"
#include "core/ui/picture_button.h"
#include "core/ui/picture_layer.h"
#include "core/ui/scope.h"
#include "core/ui/text_style.h"
#include "features/app_info/domain/app_info_repository.h"
#include "features/launcher_app/bloc/launcher_app_bloc.h"
#include "platform/process_exit.h"

#include <QGridLayout>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace features::update {

using features::app_info::AppInfoRepository;
using features::dialog::DialogButtonType;
using features::dialog::DialogEvent;
using features::launcher_app::LauncherAppBloc;
using features::launcher_app::LauncherAppCommonDialogEvent;

namespace {

const core::TextStyle kPercent{34, 700, 0.25, Qt::white};
// fromRgba reads 0xAARRGGBB, so 0xCC is the alpha: 204 of 255, white at 80 %.
const core::TextStyle kCaption{16, 700, 0.15, QColor::fromRgba(0xCCFFFFFF)};

QLabel* picture(const QString& path) {
    auto* label = new QLabel;
    label->setPixmap(core::Pictures::get(path, qApp->devicePixelRatio()));
    return label;
}

} // namespace

// The labels, bar and button are made without a parent; adding them to the layouts below puts them
// into this widget's tree, which then deletes them.
UpdateView::UpdateView(QWidget* parent)
    : QWidget(parent), _background(QStringLiteral(":/assets/images/Update_Popup_BG.png")),
      _percent(core::styledLabel(QString(), kPercent)), _caption(core::styledLabel(QString(), kCaption)),
      _bar(new core::PictureBar(QStringLiteral(":/assets/images/Launcher_Download_Progress_BG.png"),
                                QStringLiteral(":/assets/images/Launcher_Download_Progress.png"),
                                QSize(430, 12))),
      _button(new core::PictureButton(QStringLiteral(":/assets/images/Btn_OK.png"))) {
    setFixedSize(600, 192);
    // Keeps Qt from filling the background before paintEvent, so transparent parts of the picture
    // stay transparent.
    setAttribute(Qt::WA_TranslucentBackground);
    _bar->setFixedSize(_bar->sizeHint());
    _button->setAccessibleName(QStringLiteral("확인"));
    _button->setAccessibleDescription(QStringLiteral("내려받은 런처로 업데이트를 시작합니다"));
    setAccessibleName(QStringLiteral("런처 업데이트"));
    core::setAccessibleRole(this, QAccessible::Dialog);

    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(20, 0, 0, 0);
    row->setSpacing(0);
    auto* icon = picture(QStringLiteral(":/assets/images/Launcher_Update_Icon.png"));
    icon->setFixedSize(100, 150);
    icon->setAlignment(Qt::AlignCenter);
    row->addWidget(icon, 0, Qt::AlignTop);

    auto* columnBox = new QWidget;
    // Across the 600 pixels: 20 margin + 100 icon + 460 column = 580; the row's last stretch takes
    // the other 20.
    columnBox->setFixedSize(460, 192);
    auto* column = new QVBoxLayout(columnBox);
    column->setContentsMargins(0, 30, 0, 0);
    column->setSpacing(0);

    auto* status = new QHBoxLayout;
    status->setContentsMargins(18, 0, 0, 0);
    status->setSpacing(0);
    // A fixed width keeps the divider and caption in place while the text grows from "0%" to
    // "100%".
    _percent->setFixedWidth(105);
    status->addWidget(_percent);
    status->addWidget(picture(QStringLiteral(":/assets/images/Vertical_Divider.png")));
    status->addSpacing(10);
    status->addWidget(_caption, 1);
    column->addLayout(status);
    column->addSpacing(8);

    auto* barRow = new QHBoxLayout;
    barRow->setContentsMargins(15, 0, 0, 0);
    barRow->addWidget(_bar, 0, Qt::AlignLeft);
    column->addLayout(barRow);
    column->addSpacing(15);

    auto* buttonRow = new QHBoxLayout;
    buttonRow->setContentsMargins(0, 0, 5, 0);
    buttonRow->addStretch(1);
    buttonRow->addWidget(_button);
    column->addLayout(buttonRow);
    column->addStretch(1);
    row->addWidget(columnBox, 0, Qt::AlignTop);
    row->addStretch(1);
    showState(UpdateState{});
}

QString UpdateView::formatPercent(double ratio) {
    // llround takes halves away from zero: 0.125 gives 12.5 and so "13%". "100%" can show early,
    // as 0.996 gives 99.6. The ratio is not clamped here.
    return QString::number(static_cast<qlonglong>(std::llround(ratio * 100.0))) + QStringLiteral("%");
}

void UpdateView::showState(const UpdateState& state) {
    _percent->setText(formatPercent(state.downloadRatio));
    _caption->setText(state.descText);
    _bar->setRatio(state.downloadRatio);
}

void UpdateView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    // The picture is scaled to the widget's rectangle, whatever its own size.
    painter.drawPixmap(rect(), _background);
}

UpdatePage::UpdatePage(network::NetworkController* networkController, AppInfoRepository* appInfoRepository,
                       QWidget* parent)
    : QWidget(parent), networkController(networkController), appInfoRepository(appInfoRepository),
      _bloc(nullptr), _view(new UpdateView) {
    (new core::Scope(this))->offer(networkController).offer(appInfoRepository);
    auto* scope = new core::Scope(this);
    scope->create<UpdateBloc>([networkController, appInfoRepository]() {
        return std::make_unique<UpdateBloc>(networkController, appInfoRepository);
    });
    // Must follow the create above, which registers what is looked up here. The pointer is
    // borrowed: the factory's unique_ptr goes to the scope.
    _bloc = core::Scope::lookup<UpdateBloc>(this);
    auto* layout = new QGridLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(_view, 0, 0);
    setFixedSize(_view->size());
    // Shows what the bloc already holds, so the view is right even when no change follows.
    _view->showState(_bloc->state());
    _bloc->listen(this, [this](const UpdateState& state) { _view->showState(state); });
    // The button is not disabled and no state is checked here: every press becomes an event, and
    // what it does is left to the bloc.
    connect(_view->button(), &QAbstractButton::clicked, this, [this]() { _bloc->add(StartUpdateEvent{}); });
    connect(_bloc, &UpdateBloc::problem, this, &UpdatePage::tell);
}

void UpdatePage::tell(const QString& titleKey, const QString& descriptionKey, UpdateBloc::Remedy remedy) {
    auto* shell = core::Scope::find<LauncherAppBloc>(this);
    if (!shell)
        return;
    // OK is pressed some time later, when the page or its bloc may be gone; a QPointer turns null
    // then, where a plain pointer would dangle.
    QPointer<QWidget> self(this);
    QPointer<UpdateBloc> bloc(_bloc);
    shell->add(LauncherAppCommonDialogEvent{
        self, titleKey, descriptionKey, {DialogEvent{DialogButtonType::OK, [self, bloc, remedy]() {
                                                         if (remedy == UpdateBloc::Remedy::quit) {
                                                             platform::exitProcess(0);
                                                             return;
                                                         }
                                                         // Closed before the retry is sent: a retry that
                                                         // fails can raise a new problem dialog, and closing
                                                         // the top one afterwards could hit that instead.
                                                         core::Navigator::closeTopDialog(self);
                                                         if (remedy == UpdateBloc::Remedy::retry && bloc)
                                                             bloc->add(StartUpdateEvent{});
                                                     }}}});
}

} // namespace features::update

/*
 * Lines up refresh, minimise and close, and wires the last two; the refresh button handles its own
 * clicks. Minimise acts at once, while close sends a question with two answers to the
 * LauncherAppBloc found through the scopes, and the window closes from the OK answer.
 */
#include "features/launcher_app/widget/window_buttons.h"

#include "core/ui/navigator.h"
#include "core/ui/picture_button.h"
#include "core/ui/scope.h"
#include "core/ui/window_control.h"
#include "features/launcher_app/bloc/launcher_app_bloc.h"
#include "features/launcher_app/widget/refresh_button.h"

#include <QHBoxLayout>

namespace features::launcher_app {

using features::dialog::DialogButtonType;
using features::dialog::DialogEvent;

WindowButtons::WindowButtons(QWidget* parent)
    : QWidget(parent), _refresh(new RefreshButtonState),
      _minimize(new core::PictureButton(QStringLiteral(":/assets/images/Btn_Minimize.png"))),
      _close(new core::PictureButton(QStringLiteral(":/assets/images/Btn_Close.png"))) {
    auto* row = new QHBoxLayout(this);
    // The right gap of 31 belongs to the row itself, so a parent can place it flush with its own
    // edge. With three buttons 24 wide, the row asks for 72 + 23 + 25 + 31 = 151.
    row->setContentsMargins(0, 0, 31, 0);
    row->setSpacing(0);
    row->addWidget(_refresh, 0, Qt::AlignVCenter);
    row->addSpacing(23);
    row->addWidget(_minimize, 0, Qt::AlignVCenter);
    row->addSpacing(25);
    row->addWidget(_close, 0, Qt::AlignVCenter);

    // Picture buttons say nothing to a screen reader by themselves.
    _refresh->setAccessibleName(QStringLiteral("새로 고침"));
    _refresh->setAccessibleDescription(QStringLiteral("공지와 버전 정보를 서비스에서 다시 불러옵니다"));
    _minimize->setAccessibleName(QStringLiteral("최소화"));
    _minimize->setAccessibleDescription(QStringLiteral("런처 창을 작업 표시줄로 내립니다"));
    _close->setAccessibleName(QStringLiteral("닫기"));
    _close->setAccessibleDescription(QStringLiteral("런처를 종료할지 묻습니다"));

    connect(_minimize, &QAbstractButton::clicked, this, []() { core::WindowControl::minimize(); });
    connect(_close, &QAbstractButton::clicked, this, &WindowButtons::askToClose);
}

// The same question whatever runs: OK closes the window even during a download or setup.
void WindowButtons::askToClose() {
    // Copied into the CANCEL handler, which can run after the button is gone; the QPointer is then
    // null rather than dangling.
    QPointer<QAbstractButton> closeButton = _close;
    auto* bloc = core::Scope::find<LauncherAppBloc>(this);
    // Without that bloc in reach, the click does nothing.
    if (!bloc)
        return;
    bloc->add(LauncherAppCommonDialogEvent{
        QPointer<QWidget>(closeButton.data()),
        QStringLiteral("STR_CLOSE_LAUNCHER_CONFIRM_POPUP_TITLE"),
        QStringLiteral("STR_CLOSE_LAUNCHER_CONFIRM_POPUP_DESC"),
        {DialogEvent{DialogButtonType::OK, []() { core::WindowControl::close(); }},
         DialogEvent{DialogButtonType::CANCEL,
                     [closeButton]() { core::Navigator::closeTopDialog(closeButton); }}}});
}

} // namespace features::launcher_app

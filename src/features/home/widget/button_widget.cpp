#include "features/home/widget/button_widget.h"

#include "core/base/log.h"
#include "core/network/network_controller.h"
#include "core/ui/picture_layer.h"
#include "core/ui/scope.h"
#include "core/ui/text_style.h"
#include "features/app_info/bloc/app_info_bloc.h"
#include "features/app_info/domain/app_info_decisions.h"
#include "features/install/bloc/install_bloc.h"
#include "features/launcher_app/bloc/launcher_app_bloc.h"
#include "features/launcher_app/domain/launcher_app_repository.h"

#include <QGraphicsDropShadowEffect>
#include <QLabel>

namespace features::home {

using features::app_info::AppInfoBloc;
using features::app_info::isRunnable;
using features::install::buttonText;
using features::install::InstallBloc;
using features::install::InstallButtonClickEvent;
using features::install::InstallInitState;
using features::install::InstallNotInstallState;
using features::install::InstallReadyToRunState;
using features::install::InstallState;
using features::install::InstallUpdateRequiredState;
using features::launcher_app::LauncherAppBloc;
using features::launcher_app::LauncherAppInternetErrorEvent;
using features::launcher_app::LauncherAppRepository;

namespace {
const core::TextStyle kCaption{34, 700, 0.25, QColor::fromRgba(0xFF206DFF)};
constexpr int kCaptionTop = 48;
} // namespace

MainButton::MainButton(QWidget* caption, QWidget* parent)
    : core::PictureButton(QStringLiteral(":/assets/images/Btn_BG.png"), parent), _caption(caption) {
    // The picture is light: a dark wash reads as pressed.
    setWashColor(QColor(0, 0, 0, 20));
    caption->setParent(this);
    caption->setAttribute(Qt::WA_TransparentForMouseEvents);
}

void MainButton::resizeEvent(QResizeEvent* event) {
    core::PictureButton::resizeEvent(event);
    placeCaption();
}

void MainButton::placeCaption() {
    const QSize text = _caption->sizeHint();
    _caption->setGeometry((width() - text.width()) / 2, kCaptionTop, text.width(), text.height());
}

ButtonWidget::ButtonWidget(const InstallState& state, QWidget* parent)
    : QWidget(parent),
      _character(new core::PictureLayer(QStringLiteral(":/assets/images/Launcher_Character.png"),
                                        Qt::AlignRight | Qt::AlignTop, this)),
      _caption(GetButtonTextWidget(state)), _button(new MainButton(_caption, this)) {
    core::logLine(QStringLiteral("buttonWidget build"));
    logCaption(state);
    describe(state);
    connect(_button, &QAbstractButton::clicked, this, &ButtonWidget::onClick);
}

void ButtonWidget::setState(const InstallState& state) {
    core::logLine(QStringLiteral("buttonWidget build"));
    const QString text = captionText(state);
    if (_caption->text() == text)
        return;
    _caption->setText(text);
    _button->placeCaption();
    logCaption(state);
    describe(state);
}

// What the player reads on the button, so a log shows what was offered at each moment and
// something outside the window (support, the demo check) can follow the journey.
void ButtonWidget::logCaption(const InstallState& state) {
    core::logLine(QStringLiteral("mainButton : Zenthra ") + buttonText(state));
}

// A screen reader hears the caption as the button's name and what a press does as its
// description, both following the state.
void ButtonWidget::describe(const InstallState& state) {
    _button->setAccessibleName(QStringLiteral("Zenthra ") + buttonText(state));
    const QString description = std::visit(
        [](const auto& s) -> QString {
            using S = std::decay_t<decltype(s)>;
            if constexpr (std::is_same_v<S, InstallNotInstallState>)
                return QStringLiteral("Zenthra를 내려받아 설치합니다");
            else if constexpr (std::is_same_v<S, InstallUpdateRequiredState>)
                return QStringLiteral("Zenthra 업데이트를 내려받아 설치합니다");
            else if constexpr (std::is_same_v<S, InstallReadyToRunState>)
                return QStringLiteral("Zenthra를 실행하고 런처를 닫습니다");
            else if constexpr (std::is_same_v<S, InstallInitState>)
                return QStringLiteral("설치 상태를 확인하는 중입니다");
            else
                return QStringLiteral("설치 중입니다");
        },
        state);
    _button->setAccessibleDescription(description);
}

QString ButtonWidget::captionText(const InstallState& state) {
    return QStringLiteral("<span style=\"color:#206DFF\">Zenthra&nbsp;</span>"
                          "<span style=\"color:#000000\">%1</span>")
        .arg(buttonText(state).toHtmlEscaped());
}

QList<core::TextStyle> ButtonWidget::textStyles() {
    return {kCaption};
}

QLabel* ButtonWidget::GetButtonTextWidget(const InstallState& state) {
    auto* label = new QLabel;
    label->setTextFormat(Qt::RichText);
    // Rich text is laid out the moment it is set, before the label reaches the home screen
    // whose Pretendard it is drawn in: the family is named here so that no other face is loaded
    // for a layout that would be thrown away.
    label->setFont(kCaption.font(core::screensFont()));
    label->setText(captionText(state));
    auto* shadow = new QGraphicsDropShadowEffect(label);
    shadow->setColor(QColor::fromRgba(0xCCFFFFFF));
    shadow->setOffset(0, 4);
    shadow->setBlurRadius(4);
    label->setGraphicsEffect(shadow);
    return label;
}

void ButtonWidget::resizeEvent(QResizeEvent*) {
    // Both placed by their right edge: the character 15 and the button 60 from the right.
    _character->setGeometry(0, 20, width() - 15, height() - 20);
    _button->move(width() - 60 - _button->width(), 510);
}

void ButtonWidget::onClick() {
    auto* controller = core::Scope::find<network::NetworkController>(this);
    auto* installBloc = core::Scope::find<InstallBloc>(this);
    if (!controller || !installBloc)
        return;
    // Starting an installed Zenthra needs no network: with offline play allowed, only a click
    // that downloads asks for a connection.
    auto* repository = core::Scope::find<LauncherAppRepository>(this);
    const bool runs = repository && isRunnable(repository->appInfoRepository()->zenthraAppInfo.appState);
    if (controller->isConnected() || (runs && AppInfoBloc::offlinePlayAllowed())) {
        installBloc->add(InstallButtonClickEvent{});
    } else if (auto* shell = core::Scope::find<LauncherAppBloc>(this)) {
        shell->add(LauncherAppInternetErrorEvent{_button});
    }
}

} // namespace features::home

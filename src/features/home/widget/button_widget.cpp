#include "features/home/widget/button_widget.h"

#include "core/log.h"
#include "core/network/network_controller.h"
#include "core/ui/picture_layer.h"
#include "core/ui/scope.h"
#include "core/ui/text_style.h"
#include "features/install/bloc/install_bloc.h"
#include "features/launcher_app/bloc/launcher_app_bloc.h"

#include <QGraphicsDropShadowEffect>
#include <QLabel>
#include <QPainter>

namespace {
const core::TextStyle kCaption{34, 700, 0.25, QColor::fromRgba(0xFF206DFF)};
constexpr int kCaptionTop = 48;
} // namespace

MainButton::MainButton(QWidget* caption, QWidget* parent)
    : QAbstractButton(parent), _background(QStringLiteral(":/assets/images/Btn_BG.png")), _caption(caption) {
    caption->setParent(this);
    caption->setAttribute(Qt::WA_TransparentForMouseEvents);
    setCursor(Qt::PointingHandCursor);
    setFixedSize(sizeHint());
}

QSize MainButton::sizeHint() const {
    return _background.isNull() ? QSize(420, 140) : _background.deviceIndependentSize().toSize();
}

void MainButton::resizeEvent(QResizeEvent*) {
    const QSize text = _caption->sizeHint();
    _caption->setGeometry((width() - text.width()) / 2, kCaptionTop, text.width(), text.height());
}

void MainButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawPixmap(rect(), _background);
    if (isDown() || underMouse()) {
        QImage wash = _background.toImage().convertToFormat(QImage::Format_ARGB32_Premultiplied);
        QPainter washPainter(&wash);
        washPainter.setCompositionMode(QPainter::CompositionMode_SourceIn);
        washPainter.fillRect(wash.rect(), QColor(0, 0, 0, isDown() ? 50 : 20));
        washPainter.end();
        painter.drawImage(rect(), wash);
    }
}

ButtonWidget::ButtonWidget(const InstallState& state, QWidget* parent)
    : QWidget(parent),
      _character(new core::PictureLayer(QStringLiteral(":/assets/images/Launcher_Character.png"),
                                        Qt::AlignRight | Qt::AlignTop, this)),
      _caption(GetButtonTextWidget(state)), _button(new MainButton(_caption, this)) {
    core::logLine(QStringLiteral("buttonWidget build"));
    connect(_button, &QAbstractButton::clicked, this, &ButtonWidget::onClick);
}

QLabel* ButtonWidget::GetButtonTextWidget(const InstallState& state) {
    auto* label = new QLabel;
    label->setTextFormat(Qt::RichText);
    label->setText(QStringLiteral("<span style=\"color:#206DFF\">Zenthra&nbsp;</span>"
                                  "<span style=\"color:#000000\">%1</span>")
                       .arg(buttonText(state).toHtmlEscaped()));
    label->setFont(kCaption.font(QFont()));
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
    auto* controller = core::Scope::find<NetworkController>(this);
    auto* installBloc = core::Scope::find<InstallBloc>(this);
    if (!controller || !installBloc)
        return;
    if (controller->isConnected()) {
        installBloc->add(InstallButtonClickEvent{});
    } else if (auto* shell = core::Scope::find<LauncherAppBloc>(this)) {
        shell->add(LauncherAppInternetErrorEvent{_button});
    }
}

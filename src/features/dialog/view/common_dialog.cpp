#include "features/dialog/view/common_dialog.h"

#include "core/env.h"
#include "core/launcher_exception.h"
#include "core/log.h"
#include "core/ui/picture_button.h"
#include "core/ui/text_style.h"

#include <QHBoxLayout>
#include <QPainter>

namespace {
const core::TextStyle kTitle{20, 700, 0.15, QColor(255, 255, 255)};
const core::TextStyle kDescription{16, 400, 0.15, QColor(255, 255, 255, 153)};
constexpr int kButtonMargin = 50;
} // namespace

CommonDialog::CommonDialog(QString titleKey, QString descriptionKey, QList<DialogEvent> buttons,
                           QWidget* parent)
    : QWidget(parent), titleKey(std::move(titleKey)), descriptionKey(std::move(descriptionKey)),
      buttons(std::move(buttons)), _background(QStringLiteral(":/assets/images/Popup_BG.png")),
      _buttonRow(new QWidget(this)) {
    setAttribute(Qt::WA_TranslucentBackground);
    auto* row = new QHBoxLayout(_buttonRow);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    for (const DialogEvent& entry : this->buttons) {
        QAbstractButton* button = getButton(entry);
        row->addWidget(button);
        _buttonWidgets << button;
    }
    setFixedSize(sizeHint());
}

QAbstractButton* CommonDialog::getButton(const DialogEvent& event) {
    auto* button = new core::PictureButton(dialogButtonPicture(event.buttonType));
    const auto action = event.onPressed;
    connect(button, &QAbstractButton::clicked, this, [action]() {
        if (action)
            action();
    });
    return button;
}

QSize CommonDialog::sizeHint() const {
    return _background.isNull() ? QSize(640, 340) : _background.deviceIndependentSize().toSize();
}

void CommonDialog::resizeEvent(QResizeEvent*) {
    const QSize row = _buttonRow->sizeHint();
    _buttonRow->setGeometry(width() - kButtonMargin - row.width(), height() - kButtonMargin - row.height(),
                            row.width(), row.height());
}

void CommonDialog::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::TextAntialiasing);
    if (!_background.isNull())
        painter.drawPixmap(rect(), _background);
    QString title, description;
    try {
        title = core::Env::get(titleKey);
        description = core::Env::get(descriptionKey);
    } catch (const core::LauncherException& error) {
        // Without its texts the dialog has nothing to say; its buttons still work.
        core::logLine(error.message());
        return;
    }
    // Neither text wraps: only a line break in the value starts a new line.
    const auto drawText = [&painter, this](const QString& text, const core::TextStyle& style,
                                           QPoint topLeft) {
        painter.setFont(style.font(font()));
        painter.setPen(style.color);
        const QRect area(topLeft, QSize(width() * 4, height() * 4));
        painter.drawText(area, Qt::AlignLeft | Qt::AlignTop | Qt::TextDontClip, text);
    };
    drawText(title, kTitle, QPoint(80, 80));
    drawText(description, kDescription, QPoint(80, 130));
}

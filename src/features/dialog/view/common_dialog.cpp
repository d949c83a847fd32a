#include "features/dialog/view/common_dialog.h"

#include "core/base/env.h"
#include "core/base/launcher_exception.h"
#include "core/base/log.h"
#include "core/ui/accessible_role.h"
#include "core/ui/fitted_text.h"
#include "core/ui/picture_button.h"
#include "core/ui/text_style.h"
#include "features/dialog/domain/dialog_texts.h"

#include <QAccessible>

#include <QHBoxLayout>
#include <QPainter>

#include <algorithm>

namespace features::dialog {

namespace {
const core::TextStyle kTitle{20, 700, 0.15, QColor(255, 255, 255)};
const core::TextStyle kDescription{16, 400, 0.15, QColor(255, 255, 255, 153)};
constexpr int kButtonMargin = 50;
constexpr int kTextLeft = 80;
} // namespace

CommonDialog::CommonDialog(QString titleKey, QString descriptionKey, QList<DialogEvent> buttons,
                           QWidget* parent)
    : QWidget(parent), titleKey(std::move(titleKey)), descriptionKey(std::move(descriptionKey)),
      buttons(std::move(buttons)), _background(QStringLiteral(":/assets/images/Popup_BG.png")),
      _buttonRow(new QWidget(this)) {
    setAttribute(Qt::WA_TranslucentBackground);
    core::setAccessibleRole(this,
                            reportsFailure(this->titleKey) ? QAccessible::AlertMessage : QAccessible::Dialog);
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
    button->setAccessibleName(dialogButtonCaption(event.buttonType));
    const auto action = event.onPressed;
    connect(button, &QAbstractButton::clicked, this, [action]() {
        if (action)
            action();
    });
    return button;
}

// A screen reader reads the dialog out as it appears: a dialog (an alert when it reports a
// failure) with its title as its name and its text as its description, announced as an alert
// where the bridge reads alerts (AT-SPI); the keyboard focus, which every bridge follows, is
// moved onto its first button by the navigator that opens it.
void CommonDialog::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    setAccessibleName(dialogText(titleKey).value_or(QString()));
    setAccessibleDescription(dialogText(descriptionKey).value_or(QString()));
    QAccessibleEvent alert(this, QAccessible::Alert);
    QAccessible::updateAccessibility(&alert);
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
        // The launcher's own dialogs fall back to their built-in texts; the contract's need .env.
        const std::optional<QString> foundTitle = dialogText(titleKey);
        const std::optional<QString> foundDescription = dialogText(descriptionKey);
        title = foundTitle ? *foundTitle : core::Env::get(titleKey);
        description = foundDescription ? *foundDescription : core::Env::get(descriptionKey);
    } catch (const core::LauncherException& error) {
        // Without its texts the dialog has nothing to say; its buttons still work.
        core::logLine(error.message());
        return;
    }
    // Neither text wraps: only a line break in the value starts a new line. Each line is cut
    // to the panel (an ellipsis marks the cut) and the description to the room above the
    // buttons, so a text of any length is drawn in the same short time.
    const int textWidth = width() - 2 * kTextLeft;
    const auto drawLines = [&painter](const QStringList& lines, const core::TextStyle& style, QPoint topLeft,
                                      const QFont& font) {
        painter.setFont(font);
        painter.setPen(style.color);
        const QFontMetrics metrics(font);
        int y = topLeft.y();
        for (const QString& line : lines) {
            painter.drawText(
                QRect(QPoint(topLeft.x(), y), QSize(metrics.horizontalAdvance(line) + 1, metrics.height())),
                Qt::AlignLeft | Qt::AlignTop | Qt::TextDontClip, line);
            y += metrics.lineSpacing();
        }
    };
    const QFont titleFont = kTitle.font(font());
    drawLines({core::fittedLine(title, titleFont, textWidth)}, kTitle, QPoint(kTextLeft, 80), titleFont);
    const QFont descriptionFont = kDescription.font(font());
    drawLines(shownDescription(description, descriptionFont), kDescription, QPoint(kTextLeft, 130),
              descriptionFont);
}

QStringList CommonDialog::shownDescription(const QString& text, const QFont& font) const {
    const int room = height() - kButtonMargin - _buttonRow->sizeHint().height() - 130;
    const int maxLines = std::max(1, room / std::max(1, QFontMetrics(font).lineSpacing()));
    QStringList lines;
    bool cut = false;
    const QStringList given = core::boundedText(text, core::maxShownCharacters, &cut).split(u'\n');
    for (qsizetype i = 0; i < given.size() && lines.size() < maxLines; ++i)
        lines << core::fittedLine(given[i], font, width() - 2 * kTextLeft);
    if ((cut || given.size() > maxLines) && !lines.isEmpty() && !lines.last().endsWith(QStringLiteral("…")))
        lines.last() = core::fittedLine(lines.last() + QStringLiteral("…"), font, width() - 2 * kTextLeft);
    return lines;
}

} // namespace features::dialog

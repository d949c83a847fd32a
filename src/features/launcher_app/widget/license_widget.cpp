/*
 * Shows a text link in the bottom-right corner of its widget and opens the address kept under
 * LICENSE_URL when it is clicked. The link button paints itself from the one style that
 * textStyles() hands out, and its click starts a coroutine that waits for the system's answer and
 * turns a refusal into an exception.
 */
#include "features/launcher_app/widget/license_widget.h"

#include "core/base/env.h"
#include "core/base/launcher_exception.h"
#include "core/base/task.h"
#include "core/ui/keyboard_focus.h"
#include "core/ui/text_style.h"
#include "platform/platform_services.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

namespace features::launcher_app {

namespace {

const core::TextStyle kLink{12, 500, 0, QColor::fromRgba(0x7FFFFFFF)};

// Text with a margin of 10 on every side inside its click area, and the usual press wash.
class LinkButton : public QPushButton {
public:
    explicit LinkButton(const QString& text) : QPushButton(text) {
        setCursor(Qt::PointingHandCursor);
        setFlat(true);
        setFont(kLink.font(QFont()));
    }
    QSize sizeHint() const override {
        // Adds back the two margins of 10 that paintEvent takes off in each direction: a text
        // measuring 96 by 15 asks for 116 by 35.
        return QFontMetrics(font()).size(Qt::TextSingleLine, text()) + QSize(20, 20);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        if (isDown() || underMouse())
            painter.fillRect(rect(), QColor(255, 255, 255, isDown() ? 40 : 15));
        painter.setFont(font());
        painter.setPen(kLink.color);
        painter.drawText(rect().adjusted(10, 10, -10, -10), Qt::AlignCenter, text());
        if (core::showsKeyboardFocus(this))
            core::drawFocusMark(painter, rect().adjusted(4, 4, -4, -4), 4);
    }
    // A push button outside a dialog takes Space only; a link is followed with Enter too.
    void keyPressEvent(QKeyEvent* event) override {
        if (!core::pressOnEnter(this, event))
            QPushButton::keyPressEvent(event);
    }
};

} // namespace

QList<core::TextStyle> LicenseWidget::textStyles() {
    return {kLink};
}

LicenseWidget::LicenseWidget(QWidget* parent)
    : QWidget(parent), _link(new LinkButton(QStringLiteral("오픈소스 라이선스"))) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addStretch(1);
    auto* row = new QHBoxLayout;
    row->setContentsMargins(0, 0, 0, 0);
    row->addStretch(1);
    row->addWidget(_link);
    column->addLayout(row);
    column->addSpacing(16);
    _link->setAccessibleName(_link->text());
    _link->setAccessibleDescription(QStringLiteral("오픈소스 라이선스 페이지를 브라우저로 엽니다"));
    // A slot cannot await, so the task is handed to core::detach.
    connect(_link, &QAbstractButton::clicked, this, [this]() { core::detach(_launchURL()); });
}

QCoro::Task<> LicenseWidget::_launchURL() {
    const QUrl url(core::Env::get(QStringLiteral("LICENSE_URL")));
    // No member is used before or after this wait, so the widget may be destroyed while the page
    // is still opening. Code added below that touches one needs a QPointer check first.
    const bool opened = co_await platform::urlOpener().openUrl(url);
    if (!opened)
        throw core::LauncherException(QStringLiteral("Could not launch "));
}

} // namespace features::launcher_app

#include "features/maintenance/widget/maintenance_widget.h"

#include "core/ui/text_style.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace {

// A font with nothing but size, weight and spacing set: the family comes from the screen.
QLabel* styledLabel(const QString& text, const core::TextStyle& style) {
    auto* label = new QLabel(text);
    label->setFont(style.font(QFont()));
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, style.color);
    label->setPalette(palette);
    label->setTextFormat(Qt::PlainText);
    return label;
}

} // namespace

MaintenanceWidget::MaintenanceWidget(const MaintenanceData& maintenance, QWidget* parent) : QWidget(parent) {
    setFixedSize(boxSize);
    auto* column = new QVBoxLayout(this);
    // The box is wider than the list's viewport; the right margin keeps the date inside it.
    column->setContentsMargins(0, 0, 12, 0);
    column->setSpacing(0);
    column->setAlignment(Qt::AlignLeft | Qt::AlignTop);

    auto* first = new QHBoxLayout;
    first->setSpacing(0);
    first->addWidget(styledLabel(QStringLiteral("[공지]"), {16, 700, 0, QColor(0xFF72E128)}));
    first->addSpacing(5);
    auto* title = styledLabel(QString::fromStdString(maintenance.title()), {16, 700, 0, Qt::white});
    title->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    first->addWidget(title, 1);
    first->addWidget(
        styledLabel(formatNoticeDate(maintenance.enddatetime()), {12, 400, 0, QColor::fromRgba(0x6BFFFFFF)}));
    column->addLayout(first);
    column->addSpacing(8);
    auto* description = styledLabel(QString::fromStdString(maintenance.description()),
                                    {14, 400, 0.021, QColor::fromRgba(0xDE000000)});
    description->setWordWrap(true);
    description->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    column->addWidget(description, 1);
}

#include "features/maintenance/widget/maintenance_widget.h"

#include "core/ui/text_style.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

MaintenanceWidget::MaintenanceWidget(const MaintenanceData& maintenance, QWidget* parent) : QWidget(parent) {
    setFixedSize(boxSize);
    auto* column = new QVBoxLayout(this);
    // The box is wider than the list's viewport; the right margin keeps the date inside it.
    column->setContentsMargins(0, 0, 12, 0);
    column->setSpacing(0);
    column->setAlignment(Qt::AlignLeft | Qt::AlignTop);

    auto* first = new QHBoxLayout;
    first->setSpacing(0);
    first->addWidget(core::styledLabel(QStringLiteral("[공지]"), {16, 700, 0, QColor(0xFF72E128)}));
    first->addSpacing(5);
    auto* title = core::styledLabel(QString::fromStdString(maintenance.title()), {16, 700, 0, Qt::white});
    title->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    first->addWidget(title, 1);
    first->addWidget(core::styledLabel(formatNoticeDate(maintenance.enddatetime()),
                                       {12, 400, 0, QColor::fromRgba(0x6BFFFFFF)}));
    column->addLayout(first);
    column->addSpacing(8);
    auto* description = core::styledLabel(QString::fromStdString(maintenance.description()),
                                          {14, 400, 0.021, QColor::fromRgba(0xDE000000)});
    description->setWordWrap(true);
    description->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    column->addWidget(description, 1);
}

#include "features/maintenance/widget/maintenance_widget.h"

#include "core/ui/fitted_text.h"
#include "core/ui/text_style.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

#include <algorithm>

namespace features::maintenance {

namespace {
constexpr int kRightMargin = 12;
constexpr int kGap = 8;
const core::TextStyle kTitle{16, 700, 0, Qt::white};
const core::TextStyle kDescription{14, 400, 0.021, QColor::fromRgba(0xDE000000)};
const core::TextStyle kTag{16, 700, 0, QColor(0xFF72E128)};
const core::TextStyle kDate{12, 400, 0, QColor::fromRgba(0x6BFFFFFF)};
} // namespace

QList<core::TextStyle> MaintenanceWidget::textStyles() {
    return {kTag, kTitle, kDate, kDescription};
}

MaintenanceWidget::MaintenanceWidget(const MaintenanceData& maintenance, QWidget* parent)
    : QWidget(parent),
      // Only a bounded part of each text is kept: nothing beyond it could ever be shown.
      _fullTitle(core::boundedText(QString::fromStdString(maintenance.title().substr(
                                       0, static_cast<size_t>(core::maxShownCharacters) * 4)),
                                   core::maxShownCharacters)),
      _fullDescription(core::boundedText(QString::fromStdString(maintenance.description().substr(
                                             0, static_cast<size_t>(core::maxShownCharacters) * 4)),
                                         core::maxShownCharacters)),
      _title(core::styledLabel(QString(), kTitle)), _description(core::styledLabel(QString(), kDescription)) {
    // A text longer than what was kept must still show its ellipsis.
    if (maintenance.title().size() > static_cast<size_t>(_fullTitle.toUtf8().size()))
        _fullTitle += QStringLiteral("…");
    if (maintenance.description().size() > static_cast<size_t>(_fullDescription.toUtf8().size()))
        _fullDescription += QStringLiteral("…");
    setFixedSize(boxSize);
    auto* column = new QVBoxLayout(this);
    // The box is wider than the list's viewport; the right margin keeps the date inside it.
    column->setContentsMargins(0, 0, kRightMargin, 0);
    column->setSpacing(0);
    column->setAlignment(Qt::AlignLeft | Qt::AlignTop);

    auto* first = new QHBoxLayout;
    first->setSpacing(0);
    first->addWidget(core::styledLabel(QStringLiteral("[공지]"), kTag));
    first->addSpacing(5);
    _title->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    first->addWidget(_title, 1);
    first->addWidget(core::styledLabel(formatNoticeDate(maintenance.enddatetime()), kDate));
    column->addLayout(first);
    column->addSpacing(kGap);
    _description->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    _description->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Ignored);
    column->addWidget(_description, 1);
    // The boxes settle only when the widget is polished and laid out for showing: each time a
    // label's box changes, its text is fitted again. Nothing is fitted before the widget is
    // shown: until it is placed on its screen its labels have neither their boxes nor their
    // font, and measuring a notice in the system's font loads that font's fallback for its
    // script (megabytes of CJK faces for a Korean text) only to throw the result away.
    _title->installEventFilter(this);
    _description->installEventFilter(this);
}

bool MaintenanceWidget::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::Resize && (watched == _title || watched == _description))
        fitTexts();
    return QWidget::eventFilter(watched, event);
}

void MaintenanceWidget::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    fitTexts();
}

void MaintenanceWidget::fitTexts() {
    if (!isVisible())
        return;
    // The layout places the labels now (shown or not), so their boxes are known here.
    if (!_fitting) {
        _fitting = true;
        layout()->activate();
        _fitting = false;
    }
    _title->setText(core::fittedLine(_fullTitle, _title->font(), _title->width()));
    const QFontMetrics metrics(_description->font());
    const int lines = std::max(1, _description->height() / std::max(1, metrics.lineSpacing()));
    _description->setText(
        core::fittedLines(_fullDescription, _description->font(), _description->width(), lines).join(u'\n'));
}

void MaintenanceWidget::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    fitTexts();
}

void MaintenanceWidget::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if (event->type() == QEvent::FontChange)
        fitTexts();
}

} // namespace features::maintenance

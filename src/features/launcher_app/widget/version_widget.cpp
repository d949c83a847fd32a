/*
 * Paints two lines of text made from the environment settings and the installed version held by
 * the app info repository. build() ties repaints to state changes of the AppInfoBloc; each paint
 * composes the lines again but refits them only when the text, the width or the font has changed.
 */
#include "features/launcher_app/widget/version_widget.h"

#include "core/base/env.h"
#include "core/base/log.h"
#include "core/ui/fitted_text.h"
#include "core/ui/scope.h"
#include "core/ui/text_style.h"
#include "features/app_info/bloc/app_info_bloc.h"
#include "features/app_info/domain/app_info_repository.h"
#include "features/launcher_app/domain/launcher_app_repository.h"

#include <QPainter>

namespace features::launcher_app {

using features::app_info::AppInfoBloc;
using features::app_info::AppInfoState;

namespace {
const core::TextStyle kLine{14, 600, 0.25, QColor::fromRgba(0xFF2D90FA)};
constexpr int kTop = 3;
constexpr int kLeft = 8;
} // namespace

VersionWidget::VersionWidget(QWidget* parent) : QWidget(parent) {
    // Clicks pass through to what lies beneath, so the empty part of the box blocks nothing.
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void VersionWidget::build() {
    // Without an AppInfoBloc in reach the lines are still drawn, but no state change asks for a
    // repaint.
    if (auto* bloc = core::Scope::find<AppInfoBloc>(this))
        bloc->listen(this, [this](const AppInfoState&) { update(); });
}

QStringList VersionWidget::lines() const {
    const QString first = QStringLiteral("ZenthraLauncher ") +
                          core::Env::get(QStringLiteral("BUILD_VERSION")) + QStringLiteral("_") +
                          core::Env::get(QStringLiteral("SERVICE_PHASE")) + QStringLiteral(" ");
    std::optional<QString> installed;
    if (auto* repository = core::Scope::find<LauncherAppRepository>(this))
        installed = repository->appInfoRepository()->zenthraAppInfo.installedVersion;
    // Only an absent version reads "not installed"; an empty one stays empty.
    const QString second = QStringLiteral("Zenthra ") + installed.value_or(QStringLiteral("not installed")) +
                           QStringLiteral(" ");
    return {first, second};
}

QList<core::TextStyle> VersionWidget::textStyles() {
    return {kLine};
}

QSize VersionWidget::sizeHint() const {
    // Two lines of 20 below the top gap: 3 + 40 = 43. Painting steps by the font's own height
    // instead, so a larger style needs a larger figure here.
    return {420, kTop + 2 * 20};
}

void VersionWidget::paintEvent(QPaintEvent*) {
    QStringList text;
    try {
        text = lines();
    } catch (const core::LauncherException& error) {
        // An exception must not leave a Qt event handler, so this paint draws nothing and keeps
        // the fitted lines as they were.
        core::logLine(error.message());
        return;
    }
    QPainter painter(this);
    painter.setFont(kLine.font(font()));
    painter.setPen(kLine.color);
    const QFontMetrics metrics(painter.font());
    // The fitted width starts at -1, which no real width equals, so the first paint that gets here
    // fits the lines.
    if (text != _fittedFrom || width() != _fittedWidth || painter.font() != _fittedFont) {
        // The versions come from the registry and the environment file: any length, cut to fit.
        _fitted.clear();
        for (const QString& line : text)
            _fitted << core::fittedLine(line, painter.font(), width() - kLeft);
        _fittedFrom = text;
        _fittedWidth = width();
        _fittedFont = painter.font();
    }
    int y = kTop;
    for (const QString& line : _fitted) {
        painter.drawText(QRect(kLeft, y, width() - kLeft, metrics.height()), Qt::AlignLeft | Qt::AlignTop,
                         line);
        y += metrics.height();
    }
}

} // namespace features::launcher_app

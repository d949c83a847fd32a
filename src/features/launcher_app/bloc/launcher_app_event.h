#pragma once

#include "features/dialog/domain/dialog_event.h"

#include <QList>
#include <QPointer>
#include <QString>
#include <QWidget>

namespace features::launcher_app {

// Each event carries the screen position (`context`) from which its dialog is raised.

// No connection: a dialog whose only button ends the launcher.
struct LauncherAppInternetErrorEvent {
    QPointer<QWidget> context;
};

// Zenthra is neither installed nor offered: a dialog whose only button ends the launcher.
struct LauncherAppShowFatalErrorEvent {
    QPointer<QWidget> context;
};

// A dialog described by the environment keys of its texts and its buttons, left to right.
struct LauncherAppCommonDialogEvent {
    QPointer<QWidget> context;
    QString titleKey;
    QString descriptionKey;
    QList<dialog::DialogEvent> buttons;
};

// The launcher's self-update dialog.
struct LauncherAppUpdatePopupEvent {
    QPointer<QWidget> context;
};

// The start-up requests failed: a dialog whose only button ends the launcher.
struct LauncherAppServerErrorEvent {
    QPointer<QWidget> context;
};

} // namespace features::launcher_app

/*
 * Opens dialogs in answer to events and owns the state holders that the screens share. The error
 * events do not open a dialog themselves: they add a common-dialog event whose single button ends
 * the process. That event and the self-update event both end in showDialog, which finds the
 * navigator through the widget the event carries. The route it returns is dropped by the handlers,
 * so nothing here follows a dialog once it is open.
 */
#include "features/launcher_app/bloc/launcher_app_bloc.h"

#include "core/base/log.h"
#include "core/base/task.h"
#include "core/ui/navigator.h"
#include "features/app_info/bloc/app_info_bloc.h"
#include "features/dialog/view/common_dialog.h"
#include "features/launcher_app/domain/launcher_app_repository.h"
#include "features/maintenance/bloc/maintenance_bloc.h"
#include "features/system_info/bloc/system_info_bloc.h"
#include "features/update/view/update_page.h"
#include "platform/process_exit.h"

namespace features::launcher_app {

using features::app_info::AppInfoBloc;
using features::dialog::CommonDialog;
using features::dialog::DialogButtonType;
using features::dialog::DialogEvent;
using features::maintenance::MaintenanceBloc;
using features::system_info::SystemInfoBloc;
using features::update::UpdatePage;

// Both pointers are kept without ownership and read again when the update dialog opens, so the
// repository and the controller must outlive this object.
LauncherAppBloc::LauncherAppBloc(LauncherAppRepository* launcherAppRepository,
                                 network::NetworkController* networkController)
    : core::Bloc<LauncherAppState>(LauncherAppInitState{}), launcherAppRepository(launcherAppRepository),
      networkController(networkController) {
    // Asking for the system info repository creates it if this is its first use. AppInfoBloc is
    // given the whole LauncherAppRepository instead.
    _systemInfoBloc = std::make_unique<SystemInfoBloc>(launcherAppRepository->systemInfoRepository());
    _maintenanceBloc = std::make_unique<MaintenanceBloc>();
    _appInfoBloc = std::make_unique<AppInfoBloc>(launcherAppRepository, networkController);

    on<LauncherAppInternetErrorEvent>([this](const LauncherAppInternetErrorEvent& event) {
        raiseEndingDialog(event.context, QStringLiteral("STR_INTERNET_CONNECTION_ERROR_POPUP_TITLE"),
                          QStringLiteral("STR_INTERNET_CONNECTION_ERROR_POPUP_DESC"));
    });
    on<LauncherAppShowFatalErrorEvent>([this](const LauncherAppShowFatalErrorEvent& event) {
        raiseEndingDialog(event.context, QStringLiteral("STR_NO_ENABLE_VERSION_ERROR_POPUP_TITLE"),
                          QStringLiteral("STR_NO_ENABLE_VERSION_ERROR_POPUP_DESC"));
    });
    // Needs no captured object because showCommonDialog is static.
    on<LauncherAppCommonDialogEvent>([](const LauncherAppCommonDialogEvent& event) {
        showCommonDialog(event.context, event.titleKey, event.descriptionKey, event.buttons);
    });
    on<LauncherAppUpdatePopupEvent>(
        [this](const LauncherAppUpdatePopupEvent& event) { showUpdatePopup(event.context); });
    on<LauncherAppServerErrorEvent>([this](const LauncherAppServerErrorEvent& event) {
        raiseEndingDialog(event.context, QStringLiteral("STR_SERVER_ERROR_POPUP_TITLE"),
                          QStringLiteral("STR_SERVER_ERROR_POPUP_DESC"));
    });
}

// Defined here, where the three state holders are complete types; the header only declares them,
// and unique_ptr cannot delete an incomplete type.
LauncherAppBloc::~LauncherAppBloc() = default;

// The error dialogs offer no way back: their one button ends the launcher.
void LauncherAppBloc::raiseEndingDialog(const QPointer<QWidget>& context, const QString& titleKey,
                                        const QString& descriptionKey) {
    // Goes through the event, so ending dialogs take the same path as any other common dialog.
    add(LauncherAppCommonDialogEvent{
        context, titleKey, descriptionKey, {DialogEvent{DialogButtonType::OK, []() {
                                                            // The exit code is 0 even though an error led here,
                                                            // so a parent process cannot tell this end from a
                                                            // normal one by the code.
                                                            platform::exitProcess(0);
                                                        }}}});
}

core::Route* LauncherAppBloc::showDialog(QPointer<QWidget> context, QWidget* dialog) {
    // The QPointer reads as null once its widget is destroyed, which can happen between raising
    // the event and handling it.
    core::Navigator* navigator = context ? core::Navigator::rootOf(context) : nullptr;
    if (!navigator) {
        // The dialog has not been given to a navigator yet, so it is deleted here or it would
        // leak. A caller must not touch its dialog pointer after getting nullptr.
        delete dialog;
        core::logLine(QStringLiteral("No screen to open a dialog on"));
        return nullptr;
    }
    // The dialog lies on the frame's navigator but speaks in the font of the place that raised
    // it: the screens' Pretendard, or the frame's default.
    dialog->setFont(context->font());
    return navigator->pushModal(dialog);
}

core::Route* LauncherAppBloc::showCommonDialog(QPointer<QWidget> context, QString titleKey, QString descriptionKey,
                                               QList<DialogEvent> buttons) {
    // The dialog is built before the context is checked, so showDialog takes ownership of it
    // whether or not it can be shown.
    return showDialog(context, new CommonDialog(titleKey, descriptionKey, buttons));
}

core::Route* LauncherAppBloc::showUpdatePopup(QPointer<QWidget> context) {
    return showDialog(context, new UpdatePage(networkController, launcherAppRepository->appInfoRepository()));
}

} // namespace features::launcher_app

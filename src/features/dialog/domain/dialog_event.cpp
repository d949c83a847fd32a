/*
 * Maps a button type to its picture's resource path and to its spoken caption; the dialog asks
 * both functions for the same button, so a new type needs a case in each switch.
 */
#include "features/dialog/domain/dialog_event.h"

namespace features::dialog {

QString dialogButtonPicture(DialogButtonType type) {
    switch (type) {
    case DialogButtonType::OK:
        return QStringLiteral(":/assets/images/Btn_OK.png");
    case DialogButtonType::CANCEL:
        return QStringLiteral(":/assets/images/Btn_Cancel.png");
    case DialogButtonType::UPDATE:
        return QStringLiteral(":/assets/images/Btn_Update.png");
    }
    // A value outside the enumerators gives a null string instead of undefined behaviour.
    return {};
}

QString dialogButtonCaption(DialogButtonType type) {
    switch (type) {
    case DialogButtonType::OK:
        return QStringLiteral("확인");
    case DialogButtonType::CANCEL:
        return QStringLiteral("취소");
    case DialogButtonType::UPDATE:
        return QStringLiteral("업데이트");
    }
    return {};
}

} // namespace features::dialog

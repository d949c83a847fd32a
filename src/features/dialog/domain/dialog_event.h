#pragma once

#include <QString>

#include <functional>

namespace features::dialog {

// Which picture a dialog button shows.
enum class DialogButtonType {
    OK,
    CANCEL,
    UPDATE,
};

// One dialog button: its picture and what pressing it does (and nothing more: a press does
// not close the dialog by itself).
struct DialogEvent {
    DialogButtonType buttonType;
    std::function<void()> onPressed;
};

QString dialogButtonPicture(DialogButtonType type);
// The caption its picture shows ("확인", "취소", "업데이트"): the button's accessible name.
QString dialogButtonCaption(DialogButtonType type);

} // namespace features::dialog

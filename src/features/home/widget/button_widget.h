#pragma once

#include "core/ui/picture_button.h"
#include "core/ui/text_style.h"
#include "features/install/bloc/install_state.h"

class QLabel;

namespace features::home {

// The main button's click area: Btn_BG with the caption 48 below its top.
class MainButton : public core::PictureButton {
    Q_OBJECT
public:
    explicit MainButton(QWidget* caption, QWidget* parent = nullptr);
    // Centres the caption again after its text changed.
    void placeCaption();

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    QWidget* _caption;
};

// The character picture and the main button. One widget for the screen's whole life: a new
// InstallState changes its caption in place, so a click whose press and release straddle a
// state change still lands, and a dialog the click opens has a live place to open on.
class ButtonWidget : public QWidget {
    Q_OBJECT
public:
    explicit ButtonWidget(const install::InstallState& state, QWidget* parent = nullptr);

    // Shows `state`'s caption (prints "buttonWidget build", as each drawn state does).
    void setState(const install::InstallState& state);

    // "Zenthra " in blue and the state's word in black, both 34 bold with a white shadow.
    // The capital G is the contract's spelling (docs/ARCHITECTURE.md, Glossary).
    static QLabel* GetButtonTextWidget(const install::InstallState& state);
    // The caption's rich text for `state`.
    static QString captionText(const install::InstallState& state);
    // The text styles it draws in (made ready before the home screen is built).
    static QList<core::TextStyle> textStyles();

    MainButton* button() const { return _button; }
    QLabel* caption() const { return _caption; }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void onClick();
    // Logs "mainButton : Zenthra <word>" each time the caption changes.
    static void logCaption(const install::InstallState& state);
    // The main button's accessible name and description for `state`.
    void describe(const install::InstallState& state);

    QWidget* _character;
    QLabel* _caption;
    MainButton* _button;
};

} // namespace features::home

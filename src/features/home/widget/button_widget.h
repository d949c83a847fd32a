#pragma once

#include "features/install/bloc/install_state.h"

#include <QAbstractButton>
#include <QPixmap>

class QLabel;

// The main button's click area: Btn_BG with the caption 48 below its top.
class MainButton : public QAbstractButton {
    Q_OBJECT
public:
    explicit MainButton(QWidget* caption, QWidget* parent = nullptr);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    QPixmap _background;
    QWidget* _caption;
};

// The character picture and the main button, drawn for one InstallState.
class ButtonWidget : public QWidget {
    Q_OBJECT
public:
    explicit ButtonWidget(const InstallState& state, QWidget* parent = nullptr);

    // "Zenthra " in blue and the state's word in black, both 34 bold with a white shadow.
    static QLabel* GetButtonTextWidget(const InstallState& state);

    MainButton* button() const { return _button; }
    QLabel* caption() const { return _caption; }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void onClick();

    QWidget* _character;
    QLabel* _caption;
    MainButton* _button;
};

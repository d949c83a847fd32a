/*
 * Declares a row that hands out plain pointers to its three buttons; they are its children, so a
 * caller may use them only while the row lives.
 */
#pragma once

#include <QWidget>

class QAbstractButton;

namespace features::launcher_app {

class RefreshButtonState;

// Refresh, minimise and close, in the top-right corner.
class WindowButtons : public QWidget {
    Q_OBJECT
public:
    explicit WindowButtons(QWidget* parent = nullptr);

    RefreshButtonState* refreshButton() const { return _refresh; }
    QAbstractButton* minimizeButton() const { return _minimize; }
    QAbstractButton* closeButton() const { return _close; }

private:
    // Only asks; closing is left to the dialog's OK.
    void askToClose();

    RefreshButtonState* _refresh;
    QAbstractButton* _minimize;
    QAbstractButton* _close;
};

} // namespace features::launcher_app

#pragma once

#include "core/ui/text_style.h"

#include <QCoroTask>
#include <QWidget>

class QAbstractButton;

namespace features::launcher_app {

// The licence link at the bottom-right corner: opens the licence page in the default browser.
class LicenseWidget : public QWidget {
    Q_OBJECT
public:
    explicit LicenseWidget(QWidget* parent = nullptr);

    // The text styles it draws in (made ready before the home screen is built).
    static QList<core::TextStyle> textStyles();
    QAbstractButton* link() const { return _link; }
    // Fails with "Could not launch " when the system does not open the address.
    QCoro::Task<> _launchURL();

private:
    QAbstractButton* _link;
};

} // namespace features::launcher_app

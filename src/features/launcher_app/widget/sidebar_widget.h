#pragma once

#include <QWidget>

namespace features::launcher_app {

class RightSide;

// The overlay above every screen. Only its title area takes the mouse; everywhere else clicks
// reach the screen beneath.
class SidebarWidget : public QWidget {
    Q_OBJECT
public:
    explicit SidebarWidget(QWidget* parent = nullptr);

    // Builds the content once the widget sits under the root scopes.
    void build();
    RightSide* rightSide() const { return _rightSide; }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    RightSide* _rightSide = nullptr;
};

} // namespace features::launcher_app

#pragma once

#include <QWidget>

// The overlay above every screen: the frame's drag strips and window buttons live here.
class SidebarWidget : public QWidget {
    Q_OBJECT
public:
    explicit SidebarWidget(QWidget* parent = nullptr);
};

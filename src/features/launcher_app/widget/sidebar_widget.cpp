#include "features/launcher_app/widget/sidebar_widget.h"

SidebarWidget::SidebarWidget(QWidget* parent) : QWidget(parent) {
    // Until the frame's own controls are placed here the overlay lets every click through to
    // the screens beneath.
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

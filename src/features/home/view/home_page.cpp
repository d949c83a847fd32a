#include "features/home/view/home_page.h"

void HomePage::build() {
    setBackground(QStringLiteral(":/assets/images/Launcher_Home_BG.png"));
}

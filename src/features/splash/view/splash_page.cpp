#include "features/splash/view/splash_page.h"

void SplashPage::build() {
    setBackground(QStringLiteral(":/assets/images/Launcher_Splash_BG.png"));
}

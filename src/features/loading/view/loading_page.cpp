#include "features/loading/view/loading_page.h"

void LoadingPage::build() {
    setBackground(QStringLiteral(":/assets/images/Launcher_Loading_BG.png"));
}

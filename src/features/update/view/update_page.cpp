#include "features/update/view/update_page.h"

UpdatePage::UpdatePage(NetworkController* networkController, AppInfoRepository* appInfoRepository,
                       QWidget* parent)
    : QWidget(parent), networkController(networkController), appInfoRepository(appInfoRepository) {
    setFixedSize(600, 192);
}

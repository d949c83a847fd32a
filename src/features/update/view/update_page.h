#pragma once

#include <QWidget>

class NetworkController;
class AppInfoRepository;

// The content of the self-update dialog.
class UpdatePage : public QWidget {
    Q_OBJECT
public:
    UpdatePage(NetworkController* networkController, AppInfoRepository* appInfoRepository,
               QWidget* parent = nullptr);

    NetworkController* const networkController;
    AppInfoRepository* const appInfoRepository;
};

#pragma once

#include <QObject>

// Installed and offered versions of the launcher and of Zenthra.
class AppInfoRepository : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
};

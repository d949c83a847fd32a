#pragma once

#include <QObject>

// The machine description shared by the loading sequence and the login.
class SystemInfoRepository : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
};

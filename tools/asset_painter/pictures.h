#pragma once

#include "paint_kit.h"

#include <QString>

#include <vector>

// Every picture the launcher loads from assets/images, with its size in logical pixels.
struct Picture {
    QString name;
    QSizeF size;
    std::function<void(const kit::Canvas&)> paint;
};

const std::vector<Picture>& pictures();

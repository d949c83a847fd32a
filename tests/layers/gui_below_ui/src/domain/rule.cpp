/*
 * Logs every query, then accepts values above zero; 0 is refused.
 */
#include "domain/rule.h"

#include <QPixmap>

bool allowed(int value) {
    logLine("asked");
    return value > 0;
}

/*
 * Logs before it decides, so refused values leave a line too.
 */
#include "domain/rule.h"

bool allowed(int value) {
    logLine("asked");
    return value > 0;
}

/*
 * Logs first, then compares: 1 is accepted, 0 is not.
 */
#include "domain/rule.h"
#include "domain/gone.h"

bool allowed(int value) {
    logLine("asked");
    return value > 0;
}

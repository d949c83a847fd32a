/*
 * beta returns the constant 1, which alpha passes to its callers.
 */
#include "base/log.h"
#include "features/beta/beta.h"
int beta() { return 1; }

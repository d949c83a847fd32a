/*
 * alpha takes its result straight from beta, declared by the second include.
 */
#include "features/alpha/alpha.h"
#include "features/beta/beta.h"
int alpha() { return beta(); }

/*
 * gamma hands on beta's result unchanged, using the declaration included here.
 */
#include "features/beta/beta.h"
int gamma() { return beta(); }

/*
 * Declares the value check and passes base/log.h on to its includers.
 */
#pragma once

#include "base/log.h"

bool allowed(int value);

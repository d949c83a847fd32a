#pragma once

// The button's states are plain values that the install decisions produce; the state holder
// publishes them, and its screens read them through this header.
#include "features/install/domain/install_state.h"

/*
 * Declares beta, which alpha.cpp includes this header to call.
 */
#pragma once
int beta();

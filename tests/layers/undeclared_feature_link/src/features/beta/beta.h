/*
 * Declares beta alone, so including it brings in nothing else.
 */
#pragma once
int beta();

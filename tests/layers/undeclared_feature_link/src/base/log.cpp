/*
 * Prints a line through puts, which stops at an embedded null.
 */
#include "base/log.h"

#include <cstdio>

void logLine(const std::string& line) { std::puts(line.c_str()); }

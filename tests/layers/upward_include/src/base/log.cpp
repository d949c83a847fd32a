/*
 * Prints the line with puts, which appends the newline after it.
 */
#include "base/log.h"
#include "domain/rule.h"

#include <cstdio>

void logLine(const std::string& line) { std::puts(line.c_str()); }

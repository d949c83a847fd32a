/*
 * Writes a line to standard output; puts adds the newline itself.
 */
#include <cstdio>
#include <string>

void logLine(const std::string& line) { std::puts(line.c_str()); }

/*
 * Declares the line logger and includes std::string for its parameter.
 */
#pragma once

#include <string>

void logLine(const std::string& line);

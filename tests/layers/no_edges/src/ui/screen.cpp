/*
 * Answers true unconditionally; the include makes Qt Widgets headers necessary to compile.
 */
#include <QWidget>

bool shown() { return true; }

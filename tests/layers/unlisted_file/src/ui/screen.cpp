/*
 * Gives the domain rule's answer for the fixed value 1.
 */
#include <domain/rule.h>

#include <QWidget>

bool shown() { return allowed(1); }

/*
 * Declares the check on an int and needs no other header.
 */
#pragma once

bool allowed(int value);

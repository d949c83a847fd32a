/*
 * Declares one function without parameters, and pulls in no other header.
 */
#pragma once
int alpha();

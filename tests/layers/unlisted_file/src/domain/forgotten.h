/*
 * Declares a function returning int; the header depends on nothing else.
 */
#pragma once

int forgotten();

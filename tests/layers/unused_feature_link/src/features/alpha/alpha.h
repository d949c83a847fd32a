/*
 * Declares alpha without exposing that its result comes from beta.
 */
#pragma once
int alpha();

#pragma once

#include <QString>

// Composes the home screen, a dialog and the update dialog from the written pictures at the
// positions the launcher uses, so that a change of size can be judged at a glance.
bool writePreviews(const QString& imagesDir, const QString& outDir);

#pragma once

#include <QString>

namespace platform::posix {

// Why a folder cannot serve as one only this user enters; nothing set when it can.
struct FolderRefusal {
    int makeError = 0; // errno of the mkdir that failed (the parent cannot be written, …)
    QString why;       // "<path> : …", empty when the folder is fit
    bool fit() const { return why.isEmpty(); }
};

// Makes `path` (0700) when missing and takes it only when it is a real folder (not a link) of
// this user's; one this user made with looser rights is closed to others. Used wherever the
// launcher keeps something in a place others can reach (/tmp, the runtime folder).
FolderRefusal ownPrivateFolder(const QString& path);

} // namespace platform::posix

/*
 * Opens plain files through the Win32 layer and hands them on as C runtime descriptors. Both open
 * functions report failure as descriptor -1, and a file opened to write also brings its volume and
 * index, the same pair plainFileIdentity gives for a path, so the two can be compared. The caller
 * owns a returned descriptor and gives it back through closeDescriptor.
 */
#include "platform/file_identity.h"

#include "platform/windows/win32_services.h"

#include <QDir>

#include <windows.h>

#include <fcntl.h>
#include <io.h>

namespace platform {

namespace {

std::wstring wide(const QString& path) {
    return QDir::toNativeSeparators(path).toStdWString();
}

} // namespace

WritableFile openPlainFileToWrite(const QString& path, bool startOver, Sharing sharing) {
    const std::wstring name = wide(path);
    unsigned long code = 0;
    win32::UniqueHandle file =
        win32::openToWrite(name, startOver, sharing == Sharing::othersReadAndRename, &code);
    if (!file)
        return WritableFile{-1, {},
                            code == ERROR_BAD_FILE_TYPE ? QStringLiteral("not a plain file (a folder or a link)")
                                                        : QString::fromUtf8(win32::systemMessage(code, name))};
    const std::optional<win32::FileId> id = win32::fileIdOf(file.get());
    if (!id)
        return WritableFile{-1, {}, QStringLiteral("the system cannot say which file this is")};
    // From here the descriptor owns the handle: closing it closes the file.
    const int descriptor =
        _open_osfhandle(reinterpret_cast<intptr_t>(file.get()), _O_BINARY | (startOver ? 0 : _O_APPEND));
    // `file` still holds the handle here, so returning on a failed conversion closes it. It is
    // released only once the descriptor owns it; otherwise both would close the same handle.
    if (descriptor < 0)
        return WritableFile{-1, {}, QStringLiteral("no descriptor is left for the file")};
    file.release();
    return WritableFile{descriptor, FileIdentity{id->volume, id->index}, {}};
}

ReadableFile openPlainFileToRead(const QString& path) {
    const std::wstring name = wide(path);
    unsigned long code = 0;
    win32::UniqueHandle file = win32::openToRead(name, &code);
    if (!file) {
        // A missing file and a missing folder on the way to it both count as absent: the flag is
        // true and no reason is given, which sets this case apart from a real failure.
        if (code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND)
            return ReadableFile{-1, true, {}};
        return ReadableFile{-1, false,
                            code == ERROR_BAD_FILE_TYPE
                                ? QStringLiteral("not a plain file (a folder or a link)")
                                : QString::fromUtf8(win32::systemMessage(code, name))};
    }
    const int descriptor = _open_osfhandle(reinterpret_cast<intptr_t>(file.get()), _O_BINARY | _O_RDONLY);
    if (descriptor < 0)
        return ReadableFile{-1, false, QStringLiteral("no descriptor is left for the file")};
    file.release();
    return ReadableFile{descriptor, false, {}};
}

// Accepts the -1 of a failed open and then does nothing. Otherwise _close also closes the Win32
// handle beneath the descriptor.
void closeDescriptor(int descriptor) {
    if (descriptor >= 0)
        _close(descriptor);
}

std::optional<FileIdentity> plainFileIdentity(const QString& path) {
    const std::optional<win32::FileId> id = win32::plainFileIdAt(wide(path));
    if (!id)
        return std::nullopt;
    return FileIdentity{id->volume, id->index};
}

} // namespace platform

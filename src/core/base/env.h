#pragma once

#include <QHash>
#include <QString>

#include <optional>

namespace core {

// The process-wide table of deployment settings, loaded once from the .env file.
class Env {
public:
    // Parses the text of a .env file into key/value pairs. Pure: used by load() and tests.
    // Throws LauncherException naming the key when a value's references expand past
    // maxExpandedLength characters.
    static QHash<QString, QString> parse(const QString& text);

    // 64 KiB of text: far beyond any address, path or dialog text the launcher reads.
    static constexpr qsizetype maxExpandedLength = 64 * 1024;

    // Clears the table, reads and parses the file, stores the result. Throws LauncherException
    // when the file is missing or empty; the table then stays unloaded.
    static void load(const QString& path);

    // Replaces the table directly (tests and tools that build their configuration in code).
    static void loadFromText(const QString& text);

    static bool isLoaded();

    // Throws LauncherException when the table is not loaded or the key is absent.
    static QString get(const QString& key);
    // For the optional keys: the value, or nothing when the key is absent or no table is loaded.
    static std::optional<QString> find(const QString& key);

    // Where the launcher looks for its .env: $ZENTHRA_LAUNCHER_ENV when set, else beside the
    // executable.
    static QString defaultPath();
};

} // namespace core

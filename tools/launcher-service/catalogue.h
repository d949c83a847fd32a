#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

#include <optional>

// What the service offers: the current launcher and Zenthra with their setup programs, and
// the maintenance notices. Read from a JSON file:
//
//   {
//     "launcher": { "version": "1.0.1", "setupFile": "files/launcher-setup.sh", "isRequired": true },
//     "zenthra":  { "version": "1.2.0", "setupFile": "files/zenthra-setup.sh" },
//     "notices": [ { "title": "...", "description": "...",
//                    "begin": "2026-12-20T09:00:00Z", "end": 1766228400 } ]
//   }
//
// setupFile is relative to the catalogue's folder; times are seconds since 1970 or ISO 8601.
// Either application may be left out, in which case nothing is offered for it.
struct OfferedApp {
    QString version;
    QString setupPath; // absolute
    QString fileName;  // the name under /files/
    QString sha256;    // lower-case hex of the setup program
    qint64 size = 0;
    bool isRequired = false;
};

struct Notice {
    QString title;
    QString description;
    qint64 begin = 0;
    qint64 end = 0;
};

struct Catalogue {
    std::optional<OfferedApp> launcher;
    std::optional<OfferedApp> zenthra;
    QList<Notice> notices;

    // Throws std::runtime_error with a message naming the file and the fault.
    static Catalogue load(const QString& path);
};

/*
 * Reads a JSON catalogue into memory and checks it on the way, throwing std::runtime_error at the
 * first thing that does not fit, so a caller gets a complete catalogue or none. Catalogue::load
 * parses the document and hands its parts to small helpers. The file's path and the place inside
 * the document travel along with them, so that an error can name both. Each setup program is read
 * here for its size and SHA-256.
 */
#include "catalogue.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <stdexcept>

namespace {

// Callers count on this not returning: the lines after a call take the checked condition as met.
[[noreturn]] void bad(const QString& path, const QString& what) {
    throw std::runtime_error(("bad catalogue " + path + ": " + what).toStdString());
}

// An optional key may be absent, which gives an empty string, or present and empty; a value of
// another type, null included, fails either way.
QString text(const QString& path, const QJsonObject& object, const QString& key, const QString& where,
             bool required = true) {
    const QJsonValue value = object.value(key);
    if (value.isUndefined() && !required)
        return QString();
    if (!value.isString() || (required && value.toString().isEmpty()))
        bad(path, where + "." + key + " must be a non-empty string");
    return value.toString();
}

// An absent key gives 0. A text time is turned into seconds, so "2026-12-20T09:00:00Z" becomes
// 1797757200; one without a zone is read as local time.
qint64 time(const QString& path, const QJsonObject& object, const QString& key, const QString& where) {
    const QJsonValue value = object.value(key);
    if (value.isUndefined())
        return 0;
    if (value.isDouble())
        return value.toInteger();
    const QDateTime parsed = QDateTime::fromString(value.toString(), Qt::ISODate);
    if (!parsed.isValid())
        bad(path, where + "." + key + " must be seconds since 1970 or an ISO 8601 time");
    return parsed.toSecsSinceEpoch();
}

std::optional<OfferedApp> app(const QString& path, const QJsonObject& root, const QString& key) {
    if (!root.contains(key))
        return std::nullopt;
    if (!root.value(key).isObject())
        bad(path, key + " must be an object");
    const QJsonObject object = root.value(key).toObject();
    OfferedApp offered;
    offered.version = text(path, object, QStringLiteral("version"), key);
    const QString setup = text(path, object, QStringLiteral("setupFile"), key);
    // An absolute setupFile is kept as it is; a relative one starts at the catalogue's folder, not
    // the working directory.
    offered.setupPath = QFileInfo(QFileInfo(path).dir(), setup).absoluteFilePath();
    offered.fileName = QFileInfo(setup).fileName();
    offered.isRequired = object.value(QStringLiteral("isRequired")).toBool(false);
    QFile file(offered.setupPath);
    if (!file.open(QIODevice::ReadOnly))
        bad(path, key + ".setupFile cannot be read: " + offered.setupPath);
    QCryptographicHash hash(QCryptographicHash::Sha256);
    hash.addData(&file);
    offered.sha256 = QString::fromLatin1(hash.result().toHex());
    offered.size = file.size();
    return offered;
}

} // namespace

Catalogue Catalogue::load(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        bad(path, "cannot be read: " + file.errorString());
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(file.readAll(), &error);
    if (error.error != QJsonParseError::NoError)
        bad(path, "not JSON: " + error.errorString() + " at offset " + QString::number(error.offset));
    if (!document.isObject())
        bad(path, "the top level must be an object");
    const QJsonObject root = document.object();

    Catalogue catalogue;
    catalogue.launcher = app(path, root, QStringLiteral("launcher"));
    catalogue.zenthra = app(path, root, QStringLiteral("zenthra"));
    // Downloads are looked up by file name alone, so a/setup.sh and b/setup.sh could not be told
    // apart. Both applications may still share one and the same file.
    if (catalogue.launcher && catalogue.zenthra &&
        catalogue.launcher->fileName == catalogue.zenthra->fileName &&
        catalogue.launcher->setupPath != catalogue.zenthra->setupPath)
        bad(path, "the two setup files need different names");
    const QJsonValue notices = root.value(QStringLiteral("notices"));
    if (!notices.isUndefined() && !notices.isArray())
        bad(path, "notices must be an array");
    // A missing list becomes an empty array here, so the loop adds nothing.
    const QJsonArray list = notices.toArray();
    for (qsizetype i = 0; i < list.size(); ++i) {
        const QString where = QStringLiteral("notices[%1]").arg(i);
        if (!list.at(i).isObject())
            bad(path, where + " must be an object");
        const QJsonObject object = list.at(i).toObject();
        Notice notice;
        notice.title = text(path, object, QStringLiteral("title"), where);
        notice.description = text(path, object, QStringLiteral("description"), where, false);
        notice.begin = time(path, object, QStringLiteral("begin"), where);
        notice.end = time(path, object, QStringLiteral("end"), where);
        catalogue.notices << notice;
    }
    return catalogue;
}

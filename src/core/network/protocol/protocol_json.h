#pragma once

#include <QByteArray>
#include <QJsonValue>
#include <QString>

namespace google::protobuf {
class Message;
}

// Reading and writing launcher protocol messages as JSON. The service team's peers follow the
// proto3 JSON mapping, but the launcher holds itself to a stricter reading than the protobuf
// library would (an object where a list belongs fails, an unknown enum leaves the field unset),
// and writes members in field-number order, which QJsonObject cannot keep.
namespace protocol {

// The set fields of `message` as compact JSON (UTF-8, no whitespace), members in ascending
// field number. Strings set to "" are written; fields never set are left out. 64-bit integers
// are decimal strings, enums their names, nested messages objects, repeated fields arrays.
QByteArray writeJson(const google::protobuf::Message& message);

// The log form of a message: {name: value, name: value} in field-number order, no quotes.
QString toLogText(const google::protobuf::Message& message);

// The log form of a decoded JSON value: objects and arrays as above, text unchanged.
QString toLogText(const QJsonValue& value);

// Merges a decoded JSON value into `message`. The value must be an object; null members are
// skipped, unknown members ignored, members are found by JSON name and then by their
// lower_snake_case form. Throws core::LauncherException ("FormatException: ...") naming the
// path of the offending member from the root, e.g. maintenanceDatas[1].endDatetime.
void mergeFromJson(const QJsonValue& value, google::protobuf::Message* message);

// Decodes `bytes` as JSON and merges it as above. Empty text leaves the message empty; a body
// that is null fails like any other that is not an object. Throws core::LauncherException when the text is
// not JSON.
void mergeFromJsonText(const QByteArray& bytes, google::protobuf::Message* message);

// Valid JSON text without the whitespace between tokens, members in the order sent (which
// QJsonDocument would sort): the "res : " form of an object answer.
QString compactJsonText(const QByteArray& validJson);

// Decodes JSON text into a value; empty text gives an undefined value (the text "null" gives
// null). Throws core::LauncherException.
QJsonValue decodeJson(const QByteArray& bytes);

} // namespace protocol

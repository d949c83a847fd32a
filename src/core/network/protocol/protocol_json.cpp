/*
 * Converts protocol messages to JSON, from JSON and to log text by walking their descriptors
 * through protobuf reflection, so no message type is named here. Writing goes from writeMessage to
 * writeValue and back again for nested messages. Reading decodes the bytes into a QJsonValue, then
 * mergeMessage matches members to fields and readValue stores them, passing down a path that fail
 * puts into the exception. The log form borrows writeValue for scalars, so both outputs format
 * numbers and enums alike. Nothing is kept between calls; the message passed in is the only thing
 * changed.
 */
#include "core/network/protocol/protocol_json.h"

#include "core/base/json_string.h"
#include "core/base/launcher_exception.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>

#include <google/protobuf/descriptor.h>
#include <google/protobuf/message.h>
#include <google/protobuf/reflection.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

namespace protocol {

namespace gp = google::protobuf;

namespace {

QString q(const std::string& text) {
    return QString::fromStdString(text);
}

// Errors in matching a value to a field end here. An empty path means the outermost value and
// prints as (root). Being noreturn, it lets callers go on without a return of their own:
// readInteger ends in such a call.
[[noreturn]] void fail(const QString& path, const QString& what) {
    throw core::LauncherException(QStringLiteral("FormatException: ") + what + QStringLiteral(" at ") +
                                  (path.isEmpty() ? QStringLiteral("(root)") : path));
}

// Names the JSON type for error texts only. Undefined leaves the switch and shares the last
// return.
QString kindName(const QJsonValue& value) {
    switch (value.type()) {
    case QJsonValue::Null:
        return QStringLiteral("null");
    case QJsonValue::Bool:
        return QStringLiteral("bool");
    case QJsonValue::Double:
        return QStringLiteral("number");
    case QJsonValue::String:
        return QStringLiteral("string");
    case QJsonValue::Array:
        return QStringLiteral("array");
    case QJsonValue::Object:
        return QStringLiteral("object");
    case QJsonValue::Undefined:
        break;
    }
    return QStringLiteral("undefined");
}

// Builds the text from the field's declared protobuf type and full name, for instance: expected
// string for pkg.Msg.field, got number at a[1].b.
[[noreturn]] void wrongKind(const QString& path, const gp::FieldDescriptor* field, const QJsonValue& value) {
    fail(path, QStringLiteral("expected ") + q(field->type_name()) + QStringLiteral(" for ") +
                   q(field->full_name()) + QStringLiteral(", got ") + kindName(value));
}

// Fields sorted by number: descriptors list them in declaration order, which need not agree.
std::vector<const gp::FieldDescriptor*> fieldsByNumber(const gp::Descriptor* descriptor) {
    std::vector<const gp::FieldDescriptor*> fields;
    for (int i = 0; i < descriptor->field_count(); ++i)
        fields.push_back(descriptor->field(i));
    std::sort(fields.begin(), fields.end(),
              [](const auto* a, const auto* b) { return a->number() < b->number(); });
    return fields;
}

// Reflection does not allow HasField on a repeated field, so those count as set once they hold an
// element. An empty list is therefore left out by both the JSON writer and the log form.
bool isSet(const gp::Message& message, const gp::FieldDescriptor* field) {
    const gp::Reflection* reflection = message.GetReflection();
    return field->is_repeated() ? reflection->FieldSize(message, field) > 0
                                : reflection->HasField(message, field);
}

// ---- writing ----

void appendJsonString(QByteArray& out, const std::string& text) {
    // The view is given an explicit size, so a zero byte inside the text does not cut it short.
    out += core::jsonString(QByteArrayView(text.data(), static_cast<qsizetype>(text.size())));
}

void writeMessage(QByteArray& out, const gp::Message& message);

// Appends one value without its name. An index of 0 or more picks an element of a repeated field,
// and -1 means a singular field. The two must agree with the field's kind, because reflection has
// separate getters for each and rejects the wrong one.
void writeValue(QByteArray& out, const gp::Message& message, const gp::FieldDescriptor* field, int index) {
    const gp::Reflection* r = message.GetReflection();
    const bool rep = index >= 0;
    switch (field->cpp_type()) {
    case gp::FieldDescriptor::CPPTYPE_STRING:
        appendJsonString(out,
                         rep ? r->GetRepeatedString(message, field, index) : r->GetString(message, field));
        break;
    case gp::FieldDescriptor::CPPTYPE_BOOL:
        out +=
            (rep ? r->GetRepeatedBool(message, field, index) : r->GetBool(message, field)) ? "true" : "false";
        break;
    case gp::FieldDescriptor::CPPTYPE_INT32:
        out += QByteArray::number(rep ? r->GetRepeatedInt32(message, field, index)
                                      : r->GetInt32(message, field));
        break;
    case gp::FieldDescriptor::CPPTYPE_UINT32:
        out += QByteArray::number(rep ? r->GetRepeatedUInt32(message, field, index)
                                      : r->GetUInt32(message, field));
        break;
    case gp::FieldDescriptor::CPPTYPE_INT64:
        // Quoted because many JSON readers hold numbers as doubles, which are exact for whole
        // numbers only up to 2^53: 9007199254740993 would come back as 9007199254740992.
        out += '"' +
               QByteArray::number(static_cast<qlonglong>(rep ? r->GetRepeatedInt64(message, field, index)
                                                             : r->GetInt64(message, field))) +
               '"';
        break;
    case gp::FieldDescriptor::CPPTYPE_UINT64:
        out += '"' +
               QByteArray::number(static_cast<qulonglong>(rep ? r->GetRepeatedUInt64(message, field, index)
                                                              : r->GetUInt64(message, field))) +
               '"';
        break;
    case gp::FieldDescriptor::CPPTYPE_DOUBLE:
        // 17 significant digits are enough for any finite double to read back as the same value,
        // at the price of longer text: 0.1 becomes 0.10000000000000001.
        out += QByteArray::number(
            rep ? r->GetRepeatedDouble(message, field, index) : r->GetDouble(message, field), 'g', 17);
        break;
    case gp::FieldDescriptor::CPPTYPE_FLOAT:
        // The float is widened to double for the call, and 9 significant digits are enough to get
        // the same float back: 0.1f becomes 0.100000001.
        out += QByteArray::number(
            rep ? r->GetRepeatedFloat(message, field, index) : r->GetFloat(message, field), 'g', 9);
        break;
    case gp::FieldDescriptor::CPPTYPE_ENUM: {
        // The raw number is read rather than the descriptor, since a message can hold an enum
        // number its schema has no name for. Such a value is written as a bare number instead of
        // being lost.
        const int number =
            rep ? r->GetRepeatedEnumValue(message, field, index) : r->GetEnumValue(message, field);
        const gp::EnumValueDescriptor* value = field->enum_type()->FindValueByNumber(number);
        if (value)
            appendJsonString(out, value->name());
        else
            out += QByteArray::number(number);
        break;
    }
    case gp::FieldDescriptor::CPPTYPE_MESSAGE:
        writeMessage(out, rep ? r->GetRepeatedMessage(message, field, index) : r->GetMessage(message, field));
        break;
    }
}

// Writes the braces and the set members, recursing through writeValue for nested messages. A
// message with nothing set gives {}.
void writeMessage(QByteArray& out, const gp::Message& message) {
    out += '{';
    bool first = true;
    for (const gp::FieldDescriptor* field : fieldsByNumber(message.GetDescriptor())) {
        if (!isSet(message, field))
            continue;
        if (!first)
            out += ',';
        // Cleared only once a member is really written, so skipped fields leave no stray comma:
        // with fields 1 and 3 set and 2 unset, one comma is written.
        first = false;
        appendJsonString(out, field->json_name());
        out += ':';
        if (field->is_repeated()) {
            out += '[';
            const int size = message.GetReflection()->FieldSize(message, field);
            for (int i = 0; i < size; ++i) {
                if (i > 0)
                    out += ',';
                writeValue(out, message, field, i);
            }
            out += ']';
        } else {
            writeValue(out, message, field, -1);
        }
    }
    out += '}';
}

// ---- reading ----

QString snakeCase(const std::string& camel) {
    // Each ASCII capital becomes an underscore and its small letter, so endDatetime gives
    // end_datetime. Runs of capitals are split letter by letter, and a name already in lower snake
    // case passes through unchanged.
    QString out;
    for (const char c : camel) {
        if (c >= 'A' && c <= 'Z') {
            out += u'_';
            out += QChar(c - 'A' + 'a');
        } else {
            out += QChar(c);
        }
    }
    return out;
}

// Returns null when neither spelling matches, which mergeMessage takes as a member to ignore. The
// comparison is case-sensitive.
const gp::FieldDescriptor* findField(const gp::Descriptor* descriptor, const QString& member) {
    const std::string name = member.toStdString();
    for (int i = 0; i < descriptor->field_count(); ++i) {
        if (descriptor->field(i)->json_name() == name)
            return descriptor->field(i);
    }
    // A second full pass, so that a JSON name match on a later field still wins over a snake case
    // match on an earlier one.
    for (int i = 0; i < descriptor->field_count(); ++i) {
        if (snakeCase(descriptor->field(i)->name()) == member)
            return descriptor->field(i);
    }
    return nullptr;
}

template <typename Int>
Int readInteger(const QString& path, const gp::FieldDescriptor* field, const QJsonValue& value) {
    // Strings are accepted for all integer widths, which is how the 64-bit values from writeValue
    // come back in.
    if (value.isString()) {
        bool ok = false;
        const QString text = value.toString();
        Int result{};
        if constexpr (std::is_signed_v<Int>)
            result = static_cast<Int>(text.toLongLong(&ok));
        else
            result = static_cast<Int>(text.toULongLong(&ok));
        // Qt's conversion tolerates surrounding whitespace, so the trimmed comparison is what
        // refuses " 42" while "42" passes. An empty string fails through ok.
        if (!ok || text.trimmed() != text)
            fail(path, QStringLiteral("not a decimal integer for ") + q(field->full_name()) +
                           QStringLiteral(": ") + text);
        return result;
    }
    if (value.isDouble()) {
        const QVariant variant = value.toVariant();
        if (variant.typeId() == QMetaType::LongLong) {
            const qint64 v = variant.toLongLong();
            if (std::is_unsigned_v<Int> && v < 0)
                fail(path, QStringLiteral("negative value for ") + q(field->full_name()));
            return static_cast<Int>(v);
        }
        const double d = value.toDouble();
        // Numbers not held as integers come here, so 1.5 is refused by the trunc test. For the
        // 64-bit types the maximum rounds up to 2^63 or 2^64 as a double, which no longer fits;
        // testing with >= keeps that value away from the cast below, where it would be undefined.
        if (std::trunc(d) != d || d < static_cast<double>(std::numeric_limits<Int>::min()) ||
            d >= static_cast<double>(std::numeric_limits<Int>::max()))
            fail(path, QStringLiteral("not an integer for ") + q(field->full_name()));
        return static_cast<Int>(d);
    }
    wrongKind(path, field, value);
}

void mergeMessage(const QJsonObject& object, gp::Message* message, const QString& path);

// Reads one value (a singular field, or one element of a repeated one) into the message.
void readValue(const QJsonValue& value, gp::Message* message, const gp::FieldDescriptor* field,
               const QString& path) {
    // The kind is checked before anything is stored, so a mismatch throws with this field
    // untouched. A null that reaches this point, as a list element does, is a mismatch too.
    const gp::Reflection* r = message->GetReflection();
    const bool rep = field->is_repeated();
    switch (field->cpp_type()) {
    case gp::FieldDescriptor::CPPTYPE_STRING: {
        if (!value.isString())
            wrongKind(path, field, value);
        const std::string text = value.toString().toStdString();
        // This pattern recurs below: a repeated field grows by one element, while a singular one
        // has its earlier value replaced.
        rep ? r->AddString(message, field, text) : r->SetString(message, field, text);
        return;
    }
    case gp::FieldDescriptor::CPPTYPE_BOOL:
        if (!value.isBool())
            wrongKind(path, field, value);
        rep ? r->AddBool(message, field, value.toBool()) : r->SetBool(message, field, value.toBool());
        return;
    case gp::FieldDescriptor::CPPTYPE_INT32: {
        const auto v = readInteger<qint32>(path, field, value);
        rep ? r->AddInt32(message, field, v) : r->SetInt32(message, field, v);
        return;
    }
    case gp::FieldDescriptor::CPPTYPE_UINT32: {
        const auto v = readInteger<quint32>(path, field, value);
        rep ? r->AddUInt32(message, field, v) : r->SetUInt32(message, field, v);
        return;
    }
    case gp::FieldDescriptor::CPPTYPE_INT64: {
        const auto v = readInteger<qint64>(path, field, value);
        rep ? r->AddInt64(message, field, v) : r->SetInt64(message, field, v);
        return;
    }
    case gp::FieldDescriptor::CPPTYPE_UINT64: {
        const auto v = readInteger<quint64>(path, field, value);
        rep ? r->AddUInt64(message, field, v) : r->SetUInt64(message, field, v);
        return;
    }
    case gp::FieldDescriptor::CPPTYPE_DOUBLE:
    case gp::FieldDescriptor::CPPTYPE_FLOAT: {
        if (!value.isDouble())
            wrongKind(path, field, value);
        // Whole numbers pass as well, since QJsonValue reports every number as Double. Numbers
        // sent as strings do not.
        const double d = value.toDouble();
        if (field->cpp_type() == gp::FieldDescriptor::CPPTYPE_DOUBLE)
            rep ? r->AddDouble(message, field, d) : r->SetDouble(message, field, d);
        else
            rep ? r->AddFloat(message, field, static_cast<float>(d))
                : r->SetFloat(message, field, static_cast<float>(d));
        return;
    }
    case gp::FieldDescriptor::CPPTYPE_ENUM: {
        const gp::EnumDescriptor* type = field->enum_type();
        // Stays null for an unknown name or number and for a fraction. In a repeated field that
        // element is dropped, so three values with one unknown give a list of two.
        const gp::EnumValueDescriptor* found = nullptr;
        if (value.isString()) {
            found = type->FindValueByName(value.toString().toStdString());
        } else if (value.isDouble()) {
            const double d = value.toDouble();
            // The range test has to come before the cast, because converting a double outside the
            // range of int is undefined.
            if (std::trunc(d) == d && std::abs(d) <= std::numeric_limits<int>::max())
                found = type->FindValueByNumber(static_cast<int>(d));
        } else {
            wrongKind(path, field, value);
        }
        // A value this launcher does not know is left unset rather than failing the answer:
        // the service may add codes before the launcher learns them.
        if (found)
            rep ? r->AddEnumValue(message, field, found->number())
                : r->SetEnumValue(message, field, found->number());
        return;
    }
    case gp::FieldDescriptor::CPPTYPE_MESSAGE:
        if (!value.isObject())
            wrongKind(path, field, value);
        // Both calls make the submessage exist before its members are read, so {} still marks a
        // singular field as set and adds an empty element to a list. If a member inside then
        // fails, the partly filled submessage stays.
        mergeMessage(value.toObject(),
                     rep ? r->AddMessage(message, field) : r->MutableMessage(message, field), path);
        return;
    }
}

void mergeMessage(const QJsonObject& object, gp::Message* message, const QString& path) {
    const gp::Descriptor* descriptor = message->GetDescriptor();
    // Members are handled in QJsonObject's own order, not the order sent. The first bad member
    // throws, and what earlier members stored stays in the message.
    for (auto it = object.begin(); it != object.end(); ++it) {
        const QJsonValue value = it.value();
        // Null leaves whatever the field already held; it does not clear it.
        if (value.isNull())
            continue;
        const gp::FieldDescriptor* field = findField(descriptor, it.key());
        // Unknown members are passed over before their value is looked at, so no content in them
        // can make the answer fail.
        if (!field)
            continue;
        // The path grows with each level: member a at the root is a, its second element a[1], and
        // member b inside that a[1].b.
        const QString memberPath = path.isEmpty() ? it.key() : path + u'.' + it.key();
        if (field->is_repeated()) {
            // A lone value is not taken as a list of one. An empty array passes but adds nothing,
            // so the field looks the same as if it had not been sent.
            if (!value.isArray())
                fail(memberPath, QStringLiteral("expected an array for ") + q(field->full_name()) +
                                     QStringLiteral(", got ") + kindName(value));
            const QJsonArray array = value.toArray();
            for (qsizetype i = 0; i < array.size(); ++i)
                readValue(array.at(i), message, field, memberPath + u'[' + QString::number(i) + u']');
        } else {
            readValue(value, message, field, memberPath);
        }
    }
}

// ---- log form ----

QString logValue(const gp::Message& message, const gp::FieldDescriptor* field, int index);

// Mirrors writeMessage with unquoted names and text, so the result is for people to read and
// cannot be parsed back reliably.
QString logMessage(const gp::Message& message) {
    QStringList parts;
    for (const gp::FieldDescriptor* field : fieldsByNumber(message.GetDescriptor())) {
        if (!isSet(message, field))
            continue;
        QString value;
        if (field->is_repeated()) {
            QStringList items;
            const int size = message.GetReflection()->FieldSize(message, field);
            for (int i = 0; i < size; ++i)
                items << logValue(message, field, i);
            value = u'[' + items.join(QStringLiteral(", ")) + u']';
        } else {
            value = logValue(message, field, -1);
        }
        parts << q(field->json_name()) + QStringLiteral(": ") + value;
    }
    return u'{' + parts.join(QStringLiteral(", ")) + u'}';
}

QString logValue(const gp::Message& message, const gp::FieldDescriptor* field, int index) {
    // Nested messages must be taken here, before writeValue, which would render them as quoted
    // JSON.
    if (field->cpp_type() == gp::FieldDescriptor::CPPTYPE_MESSAGE) {
        const gp::Reflection* r = message.GetReflection();
        return logMessage(index >= 0 ? r->GetRepeatedMessage(message, field, index)
                                     : r->GetMessage(message, field));
    }
    QByteArray json;
    writeValue(json, message, field, index);
    // A leading quote marks strings, named enums and 64-bit integers. Decoding the literal removes
    // the quotes and undoes the escapes, so the int64 42, written as "42", is logged as 42.
    if (json.startsWith('"'))
        return decodeJson(json).toString();
    return QString::fromUtf8(json);
}

} // namespace

QByteArray writeJson(const gp::Message& message) {
    QByteArray out;
    writeMessage(out, message);
    return out;
}

QString toLogText(const gp::Message& message) {
    return logMessage(message);
}

// Recurses through arrays and objects. Object members come out in QJsonObject's order, so the log
// may list them differently from the body received.
QString toLogText(const QJsonValue& value) {
    switch (value.type()) {
    case QJsonValue::Object: {
        const QJsonObject object = value.toObject();
        QStringList parts;
        for (auto it = object.begin(); it != object.end(); ++it)
            parts << it.key() + QStringLiteral(": ") + toLogText(it.value());
        return u'{' + parts.join(QStringLiteral(", ")) + u'}';
    }
    case QJsonValue::Array: {
        QStringList parts;
        for (const QJsonValue& element : value.toArray())
            parts << toLogText(element);
        return u'[' + parts.join(QStringLiteral(", ")) + u']';
    }
    case QJsonValue::String:
        return value.toString();
    case QJsonValue::Bool:
        return value.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    case QJsonValue::Double: {
        // Integers are printed from the 64-bit value, so a large id keeps its last digits; the
        // double route would round it beyond 2^53.
        const QVariant variant = value.toVariant();
        if (variant.typeId() == QMetaType::LongLong)
            return QString::number(variant.toLongLong());
        return QString::number(value.toDouble(), 'g', 17);
    }
    case QJsonValue::Null:
    case QJsonValue::Undefined:
        break;
    }
    return QStringLiteral("null");
}

void mergeFromJson(const QJsonValue& value, gp::Message* message) {
    // Only an empty body reads as the empty message; a body that says null is not an object.
    if (value.isUndefined())
        return;
    if (!value.isObject())
        fail(QString(), QStringLiteral("expected a JSON object for ") +
                            q(message->GetDescriptor()->full_name()) + QStringLiteral(", got ") +
                            kindName(value));
    mergeMessage(value.toObject(), message, QString());
}

QJsonValue decodeJson(const QByteArray& bytes) {
    if (bytes.trimmed().isEmpty())
        return QJsonValue(QJsonValue::Undefined);
    // QJsonDocument only takes objects and arrays; wrapping lets a bare value through so that
    // the reading rules, not the parser, decide what to do with it.
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson("[" + bytes + "]", &error);
    // The wrapped text 1,2 parses as an array of two, so the size test is what refuses it. Text
    // such as {} x is already a parse error.
    if (error.error != QJsonParseError::NoError || !document.isArray() || document.array().size() != 1)
        throw core::LauncherException(QStringLiteral("FormatException: answer body is not JSON: ") +
                                      (error.error != QJsonParseError::NoError
                                           ? error.errorString()
                                           : QStringLiteral("more than one value")));
    return document.array().at(0);
}

// Copies the bytes outside strings except JSON's four whitespace characters, and those inside
// strings unchanged. Working byte by byte is sound in UTF-8, because no part of a multi-byte
// character equals a quote, a backslash or a space.
QString compactJsonText(const QByteArray& validJson) {
    QByteArray out;
    out.reserve(validJson.size());
    bool inString = false;
    bool escaped = false;
    for (const char c : validJson) {
        if (inString) {
            out += c;
            // An escape covers just the next byte. In \" the quote does not end the string, while
            // in \\" the second backslash uses up the escape and the quote does.
            if (escaped)
                escaped = false;
            else if (c == '\\')
                escaped = true;
            else if (c == '"')
                inString = false;
        } else if (c == '"') {
            inString = true;
            out += c;
        } else if (c != ' ' && c != '\t' && c != '\n' && c != '\r') {
            out += c;
        }
    }
    return QString::fromUtf8(out);
}

// Decoding finishes before the merge begins, so text that is not JSON throws with the message
// unchanged, unlike a bad member found during the merge.
void mergeFromJsonText(const QByteArray& bytes, gp::Message* message) {
    mergeFromJson(decodeJson(bytes), message);
}

} // namespace protocol

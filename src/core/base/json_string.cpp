/*
 * Builds a quoted JSON string byte by byte, escaping what JSON does not allow bare.
 */
#include "core/base/json_string.h"

namespace core {

QByteArray jsonString(QByteArrayView utf8) {
    QByteArray out;
    out.reserve(utf8.size() + 2);
    out += '"';
    for (const char byte : utf8) {
        // Where char is signed, UTF-8 bytes from 0x80 up would be negative, pass the `< 0x20` test
        // and be escaped by mistake.
        const auto c = static_cast<unsigned char>(byte);
        switch (c) {
        case '"':
            out += "\\\"";
            break;
        case '\\':
            out += "\\\\";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\r':
            out += "\\r";
            break;
        case '\t':
            out += "\\t";
            break;
        case '\b':
            out += "\\b";
            break;
        case '\f':
            out += "\\f";
            break;
        default:
            if (c < 0x20)
                out += QByteArray("\\u00") + QByteArray::number(c, 16).rightJustified(2, '0');
            else
                out += byte;
        }
    }
    out += '"';
    return out;
}

} // namespace core

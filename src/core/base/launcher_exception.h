#pragma once

#include <QString>

#include <exception>
#include <string>

namespace core {

// Every failure the launcher raises carries the system's own message text; co_await hands it
// to the caller unchanged, and the catch-all of a detached task logs exactly that text.
class LauncherException : public std::exception {
public:
    explicit LauncherException(QString message)
        : _message(std::move(message)), _utf8(_message.toStdString()) {}
    const QString& message() const noexcept { return _message; }
    const char* what() const noexcept override { return _utf8.c_str(); }

private:
    QString _message;
    std::string _utf8;
};

// The text of any caught exception, as a log line shows it.
QString describeException(std::exception_ptr error);

} // namespace core

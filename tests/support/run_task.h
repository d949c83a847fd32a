#pragma once

#include "core/base/launcher_exception.h"

#include <QCoroTask>
#include <QString>
#include <QTest>

#include <memory>
#include <optional>
#include <type_traits>
#include <source_location>

namespace testing_support {

namespace detail {

// What a task ended with. The runner and the collector share it: a runner that gives up on time
// returns while the task may still end later, and the collector then writes into this, never
// into the runner's finished frame.
template <typename T>
struct Outcome {
    std::optional<T> value;
    QString failure;
    bool done = false;
};
template <>
struct Outcome<void> {
    QString failure;
    bool done = false;
};

// Parameters, not captures: a coroutine must not refer to a lambda object that dies before it
// ends.
template <typename T>
QCoro::Task<> collect(QCoro::Task<T> task, std::shared_ptr<Outcome<T>> outcome) {
    try {
        if constexpr (std::is_void_v<T>)
            co_await std::move(task);
        else
            outcome->value = co_await std::move(task);
    } catch (const core::LauncherException& e) {
        outcome->failure = e.message();
    }
    outcome->done = true;
}

// Turns the loop until `done`, for at most `timeoutMs`; a task still running then fails the
// test where it was started.
inline bool waitForEnd(const bool& done, int timeoutMs, const std::source_location& where) {
    if (QTest::qWaitFor([&done]() { return done; }, timeoutMs))
        return true;
    const QByteArray message = "the task did not end within " + QByteArray::number(timeoutMs) + " ms";
    QTest::qFail(message.constData(), where.file_name(), static_cast<int>(where.line()));
    return false;
}

inline void report(const QString& failure, QString* error, const std::source_location& where) {
    if (error) {
        *error = failure;
    } else if (!failure.isNull()) {
        const QByteArray message = "the task failed: " + failure.toUtf8();
        QTest::qFail(message.constData(), where.file_name(), static_cast<int>(where.line()));
    }
}

} // namespace detail

// A task started without waiting for it, for a test that runs tasks side by side. The task and
// this handle share what it ended with, so a test that gives up before the end leaves the task
// nothing of its own frame to write into.
class StartedTask {
public:
    explicit StartedTask(QCoro::Task<> task) : _outcome(std::make_shared<detail::Outcome<void>>()) {
        detail::collect(std::move(task), _outcome);
    }
    bool done() const { return _outcome->done; }
    // The message of the core::LauncherException it ended with; null while running or when none.
    QString error() const { return _outcome->failure; }

private:
    std::shared_ptr<detail::Outcome<void>> _outcome;
};

inline StartedTask startTask(QCoro::Task<> task) {
    return StartedTask(std::move(task));
}

// Runs `task` on this thread's event loop until it ends, for at most `timeoutMs`, and gives its
// value. A task that fails with core::LauncherException gives nothing and its message goes into
// *error; without `error` that failure fails the test. A task that does not end in time fails
// the test ("the task did not end within … ms", at the caller's line) and *error reads "timed
// out". Call it from a test function and check the test's state (QTest::currentTestFailed)
// where carrying on would make no sense.
template <typename T>
std::optional<T> runTask(QCoro::Task<T> task, QString* error = nullptr, int timeoutMs = 30000,
                         std::source_location where = std::source_location::current()) {
    const auto outcome = std::make_shared<detail::Outcome<T>>();
    detail::collect(std::move(task), outcome);
    if (!detail::waitForEnd(outcome->done, timeoutMs, where)) {
        if (error)
            *error = QStringLiteral("timed out");
        return std::nullopt;
    }
    detail::report(outcome->failure, error, where);
    return std::move(outcome->value);
}

// The same for a task without a value: true when it ended without a failure.
inline bool runTask(QCoro::Task<> task, QString* error = nullptr, int timeoutMs = 30000,
                    std::source_location where = std::source_location::current()) {
    const auto outcome = std::make_shared<detail::Outcome<void>>();
    detail::collect(std::move(task), outcome);
    if (!detail::waitForEnd(outcome->done, timeoutMs, where)) {
        if (error)
            *error = QStringLiteral("timed out");
        return false;
    }
    detail::report(outcome->failure, error, where);
    return outcome->failure.isNull();
}

} // namespace testing_support

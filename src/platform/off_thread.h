#pragma once

#include <QCoroFuture>
#include <QCoroTask>
#include <QFuture>
#include <QPromise>
#include <QThread>

#include <memory>
#include <type_traits>
#include <utility>

namespace platform {

// Runs `work` on a thread of its own and resumes the awaiting coroutine on its own thread with
// the result, so a call that blocks (a start that waits for an elevation prompt, the wait for
// a program's end) never holds the event loop. `work` owns everything it touches and must not
// throw. The thread is a QThread, not a bare std::thread: Qt adopts a foreign thread that
// touches it (the promise), and on Windows the clean-up of an adopted thread that has ended
// crashed the launcher under Wine. It deletes itself once it has finished; a launcher that ends
// meanwhile is not held up by it.
template <typename Work>
QCoro::Task<std::invoke_result_t<Work>> offThread(Work work) {
    using Result = std::invoke_result_t<Work>;
    auto promise = std::make_shared<QPromise<Result>>();
    QFuture<Result> future = promise->future();
    promise->start();
    QThread* thread = QThread::create([promise, work = std::move(work)]() mutable {
        promise->addResult(work());
        promise->finish();
    });
    QObject::connect(thread, &QThread::finished, thread, &QObject::deleteLater);
    thread->start();
    co_return co_await future;
}

} // namespace platform

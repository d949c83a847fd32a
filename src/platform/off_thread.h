#pragma once

#include <QCoroFuture>
#include <QCoroTask>
#include <QFuture>
#include <QPromise>

#include <thread>
#include <type_traits>
#include <utility>

namespace platform {

// Runs `work` on a thread of its own and resumes the awaiting coroutine on its own thread with
// the result, so a call that blocks (a start that waits for an elevation prompt, the wait for
// a program's end) never holds the event loop. `work` owns everything it touches and must not
// throw; the thread is detached, so a launcher that ends meanwhile is not held up by it.
template <typename Work>
QCoro::Task<std::invoke_result_t<Work>> offThread(Work work) {
    using Result = std::invoke_result_t<Work>;
    QPromise<Result> promise;
    QFuture<Result> future = promise.future();
    promise.start();
    std::thread([promise = std::move(promise), work = std::move(work)]() mutable {
        promise.addResult(work());
        promise.finish();
    }).detach();
    co_return co_await future;
}

} // namespace platform

#pragma once

// Work that blocks (a transfer, a signature check that may fetch revocation lists, a start that
// waits for the elevation prompt) runs on a thread of its own and hands its result back to the
// awaiting coroutine, which resumes on its own thread. Every such thread is one that Qt creates
// (QThread), never a bare std::thread: Qt adopts a foreign thread the moment it touches a Qt
// object, and on Windows it tears an adopted thread down later, from a watcher thread of its
// own, instead of on the thread itself as it does for the threads it started.

#include <QCoroFuture>
#include <QCoroTask>
#include <QFuture>
#include <QObject>
#include <QPromise>
#include <QThread>

#include <exception>
#include <memory>
#include <type_traits>
#include <utility>

namespace core {

namespace detail {

// What the thread runs: the work, its result or its exception into the promise, then the
// promise finished, so the awaiting coroutine always resumes.
template <typename Result, typename Work>
auto handBack(std::shared_ptr<QPromise<Result>> promise, Work work) {
    return [promise = std::move(promise), work = std::move(work)]() mutable {
        try {
            promise->addResult(work());
        } catch (...) {
            promise->setException(std::current_exception());
        }
        promise->finish();
    };
}

template <typename Result>
std::shared_ptr<QPromise<Result>> startedPromise() {
    auto promise = std::make_shared<QPromise<Result>>();
    promise->start();
    return promise;
}

// The only coroutine here: it holds the future alone. The work never becomes a coroutine's
// parameter: GCC 12 destroys a capturing lambda passed to a coroutine from inside a co_await's
// expression twice. Callers that are coroutines name the work in a variable before the co_await
// for the same reason.
template <typename Result>
QCoro::Task<Result> awaitResult(QFuture<Result> future) {
    co_return co_await future;
}

} // namespace detail

// Runs `work` on a new thread and gives its result (or rethrows its exception) to the awaiting
// coroutine. The thread is not waited for by anyone: it deletes its QThread once it has
// finished, and a launcher that ends meanwhile is not held up by it. Call it from a thread that
// runs an event loop (the UI thread), where the deletion happens.
template <typename Work>
    requires(!std::is_void_v<std::invoke_result_t<Work>>)
QCoro::Task<std::invoke_result_t<Work>> offThread(Work work) {
    using Result = std::invoke_result_t<Work>;
    auto promise = detail::startedPromise<Result>();
    QFuture<Result> future = promise->future();
    QThread* thread = QThread::create(detail::handBack(std::move(promise), std::move(work)));
    QObject::connect(thread, &QThread::finished, thread, &QObject::deleteLater);
    thread->start();
    return detail::awaitResult(std::move(future));
}

// One thread at a time whose end its owner waits for (a download, which its owner cancels and
// joins when it goes away). The destructor joins.
class JoinableWorker {
public:
    JoinableWorker() = default;
    JoinableWorker(const JoinableWorker&) = delete;
    JoinableWorker& operator=(const JoinableWorker&) = delete;
    ~JoinableWorker() { join(); }

    // Joins the previous thread, then runs `work` on a new one as offThread does.
    template <typename Work>
        requires(!std::is_void_v<std::invoke_result_t<Work>>)
    QCoro::Task<std::invoke_result_t<Work>> run(Work work) {
        using Result = std::invoke_result_t<Work>;
        join();
        auto promise = detail::startedPromise<Result>();
        QFuture<Result> future = promise->future();
        _thread.reset(QThread::create(detail::handBack(std::move(promise), std::move(work))));
        _thread->start();
        return detail::awaitResult(std::move(future));
    }

    // A thread was started and not joined yet (it may have finished).
    bool joinable() const { return _thread != nullptr; }

    void join() {
        if (!_thread)
            return;
        _thread->wait();
        _thread.reset();
    }

private:
    std::unique_ptr<QThread> _thread;
};

} // namespace core

#pragma once

#include "core/aside.h"

#include <QObject>

#include <coroutine>
#include <exception>
#include <functional>
#include <optional>
#include <stop_token>
#include <utility>

namespace core {

// Screen work written straight on that waits for work off the screen thread without a loop
// of its own: `co_await aside(stage, work, context)` hands work to run_aside and the screen
// work goes on from the main loop once it has ended. Meanwhile the screen thread is free:
// a Close or Disconnect acts at once, whatever other work waits. work may use the screen
// work's locals (they stay until it has ended) but nothing of a window. Once context is gone
// when the work ends, the whole chain of screen work it belongs to is dropped: its locals
// go and nothing after the wait runs. A task starts when called; one that nobody awaits runs
// to its end by itself. Await a task into a local, never inside a condition or an && or ||:
// GCC 12 destroys a task awaited there while it still runs.
template <typename T = void> class ScreenTask;

class ScreenTaskPromise {
public:
    std::suspend_never initial_suspend() noexcept { return {}; }

    // An exception goes to the task awaiting this one, as a plain call's would; one that
    // nobody awaits ends the program, as one thrown into the main loop does.
    void unhandled_exception() { m_error = std::current_exception(); }

    struct Final {
        bool await_ready() noexcept { return false; }
        template <typename P> std::coroutine_handle<> await_suspend(std::coroutine_handle<P> h) noexcept
        {
            ScreenTaskPromise &p = h.promise();
            p.m_finished = true;
            if (p.m_continuation)
                return p.m_continuation;
            if (p.m_error && p.m_detached)
                unawaited(p.m_error);
            if (p.m_detached)
                h.destroy();
            return std::noop_coroutine();
        }
        void await_resume() noexcept {}
    };
    Final final_suspend() noexcept { return {}; }

    // The work of context ended after context went, or the program ended during the wait:
    // the outermost task of the chain goes, and with it every task it awaits, this one
    // included.
    void dropChain()
    {
        ScreenTaskPromise *root = this;
        while (root->m_awaiter)
            root = root->m_awaiter;
        if (root->m_detached)
            root->m_self.destroy();
        // A task someone still holds goes with its holder.
    }

protected:
    template <typename T> friend class ScreenTask;

    [[noreturn]] static void unawaited(const std::exception_ptr &e) noexcept { std::rethrow_exception(e); }

    std::coroutine_handle<> m_self;
    std::coroutine_handle<> m_continuation;
    ScreenTaskPromise *m_awaiter = nullptr;
    std::exception_ptr m_error;
    bool m_finished = false;
    bool m_detached = false;
};

template <typename T> struct ScreenTaskValue : ScreenTaskPromise {
    std::optional<T> value;
    void return_value(T v) { value = std::move(v); }
    T take() { return std::move(*value); }
};

template <> struct ScreenTaskValue<void> : ScreenTaskPromise {
    void return_void() {}
    void take() {}
};

template <typename T> class ScreenTask {
public:
    struct promise_type : ScreenTaskValue<T> {
        ScreenTask get_return_object()
        {
            const auto h = std::coroutine_handle<promise_type>::from_promise(*this);
            this->m_self = h;
            return ScreenTask(h);
        }
    };

    ScreenTask(ScreenTask &&other) noexcept : m_handle(std::exchange(other.m_handle, {})) {}
    ScreenTask &operator=(ScreenTask &&) = delete;
    ScreenTask(const ScreenTask &) = delete;
    ScreenTask &operator=(const ScreenTask &) = delete;

    ~ScreenTask()
    {
        if (!m_handle)
            return;
        promise_type &p = m_handle.promise();
        if (p.m_finished && p.m_error && !p.m_continuation)
            ScreenTaskPromise::unawaited(p.m_error);
        // Ended, or awaited by a task being dropped: it goes now. Otherwise nobody waits
        // for it any more and it goes once it has ended.
        if (p.m_finished || p.m_continuation)
            m_handle.destroy();
        else
            p.m_detached = true;
    }

    bool await_ready() const noexcept { return m_handle.promise().m_finished; }
    template <typename P> void await_suspend(std::coroutine_handle<P> awaiting) noexcept
    {
        m_handle.promise().m_continuation = awaiting;
        m_handle.promise().m_awaiter = &awaiting.promise();
    }
    T await_resume()
    {
        // Taken: the awaiter has it now, and the task no longer holds an error nobody saw.
        if (std::exception_ptr error = std::exchange(m_handle.promise().m_error, nullptr))
            std::rethrow_exception(error);
        return m_handle.promise().take();
    }

private:
    explicit ScreenTask(std::coroutine_handle<promise_type> h) : m_handle(h) {}
    std::coroutine_handle<promise_type> m_handle;
};

// What `co_await aside(...)` waits on.
class Aside {
public:
    Aside(JobStage stage, std::function<void(std::stop_token)> work, QObject *context, std::stop_source stop = {})
        : m_stage(stage), m_work(std::move(work)), m_context(context), m_stop(std::move(stop))
    {
    }

    bool await_ready() const noexcept { return false; }
    template <typename P> void await_suspend(std::coroutine_handle<P> h)
    {
        ScreenTaskPromise *promise = &h.promise();
        detail::run_aside_or_drop(
            m_stage, std::move(m_work), m_context, [h] { h.resume(); }, [promise] { promise->dropChain(); },
            std::move(m_stop));
    }
    void await_resume() const noexcept {}

private:
    JobStage m_stage;
    std::function<void(std::stop_token)> m_work;
    QObject *m_context;
    std::stop_source m_stop;
};

inline Aside aside(JobStage stage, std::function<void(std::stop_token)> work, QObject *context,
                   std::stop_source stop = {})
{
    return Aside(stage, std::move(work), context, std::move(stop));
}

} // namespace core

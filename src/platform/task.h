// Timed sequences: C++20 coroutines owned by a controller.
//
//   engine::Task setCard() {
//       co_await engine::wait(2.0);     // game seconds (scaled by the time scale)
//       co_await engine::waitRealtime(1.0);
//       co_await engine::nextFrame();
//       WebResponse r = co_await someCompletion;  // a Completion<T> set by a callback
//   }
//   startTask(setCard());
//
// A task runs synchronously up to its first suspension when started. The scheduler
// resumes it in the task phase of the first frame whose clock has reached the deadline.
// When its controller's object is hidden or destroyed, or its scene unloads, the task is
// destroyed without being resumed again: the code after the pending co_await never runs.
#pragma once

#include <coroutine>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace engine {

class TaskScheduler;

// What a suspended task waits for.
struct WakeCondition {
    enum class Kind { none, gameTime, realTime, nextFrame, ready };
    Kind kind = Kind::none;
    double until = 0;               // deadline for gameTime / realTime
    long long frame = 0;            // frame after which nextFrame resumes
    std::function<bool()> isReady;  // for Kind::ready
};

class Task {
  public:
    struct promise_type {
        TaskScheduler* scheduler = nullptr;
        WakeCondition wake;
        Task get_return_object() {
            return Task(std::coroutine_handle<promise_type>::from_promise(*this));
        }
        std::suspend_always initial_suspend() noexcept { return {}; }
        std::suspend_always final_suspend() noexcept { return {}; }
        void return_void() {}
        void unhandled_exception();
    };
    using Handle = std::coroutine_handle<promise_type>;

    Task() = default;
    explicit Task(Handle h) : handle_(h) {}
    Task(Task&& other) noexcept : handle_(std::exchange(other.handle_, {})) {}
    Task& operator=(Task&& other) noexcept;
    Task(const Task&) = delete;
    Task& operator=(const Task&) = delete;
    ~Task();

    bool valid() const { return static_cast<bool>(handle_); }
    bool done() const { return !handle_ || handle_.done(); }
    Handle release() { return std::exchange(handle_, {}); }

  private:
    Handle handle_;
};

// Awaitable: sets the wake condition of the awaiting task.
struct WaitAwaiter {
    WakeCondition condition;
    bool await_ready() const noexcept { return false; }
    void await_suspend(Task::Handle h);
    void await_resume() const noexcept {}
};

// Wait this many seconds of game time (scaled; 0 scale pauses the wait).
WaitAwaiter wait(double seconds);
// Wait this many seconds of real time (ignores the time scale).
WaitAwaiter waitRealtime(double seconds);
// Resume in the next frame.
WaitAwaiter nextFrame();
// Resume in the first frame in which `ready` returns true (checked each frame).
WaitAwaiter waitUntil(std::function<bool()> ready);

// A value that arrives later, from a callback on the main thread. A task can co_await it;
// anyone can set it once (later sets are ignored). Copies share the same state.
template <typename T>
class Completion {
  public:
    Completion() : state_(std::make_shared<std::optional<T>>()) {}
    void set(T value) const {
        if (!state_->has_value()) *state_ = std::move(value);
    }
    bool ready() const { return state_->has_value(); }
    const T& value() const { return **state_; }
    // A callback that sets this completion, for APIs taking std::function<void(T)>.
    std::function<void(T)> setter() const {
        auto state = state_;
        return [state](T v) {
            if (!state->has_value()) *state = std::move(v);
        };
    }

    // Awaiting it.
    bool await_ready() const noexcept { return ready(); }
    void await_suspend(Task::Handle h) const {
        auto state = state_;
        WaitAwaiter{{WakeCondition::Kind::ready, 0, 0, [state] { return state->has_value(); }}}
            .await_suspend(h);
    }
    T await_resume() const { return **state_; }

  private:
    std::shared_ptr<std::optional<T>> state_;
};

// Runs the tasks of one scene. Owners are opaque pointers (the controllers).
class TaskScheduler {
  public:
    TaskScheduler() = default;
    TaskScheduler(const TaskScheduler&) = delete;
    ~TaskScheduler();

    // Runs the task up to its first suspension and keeps it if it is not finished.
    void start(Task task, const void* owner);
    // Resumes every task whose wake condition holds. Tasks started during this call
    // already ran to their first suspension and wait for a later frame.
    void tick(double gameTime, double realTime, long long frame);
    // Ends the owner's tasks without resuming them.
    void cancelOwner(const void* owner);
    void cancelAll();
    size_t count() const { return tasks_.size(); }

    // The clock as seen by awaiters computing their deadlines.
    double gameTime() const { return gameTime_; }
    double realTime() const { return realTime_; }
    long long frame() const { return frame_; }
    void setClock(double gameTime, double realTime, long long frame) {
        gameTime_ = gameTime;
        realTime_ = realTime;
        frame_ = frame;
    }

  private:
    struct Entry {
        Task::Handle handle;
        const void* owner;
        bool running = false;    // on the call stack right now: destroyed once it suspends
        bool cancelled = false;  // cancelled while running
    };
    void compact();
    bool shouldWake(const WakeCondition& w) const;
    void resume(size_t index);

    std::vector<Entry> tasks_;
    double gameTime_ = 0, realTime_ = 0;
    long long frame_ = 0;
    bool ticking_ = false;
};

}  // namespace engine

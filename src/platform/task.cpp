#include "platform/task.h"

#include <algorithm>
#include <cassert>
#include <string>

#include "platform/log.h"

namespace engine {

void Task::promise_type::unhandled_exception() {
    // Game code does not throw; an exception escaping a task ends that task only.
    try {
        throw;
    } catch (const std::exception& e) {
        logError(std::string("task ended by exception: ") + e.what());
    } catch (...) {
        logError("task ended by an unknown exception");
    }
}

Task& Task::operator=(Task&& other) noexcept {
    if (this != &other) {
        if (handle_) handle_.destroy();
        handle_ = std::exchange(other.handle_, {});
    }
    return *this;
}

Task::~Task() {
    if (handle_) handle_.destroy();
}

void WaitAwaiter::await_suspend(Task::Handle h) {
    auto& promise = h.promise();
    promise.wake = condition;
    TaskScheduler* s = promise.scheduler;
    // TaskScheduler::start sets it before the task first runs: a task suspends only there.
    assert(s && "a task suspended outside a scheduler");
    switch (condition.kind) {
        case WakeCondition::Kind::gameTime:
            promise.wake.until = s->gameTime() + condition.until;
            break;
        case WakeCondition::Kind::realTime:
            promise.wake.until = s->realTime() + condition.until;
            break;
        case WakeCondition::Kind::nextFrame:
            promise.wake.frame = s->frame();
            break;
        default:
            break;
    }
}

WaitAwaiter wait(double seconds) {
    return {{WakeCondition::Kind::gameTime, seconds, 0, {}}};
}
WaitAwaiter waitRealtime(double seconds) {
    return {{WakeCondition::Kind::realTime, seconds, 0, {}}};
}
WaitAwaiter nextFrame() {
    return {{WakeCondition::Kind::nextFrame, 0, 0, {}}};
}
WaitAwaiter waitUntil(std::function<bool()> ready) {
    return {{WakeCondition::Kind::ready, 0, 0, std::move(ready)}};
}

TaskScheduler::~TaskScheduler() {
    cancelAll();
}

void TaskScheduler::start(Task task, const void* owner) {
    if (!task.valid()) return;
    Task::Handle h = task.release();
    h.promise().scheduler = this;
    tasks_.push_back({h, owner});
    resume(tasks_.size() - 1);
    compact();
}

bool TaskScheduler::shouldWake(const WakeCondition& w) const {
    switch (w.kind) {
        case WakeCondition::Kind::none:
            return true;
        case WakeCondition::Kind::gameTime:
            return gameTime_ + 1e-9 >= w.until;
        case WakeCondition::Kind::realTime:
            return realTime_ + 1e-9 >= w.until;
        case WakeCondition::Kind::nextFrame:
            return frame_ > w.frame;
        case WakeCondition::Kind::ready:
            return !w.isReady || w.isReady();
    }
    return true;
}

// Resumes one entry by index (the vector may grow while the task runs, so it is never
// held by reference across the resume). A finished or cancelled frame is destroyed.
void TaskScheduler::resume(size_t index) {
    Task::Handle h = tasks_[index].handle;
    tasks_[index].running = true;
    h.resume();
    Entry& e = tasks_[index];
    e.running = false;
    if (e.cancelled || h.done()) {
        h.destroy();
        e.handle = {};
    }
}

void TaskScheduler::compact() {
    if (ticking_) return;
    for (const Entry& e : tasks_)
        if (e.running) return;  // someone up the stack holds an index
    std::erase_if(tasks_, [](const Entry& e) { return !e.handle; });
}

void TaskScheduler::tick(double gameTime, double realTime, long long frame) {
    setClock(gameTime, realTime, frame);
    ticking_ = true;
    const size_t existing = tasks_.size();
    for (size_t i = 0; i < existing; ++i) {
        if (!tasks_[i].handle || tasks_[i].running) continue;
        if (!shouldWake(tasks_[i].handle.promise().wake)) continue;
        resume(i);
    }
    ticking_ = false;
    compact();
}

void TaskScheduler::cancelOwner(const void* owner) {
    for (auto& e : tasks_) {
        if (!e.handle || e.owner != owner) continue;
        if (e.running) {
            // A task may hide its own screen; its frame goes when it next suspends.
            e.cancelled = true;
            continue;
        }
        e.handle.destroy();
        e.handle = {};
    }
    compact();
}

void TaskScheduler::cancelAll() {
    for (auto& e : tasks_) {
        if (!e.handle) continue;
        if (e.running) {
            e.cancelled = true;
            continue;
        }
        e.handle.destroy();
        e.handle = {};
    }
    compact();
}

}  // namespace engine

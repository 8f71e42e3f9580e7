// Chaining of the layer's hooks: custom deleters run newest first,
// post-execution handlers oldest first. Used by semaphores, fences and command
// buffers.
#pragma once

#include <optional>
#include <utility>

#include "tsk/unique_function.hpp"

namespace tsk::detail {

// Calls `first`, then `second` (each when it holds a target), and releases
// what they captured in the same order.
struct callable_pair {
    unique_function<void()> mFirst;
    unique_function<void()> mSecond;

    callable_pair(unique_function<void()> first, unique_function<void()> second)
        : mFirst(std::move(first)), mSecond(std::move(second)) {}
    // The callable holder requires a copyable type; it only ever moves this one.
    callable_pair(const callable_pair&) = default;
    callable_pair(callable_pair&&) = default;
    callable_pair& operator=(const callable_pair&) = default;
    callable_pair& operator=(callable_pair&&) = default;
    ~callable_pair() {
        mFirst = nullptr;
        mSecond = nullptr;
    }

    void operator()() {
        if (mFirst) {
            mFirst();
        }
        if (mSecond) {
            mSecond();
        }
    }
};

inline bool holds_target(const std::optional<unique_function<void()>>& slot) noexcept {
    return slot.has_value() && static_cast<bool>(*slot);
}

// The new deleter runs before the ones installed earlier.
inline void chain_newest_first(std::optional<unique_function<void()>>& slot, unique_function<void()> callable) {
    if (!holds_target(slot)) {
        slot = std::move(callable);
        return;
    }
    slot = unique_function<void()>(callable_pair{std::move(callable), std::move(*slot)});
}

// The new handler runs after the ones installed earlier.
inline void chain_oldest_first(std::optional<unique_function<void()>>& slot, unique_function<void()> callable) {
    if (!holds_target(slot)) {
        slot = std::move(callable);
        return;
    }
    slot = unique_function<void()>(callable_pair{std::move(*slot), std::move(callable)});
}

// Calls a deleter once and destroys it (and what it captured) before returning.
inline void run_and_drop(std::optional<unique_function<void()>>& slot) noexcept {
    if (!slot.has_value()) {
        return;
    }
    auto callable = std::move(*slot);
    slot.reset();
    if (callable) {
        callable();
    }
}

} // namespace tsk::detail

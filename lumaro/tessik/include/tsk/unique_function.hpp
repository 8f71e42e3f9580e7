// The layer's callable holder for custom deleters, post-execution handlers,
// barrier handlers and lifetime handlers.
#pragma once

#include <functional>
#include <type_traits>
#include <utility>

namespace tsk {

template <typename Sig> class unique_function;

// Whether a type is a std::function (or derives from one, as unique_function does).
template <typename Sig> std::true_type is_function_wrapper(const std::function<Sig>*);
std::false_type is_function_wrapper(const void*);

// Built on std::function. Copying copies the callable with everything it
// captured, so a captured holder that owns its resource makes the copy fail with
// the holder's copy error: in practice these are moved, never copied.
template <typename R, typename... Args> class unique_function<R(Args...)> : public std::function<R(Args...)> {
    using base = std::function<R(Args...)>;

public:
    // Forwards calls to the stored callable.
    template <typename F, typename Ret> struct wrapper {
        F mCallable;
        template <typename... A> Ret operator()(A&&... args) {
            if constexpr (std::is_void_v<Ret>) {
                mCallable(std::forward<A>(args)...);
            } else {
                return mCallable(std::forward<A>(args)...);
            }
        }
    };

    unique_function() noexcept = default;
    unique_function(std::nullptr_t) noexcept {}

    template <typename F, typename = std::enable_if_t<!std::is_same_v<std::decay_t<F>, unique_function> &&
                                                      !std::is_same_v<std::decay_t<F>, std::nullptr_t> &&
                                                      std::is_invocable_r_v<R, std::decay_t<F>&, Args...>>>
    unique_function(F&& callable) {
        // A null function pointer or an empty function wrapper gives an empty
        // holder, as with std::function: wrapped, it would read as a target and
        // fail only when called.
        if constexpr (std::is_pointer_v<std::remove_reference_t<F>> ||
                      decltype(is_function_wrapper(static_cast<std::decay_t<F>*>(nullptr)))::value) {
            if (!callable) {
                return;
            }
        }
        base::operator=(wrapper<std::decay_t<F>, R>{std::forward<F>(callable)});
    }

    unique_function(unique_function&&) noexcept = default;
    unique_function(const unique_function&) = default;
    unique_function& operator=(unique_function&&) noexcept = default;
    unique_function& operator=(const unique_function&) = default;
    unique_function& operator=(std::nullptr_t) noexcept {
        base::operator=(nullptr);
        return *this;
    }

    // The stored callable of type F, or null when it holds another kind.
    template <typename F> F* target_callable() noexcept {
        auto* w = base::template target<wrapper<F, R>>();
        return w ? &w->mCallable : nullptr;
    }
};

} // namespace tsk

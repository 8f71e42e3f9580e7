// Holders that decide who destroys a resource of the layer: nobody (empty), the
// holder itself (the value stored in place) or the last of several holders
// (a shared object with an atomic owner count).
#pragma once

#include <memory>
#include <string>
#include <typeinfo>
#include <utility>
#include <variant>

#include "tsk/errors.hpp"

namespace tsk {

// The readable (demangled) name of a type, for error messages.
std::string type_name(const std::type_info& info);

inline constexpr const char* uninitialized_message = "This owning_resource is uninitialized, i.e. std::monostate.";

template <typename T> class owning_resource {
public:
    using value_type = T;

    owning_resource() noexcept = default;
    owning_resource(T&& value) : mState(std::in_place_index<1>, std::move(value)) {}

    // noexcept, so that containers of holders move them when they grow instead
    // of copying (which throws for holders that own their value).
    owning_resource(owning_resource&& other) noexcept { take_from(other); }

    owning_resource& operator=(owning_resource&& other) {
        if (this == &other) {
            return *this;
        }
        if (other.mState.valueless_by_exception()) {
            make_valueless();
        } else if (other.mState.index() == 0) {
            mState.template emplace<0>();
        } else if (other.mState.index() == 1) {
            if (mState.index() == 1) {
                std::get<1>(mState) = std::move(std::get<1>(other.mState));
            } else {
                mState.template emplace<0>();
                mState.template emplace<1>(std::move(std::get<1>(other.mState)));
            }
        } else {
            if (mState.index() == 2) {
                std::get<2>(mState) = std::move(std::get<2>(other.mState));
            } else {
                mState.template emplace<0>();
                mState.template emplace<2>(std::move(std::get<2>(other.mState)));
            }
        }
        other.mState.template emplace<0>();
        return *this;
    }

    owning_resource(const owning_resource& other) {
        if (other.mState.index() == 0) {
            return;
        }
        if (other.mState.index() != 2) {
            throw_copy_error();
        }
        mState.template emplace<2>(std::get<2>(other.mState));
    }

    owning_resource& operator=(const owning_resource& other) {
        if (this == &other) {
            return *this;
        }
        if (other.mState.index() == 0) {
            mState.template emplace<0>();
            return *this;
        }
        if (other.mState.index() != 2) {
            throw_copy_error();
        }
        if (mState.index() == 2) {
            std::get<2>(mState) = std::get<2>(other.mState);
        } else {
            mState.template emplace<0>();
            mState.template emplace<2>(std::get<2>(other.mState));
        }
        return *this;
    }

    ~owning_resource() = default;

    // Moves an owned value into a shared object so that copies share it.
    void enable_shared_ownership() {
        if (mState.valueless_by_exception()) {
            throw std::bad_variant_access();
        }
        switch (mState.index()) {
        case 0:
            throw logic_error(uninitialized_message);
        case 1: {
            auto shared = std::make_shared<T>(std::move(std::get<1>(mState)));
            mState.template emplace<2>(std::move(shared));
            break;
        }
        default:
            break;
        }
    }

    bool is_empty() const noexcept { return mState.valueless_by_exception() || mState.index() == 0; }
    bool is_owned() const noexcept { return !mState.valueless_by_exception() && mState.index() == 1; }
    bool is_shared() const noexcept { return !mState.valueless_by_exception() && mState.index() == 2; }
    bool has_value() const noexcept { return !is_empty(); }
    // Owners of the shared object, 0 when not shared.
    long use_count() const noexcept { return is_shared() ? std::get<2>(mState).use_count() : 0; }

    T& get() {
        if (is_owned()) {
            return std::get<1>(mState);
        }
        if (is_shared()) {
            return *std::get<2>(mState);
        }
        throw logic_error(uninitialized_message);
    }
    const T& get() const { return const_cast<owning_resource*>(this)->get(); }

    T& operator*() { return get(); }
    const T& operator*() const { return get(); }
    T* operator->() { return &get(); }
    const T* operator->() const { return &get(); }
    operator T&() { return get(); }
    operator const T&() const { return get(); }

private:
    void take_from(owning_resource& other) noexcept {
        if (other.mState.valueless_by_exception()) {
            make_valueless();
        } else if (other.mState.index() == 1) {
            mState.template emplace<1>(std::move(std::get<1>(other.mState)));
        } else if (other.mState.index() == 2) {
            mState.template emplace<2>(std::move(std::get<2>(other.mState)));
        }
        other.mState.template emplace<0>();
    }

    // Reproduces the "failed while switching alternatives" state of a source:
    // the content is destroyed, then building a value in its place fails. The
    // shared-pointer alternative cannot serve for this: the standard library
    // builds it aside first and leaves the variant unchanged when that fails.
    void make_valueless() noexcept {
        struct thrower {
            operator T() const { throw 0; }
        };
        mState.template emplace<0>();
        try {
            mState.template emplace<1>(thrower{});
        } catch (int) {
        }
    }

    [[noreturn]] static void throw_copy_error() {
        throw logic_error("You are trying to copy-construct a resource of type '" + type_name(typeid(T)) +
                          "' which does not have shared ownership enabled. This call will fail now. You can try to "
                          "use owning_resource::enable_shared_ownership().");
    }

    std::variant<std::monostate, T, std::shared_ptr<T>> mState;
};

// Borrows a resource from its holder for the length of a call.
template <typename T> class resource_reference {
public:
    resource_reference(T& value) noexcept : mValue(&value) {}
    template <typename U>
    requires std::is_same_v<std::remove_const_t<T>, U> resource_reference(owning_resource<U>& holder)
        : mValue(&holder.get()) {}
    template <typename U>
    requires(std::is_same_v<std::remove_const_t<T>, U>&& std::is_const_v<T>)
        resource_reference(const owning_resource<U>& holder)
        : mValue(&holder.get()) {}

    T& get() const noexcept { return *mValue; }
    T& operator*() const noexcept { return *mValue; }
    T* operator->() const noexcept { return mValue; }
    operator T&() const noexcept { return *mValue; }

private:
    T* mValue;
};

// Hands a holder over to an operation that may keep the resource alive beyond the call.
template <typename T> class resource_ownership {
public:
    resource_ownership(owning_resource<T>&& holder) : mHolder(std::move(holder)) {}
    resource_ownership(T&& value) : mHolder(std::move(value)) {}

    owning_resource<T> own() { return std::move(mHolder); }
    owning_resource<T>& holder() noexcept { return mHolder; }
    T& get() { return mHolder.get(); }

private:
    owning_resource<T> mHolder;
};

} // namespace tsk

// Bitwise operators for the layer's enumerations that are bit sets.
#pragma once

#include <type_traits>

namespace tsk {

template <typename E> struct is_bit_set : std::false_type {};

template <typename E>
concept bit_set_enum = std::is_enum_v<E> && is_bit_set<E>::value;

template <bit_set_enum E> constexpr E operator|(E a, E b) noexcept {
    using U = std::underlying_type_t<E>;
    return static_cast<E>(static_cast<U>(a) | static_cast<U>(b));
}
template <bit_set_enum E> constexpr E operator&(E a, E b) noexcept {
    using U = std::underlying_type_t<E>;
    return static_cast<E>(static_cast<U>(a) & static_cast<U>(b));
}
template <bit_set_enum E> constexpr E operator^(E a, E b) noexcept {
    using U = std::underlying_type_t<E>;
    return static_cast<E>(static_cast<U>(a) ^ static_cast<U>(b));
}
template <bit_set_enum E> constexpr E operator~(E a) noexcept {
    using U = std::underlying_type_t<E>;
    return static_cast<E>(~static_cast<U>(a));
}
template <bit_set_enum E> constexpr E& operator|=(E& a, E b) noexcept {
    return a = a | b;
}
template <bit_set_enum E> constexpr E& operator&=(E& a, E b) noexcept {
    return a = a & b;
}

// True when any bit of b is set in a.
template <bit_set_enum E> constexpr bool any_of(E a, E b) noexcept {
    using U = std::underlying_type_t<E>;
    return (static_cast<U>(a) & static_cast<U>(b)) != 0;
}
template <bit_set_enum E> constexpr auto to_bits(E a) noexcept {
    return static_cast<std::underlying_type_t<E>>(a);
}

} // namespace tsk

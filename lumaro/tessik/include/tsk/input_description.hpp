// Vertex input descriptions, written as a chain read from left to right:
//   from_buffer_binding(0).stream_per_vertex<glm::vec3>().to_location(0)
#pragma once

#include <array>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <optional>

#include <vulkan/vulkan.hpp>

namespace tsk {

// The finished description of one vertex shader input location.
struct vertex_input_location {
    std::uint32_t mBinding = 0;
    std::uint64_t mStride = 0;
    vk::VertexInputRate mInputRate = vk::VertexInputRate::eVertex;
    std::uint64_t mOffset = 0;
    vk::Format mFormat = vk::Format::eUndefined;
    std::uint32_t mLocation = 0;
};

// The Vulkan format of a vertex element type: arrays of one to four 32-bit
// floats, signed or unsigned integers (std::array, or vector types that expose
// value_type and a constexpr length(), as glm's do).
template <typename T> struct vertex_element_format;

namespace detail {
template <typename Scalar> constexpr vk::Format vertex_format_of(std::size_t components) {
    constexpr std::array<vk::Format, 4> floats{vk::Format::eR32Sfloat, vk::Format::eR32G32Sfloat,
                                               vk::Format::eR32G32B32Sfloat, vk::Format::eR32G32B32A32Sfloat};
    constexpr std::array<vk::Format, 4> uints{vk::Format::eR32Uint, vk::Format::eR32G32Uint, vk::Format::eR32G32B32Uint,
                                              vk::Format::eR32G32B32A32Uint};
    constexpr std::array<vk::Format, 4> ints{vk::Format::eR32Sint, vk::Format::eR32G32Sint, vk::Format::eR32G32B32Sint,
                                             vk::Format::eR32G32B32A32Sint};
    if constexpr (std::same_as<Scalar, float>) {
        return floats.at(components - 1);
    } else if constexpr (std::same_as<Scalar, std::uint32_t>) {
        return uints.at(components - 1);
    } else {
        return ints.at(components - 1);
    }
}

template <typename Scalar>
concept vertex_scalar =
    std::same_as<Scalar, float> || std::same_as<Scalar, std::uint32_t> || std::same_as<Scalar, std::int32_t>;

template <typename T>
concept vector_like = requires {
    typename T::value_type;
    { T::length() } -> std::convertible_to<std::size_t>;
}
&&vertex_scalar<typename T::value_type> && (T::length() >= 1 && T::length() <= 4);
} // namespace detail

template <detail::vertex_scalar Scalar> struct vertex_element_format<Scalar> {
    static constexpr vk::Format value = detail::vertex_format_of<Scalar>(1);
};
template <detail::vertex_scalar Scalar, std::size_t N>
requires(N >= 1 && N <= 4) struct vertex_element_format<std::array<Scalar, N>> {
    static constexpr vk::Format value = detail::vertex_format_of<Scalar>(N);
};
template <detail::vector_like T> struct vertex_element_format<T> {
    static constexpr vk::Format value =
        detail::vertex_format_of<typename T::value_type>(static_cast<std::size_t>(T::length()));
};

// A vertex input description under construction.
struct vertex_input_binding {
    struct buffer_binding {
        std::uint32_t mBinding = 0;
        std::uint64_t mStride = 0;
        vk::VertexInputRate mInputRate = vk::VertexInputRate::eVertex;
    };
    struct member {
        std::uint64_t mOffset = 0;
        vk::Format mFormat = vk::Format::eUndefined;
    };

    // One element per vertex, of the given format, `stride` bytes apart; the
    // attribute lies at offset 0 of its element.
    vertex_input_binding& stream_per_vertex(vk::Format format, std::uint64_t stride);
    template <typename T> vertex_input_binding& stream_per_vertex() {
        return stream_per_vertex(vertex_element_format<T>::value, sizeof(T));
    }
    // The same with one element per instance.
    vertex_input_binding& stream_per_instance(vk::Format format, std::uint64_t stride);
    template <typename T> vertex_input_binding& stream_per_instance() {
        return stream_per_instance(vertex_element_format<T>::value, sizeof(T));
    }

    // The description for one shader input location; the chain stays as it is.
    vertex_input_location to_location(std::uint32_t location) const;

    std::optional<buffer_binding> mBufferBinding;
    std::optional<member> mMember;

private:
    vertex_input_binding& stream(vk::Format format, std::uint64_t stride, vk::VertexInputRate rate);
};

// Starts a chain fed from the vertex buffer bound at `binding`.
vertex_input_binding from_buffer_binding(std::uint32_t binding);

} // namespace tsk

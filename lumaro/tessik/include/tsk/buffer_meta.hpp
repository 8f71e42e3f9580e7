// Metadata records of a buffer: what one element is (its size), how many the
// buffer holds and, by the record's kind, how the buffer may be bound (the
// descriptor type and the buffer usage the kind needs).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include <vulkan/vulkan.hpp>

namespace tsk {

// One member of an element (kept with the record, read by nothing in the layer).
struct buffer_member_description {
    std::string mName;
    std::uint64_t mOffset = 0;
    vk::Format mFormat = vk::Format::eUndefined;
};

class buffer_meta {
public:
    buffer_meta() = default;
    buffer_meta(std::uint64_t element_size, std::uint64_t element_count)
        : mElementSize(element_size), mElementCount(element_count) {}
    virtual ~buffer_meta() = default;
    buffer_meta(const buffer_meta&) = default;
    buffer_meta(buffer_meta&&) = default;
    buffer_meta& operator=(const buffer_meta&) = default;
    buffer_meta& operator=(buffer_meta&&) = default;

    // Empty for kinds that are not bound as descriptors.
    virtual std::optional<vk::DescriptorType> descriptor_type() const { return std::nullopt; }
    virtual vk::BufferUsageFlags buffer_usage_flags() const { return {}; }

    std::uint64_t element_size() const noexcept { return mElementSize; }
    std::uint64_t element_count() const noexcept { return mElementCount; }
    // Bytes of all elements.
    std::uint64_t total_size() const noexcept { return mElementSize * mElementCount; }
    const std::vector<buffer_member_description>& member_descriptions() const noexcept { return mMemberDescriptions; }

    std::uint64_t mElementSize = 0;
    std::uint64_t mElementCount = 0;
    std::vector<buffer_member_description> mMemberDescriptions;
};

// The factories every kind offers, returning the kind itself.
template <typename Kind> struct buffer_meta_factories {
    // One element of the given byte size.
    static Kind from_size(std::uint64_t size) { return Kind(size, 1); }
    // One element per entry of the vector; the count is kept to 32 bits, as
    // every count handed to Vulkan draws is.
    template <typename Element> static Kind from_vector(const std::vector<Element>& elements) {
        return Kind(sizeof(Element), static_cast<std::uint32_t>(elements.size()));
    }
};

#define TSK_BUFFER_META_KIND(kind, descriptor, usage)                                                                  \
    class kind : public buffer_meta, public buffer_meta_factories<kind> {                                              \
    public:                                                                                                            \
        using buffer_meta::buffer_meta;                                                                                \
        std::optional<vk::DescriptorType> descriptor_type() const override { return descriptor; }                      \
        vk::BufferUsageFlags buffer_usage_flags() const override { return usage; }                                     \
    }

// The ray-tracing buffer usage (VK_BUFFER_USAGE_RAY_TRACING_BIT_NV) together with device addresses.
inline constexpr VkBufferUsageFlags ray_tracing_buffer_usage = 0x00000400u | 0x00020000u;

TSK_BUFFER_META_KIND(generic_buffer_meta, std::nullopt, vk::BufferUsageFlags{});
TSK_BUFFER_META_KIND(uniform_buffer_meta, vk::DescriptorType::eUniformBuffer, vk::BufferUsageFlagBits::eUniformBuffer);
TSK_BUFFER_META_KIND(uniform_texel_buffer_meta, vk::DescriptorType::eUniformTexelBuffer,
                     vk::BufferUsageFlagBits::eUniformTexelBuffer);
TSK_BUFFER_META_KIND(storage_buffer_meta, vk::DescriptorType::eStorageBuffer, vk::BufferUsageFlagBits::eStorageBuffer);
TSK_BUFFER_META_KIND(storage_texel_buffer_meta, vk::DescriptorType::eStorageTexelBuffer,
                     vk::BufferUsageFlagBits::eStorageTexelBuffer);
TSK_BUFFER_META_KIND(vertex_buffer_meta, std::nullopt, vk::BufferUsageFlagBits::eVertexBuffer);
TSK_BUFFER_META_KIND(index_buffer_meta, std::nullopt, vk::BufferUsageFlagBits::eIndexBuffer);
TSK_BUFFER_META_KIND(instance_buffer_meta, std::nullopt, vk::BufferUsageFlagBits::eVertexBuffer);
TSK_BUFFER_META_KIND(aabb_buffer_meta, std::nullopt, vk::BufferUsageFlags(ray_tracing_buffer_usage));
TSK_BUFFER_META_KIND(geometry_instance_buffer_meta, std::nullopt, vk::BufferUsageFlags(ray_tracing_buffer_usage));
TSK_BUFFER_META_KIND(query_results_buffer_meta, std::nullopt, vk::BufferUsageFlagBits::eTransferDst);
TSK_BUFFER_META_KIND(indirect_buffer_meta, std::nullopt, vk::BufferUsageFlagBits::eIndirectBuffer);

#undef TSK_BUFFER_META_KIND

// A buffer's records are kept by value in this union, in this order of kinds.
using buffer_meta_variant =
    std::variant<buffer_meta, generic_buffer_meta, uniform_buffer_meta, uniform_texel_buffer_meta, storage_buffer_meta,
                 storage_texel_buffer_meta, vertex_buffer_meta, index_buffer_meta, instance_buffer_meta,
                 aabb_buffer_meta, geometry_instance_buffer_meta, query_results_buffer_meta, indirect_buffer_meta>;

// The record inside a union, seen through its base.
const buffer_meta& as_buffer_meta(const buffer_meta_variant& meta);

} // namespace tsk

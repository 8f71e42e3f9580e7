#include "tsk/input_description.hpp"

#include "tsk/errors.hpp"
#include "tsk/log.hpp"

namespace tsk {

vertex_input_binding from_buffer_binding(std::uint32_t binding) {
    vertex_input_binding chain;
    chain.mBufferBinding = vertex_input_binding::buffer_binding{
        .mBinding = binding,
        .mStride = 0,
        .mInputRate = vk::VertexInputRate::eVertex,
    };
    return chain;
}

vertex_input_binding& vertex_input_binding::stream_per_vertex(vk::Format format, std::uint64_t stride) {
    return stream(format, stride, vk::VertexInputRate::eVertex);
}

vertex_input_binding& vertex_input_binding::stream_per_instance(vk::Format format, std::uint64_t stride) {
    return stream(format, stride, vk::VertexInputRate::eInstance);
}

vertex_input_binding& vertex_input_binding::stream(vk::Format format, std::uint64_t stride, vk::VertexInputRate rate) {
    if (!mBufferBinding.has_value()) {
        throw logic_error("You must initiate the creation of vertex input binding with `from_buffer_binding(...)` and "
                          "call ` -> stream_per_instance(...)` subsequently.");
    }
    mBufferBinding->mStride = stride;
    mBufferBinding->mInputRate = rate;
    if (mMember.has_value()) {
        log_warning("Member meta data is already set. This is probably because stream_per_instance or "
                    "stream_per_vertex has been called previously. The existing data will be overwritten.");
    }
    mMember = member{.mOffset = 0, .mFormat = format};
    return *this;
}

vertex_input_location vertex_input_binding::to_location(std::uint32_t location) const {
    if (!mBufferBinding.has_value() || !mMember.has_value()) {
        throw logic_error("Vertex input binding has not been configured completely. Have you invoked ` -> "
                          "stream_per_vertex(...)` or ` -> stream_per_instance(...)` before invoking ` -> "
                          "to_location(...)`?");
    }
    return vertex_input_location{
        .mBinding = mBufferBinding->mBinding,
        .mStride = mBufferBinding->mStride,
        .mInputRate = mBufferBinding->mInputRate,
        .mOffset = mMember->mOffset,
        .mFormat = mMember->mFormat,
        .mLocation = location,
    };
}

} // namespace tsk

/*
 * Turns one VertexLayout into both the pipeline's input descriptions and the draw's buffer list.
 * Both walk the slots in the same order, so a mesh must be drawn with the layout its pipeline was
 * built from.
 */
#include "NewModel/VertexLayout.hpp"

#include "tsk/buffer.hpp"
#include "tsk/recording.hpp"

namespace kav {

std::vector<tsk::vertex_input_location> vertexInputLocations(const VertexLayout& layout) {
    std::vector<tsk::vertex_input_location> locations;
    for (std::uint32_t i = 0; i < layout.slots.size(); ++i) {
        const VertexStream& stream = vertexStream(layout.slots[i]);
        locations.push_back(tsk::from_buffer_binding(i).stream_per_vertex(stream.format, stream.stride).to_location(i));
    }
    return locations;
}

void drawMesh(tsk::command_buffer_t& commandBuffer, const NewModelMeshData& mesh, const VertexLayout& layout) {
    std::array<vk::Buffer, newModelSlotCount - 1> handles{};
    // Every stream is bound from its start.
    static constexpr std::array<vk::DeviceSize, newModelSlotCount - 1> offsets{};
    for (std::size_t i = 0; i < layout.slots.size(); ++i) {
        // The array index is the binding number, not the slot: shadowStaticLayout puts slot 1 at
        // binding 0 and slot 3 at binding 1.
        handles[i] = mesh.buffers[layout.slots[i]]->handle();
    }
    tsk::record_draw_indexed(commandBuffer.handle(), *mesh.buffers[indexSlot],
                             std::span(handles).first(layout.slots.size()),
                             std::span(offsets).first(layout.slots.size()), 1, 0, 0, 0);
}

} // namespace kav

// Placeholder until the shadow pass lands: one far-cleared map per light, never rendered.
#include "Renderer/ShadowPass.hpp"

#include "Renderer/LightManager.hpp"
#include "lmr/context_vulkan.hpp"
#include "tsk/image.hpp"
#include "tsk/image_view.hpp"
#include "tsk/sampler.hpp"
#include "tsk/sync.hpp"

namespace kav {

void ShadowPass::initialize() {
    descriptor_cache = lmr::context().create_descriptor_cache();
    create_targets();
    create_pipelines();
}

void ShadowPass::create_targets() {
    auto& ctx = lmr::context();
    for (std::size_t i = 0; i < light_manager->lights.size(); ++i) {
        auto image = ctx.create_image(
            static_cast<std::uint32_t>(width), static_cast<std::uint32_t>(height), vk::Format::eD32Sfloat,
            tsk::image_usage::sampled | tsk::image_usage::depth_stencil_attachment | tsk::image_usage::read_only,
            [](tsk::image_t& created) { created.set_target_layout(vk::ImageLayout::eShaderReadOnlyOptimal); });
        (void)image->transition_to_layout({}, tsk::sync::wait_idle(true));
        auto view = ctx.create_image_view(std::move(image));
        auto sampler = ctx.create_sampler(tsk::filter_mode::nearest, tsk::border_handling_mode::clamp_to_edge, 20.0f);
        shadow_maps.push_back(ctx.create_image_sampler(std::move(view), std::move(sampler)));
        light_buffers.push_back(ctx.create_buffer(tsk::memory_usage::host_visible_coherent, {},
                                                  tsk::uniform_buffer_meta::from_size(sizeof(glm::mat4))));
        update_light_matrix(static_cast<std::int32_t>(i));
    }
}

void ShadowPass::create_pipelines() {}

void ShadowPass::update_light_matrix(std::int32_t i) {
    const glm::mat4 matrix = light_manager->lights.at(static_cast<std::size_t>(i)).light_space_matrix();
    (void)light_buffers.at(static_cast<std::size_t>(i))->fill(&matrix, 0, tsk::sync::not_required());
}

void ShadowPass::render(tsk::queue&) {}

} // namespace kav

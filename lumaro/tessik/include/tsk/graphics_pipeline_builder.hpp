// The two ways to make a graphics pipeline. Where every ingredient is known
// one by one, list them in any order and each lands in its member of a default
// configuration,
//   root.create_graphics_pipeline_for(vertex_shader("shaders/x.vert"), fragment_shader("shaders/x.frag"),
//                                     from_buffer_binding(0).stream_per_vertex<glm::vec3>().to_location(0),
//                                     viewport_depth_scissors_config::from_framebuffer(framebuffer),
//                                     attachment::declare(...), descriptor_binding(0, camera_buffer));
// (an argument of any other kind does not compile). Where inputs, attachments
// or bindings come as lists whose length is known only at run time, fill a
// graphics_pipeline_config directly, give it its render pass with
// provide_renderpass and call root::create_graphics_pipeline, as the builder
// itself does.
#pragma once

#include <utility>
#include <vector>

#include "tsk/attachment.hpp"
#include "tsk/errors.hpp"
#include "tsk/graphics_pipeline.hpp"
#include "tsk/graphics_pipeline_config.hpp"
#include "tsk/owning_resource.hpp"
#include "tsk/renderpass.hpp"
#include "tsk/root.hpp"

namespace tsk {

// Decides where the pipeline's render pass comes from: a render pass already in
// the configuration, or one made from the attachments for subpass 0; exactly
// one of the two must be given.
void provide_renderpass(root& r, graphics_pipeline_config& config, std::vector<attachment> attachments);

template <typename... Args>
requires(graphics_pipeline_argument<Args>&&...)
    owning_resource<graphics_pipeline_t> root::create_graphics_pipeline_for(Args... args) {
    graphics_pipeline_config config;
    std::vector<attachment> attachments;
    graphics_pipeline_config::alter_function alter_config;
    config.add_config(attachments, alter_config, std::move(args)...);
    provide_renderpass(*this, config, std::move(attachments));
    return create_graphics_pipeline(std::move(config), std::move(alter_config));
}

} // namespace tsk

#include "App/ShowWindow.hpp"

#include "lmr/context_vulkan.hpp"
#include "tsk/attachment.hpp"

namespace kav {

ShowWindow open_show_window(std::uint32_t width, std::uint32_t height) {
    auto& ctx = lmr::context();
    lmr::window* window = ctx.create_window(show_title);
    window->set_resolution({width, height});
    window->set_additional_back_buffer_attachments(
        {tsk::attachment::declare(vk::Format::eD32Sfloat, tsk::attachment_load_operation::clear, tsk::depth_stencil(),
                                  tsk::attachment_store_operation::dont_care)});
    window->set_presentaton_mode(lmr::presentation_mode::mailbox);
    window->set_number_of_concurrent_frames(1);
    window->open();

    auto& queue = ctx.create_queue({}, tsk::queue_selection_preference::prefer_multipurpose, window, 0.5f);
    window->add_queue_family_ownership(queue);
    window->set_present_queue(queue);
    return {window, &queue};
}

} // namespace kav

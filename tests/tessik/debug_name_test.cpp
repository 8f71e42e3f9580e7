// Debug names on the real device: with the validation layer (and so the
// debug-utils extension) on, a message about a named object carries its name;
// without the extension naming does nothing, so the program names its objects
// whether or not the layers are on.
#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "headless_root.hpp"
#include "tsk/buffer.hpp"
#include "tsk/buffer_meta.hpp"
#include "tsk/command_buffer.hpp"
#include "tsk/command_pool.hpp"
#include "tsk/debug_name.hpp"
#include "tsk/image.hpp"

namespace {

using kav_test::headless_root;

bool any_message_names(const std::vector<std::string>& messages, const std::string& name) {
    return std::any_of(messages.begin(), messages.end(),
                       [&name](const std::string& m) { return m.find(name) != std::string::npos; });
}

// Each case names an object and misuses it in a recorded command, which the
// layer reports while the command is recorded; nothing is submitted.
struct misuse_case {
    const char* what;
    const char* name;
    std::function<void(headless_root&, tsk::command_buffer_t&)> misuse;
};

TEST(debug_name, a_validation_message_names_the_object_by_its_debug_name) {
    const std::vector<misuse_case> cases{
        {"a buffer filled without transfer-destination usage", "bloom blur ping",
         [](headless_root& root, tsk::command_buffer_t& commands) {
             auto buffer = root.create_buffer(tsk::memory_usage::host_visible, {}, tsk::uniform_buffer_meta(64, 1));
             buffer.enable_shared_ownership();
             tsk::set_debug_name(root, *buffer, "bloom blur ping");
             commands.handle().fillBuffer(buffer->handle(), 0, VK_WHOLE_SIZE, 0);
             // Kept until the command buffer is gone, which the layer checks as well.
             commands.set_custom_deleter([buffer] {});
         }},
        {"an image copied from without transfer-source usage", "shadow map 2",
         [](headless_root& root, tsk::command_buffer_t& commands) {
             auto image = root.create_image(4, 4, vk::Format::eR8G8B8A8Unorm, tsk::image_usage::sampled);
             image.enable_shared_ownership();
             auto target = root.create_buffer(tsk::memory_usage::host_visible, vk::BufferUsageFlagBits::eTransferDst,
                                              tsk::generic_buffer_meta::from_size(64));
             target.enable_shared_ownership();
             tsk::set_debug_name(root, *image, "shadow map 2");
             const vk::BufferImageCopy region{
                 .imageSubresource = {.aspectMask = vk::ImageAspectFlagBits::eColor, .layerCount = 1},
                 .imageExtent = {.width = 4, .height = 4, .depth = 1},
             };
             commands.handle().copyImageToBuffer(image->handle(), vk::ImageLayout::eGeneral, target->handle(), region);
             commands.set_custom_deleter([image, target] {});
         }},
        {"a command buffer whose commands are misused", "materials pass commands",
         [](headless_root& root, tsk::command_buffer_t& commands) {
             auto buffer = root.create_buffer(tsk::memory_usage::host_visible, {}, tsk::uniform_buffer_meta(64, 1));
             buffer.enable_shared_ownership();
             tsk::set_debug_name(root, commands, "materials pass commands");
             commands.handle().fillBuffer(buffer->handle(), 0, VK_WHOLE_SIZE, 0);
             commands.set_custom_deleter([buffer] {});
         }},
    };
    for (const auto& c : cases) {
        headless_root root;
        ASSERT_TRUE(tsk::debug_names_enabled(root));
        {
            auto pool = root.create_command_pool(root.queue_family_index());
            auto commands = pool->alloc_command_buffer(vk::CommandBufferUsageFlagBits::eOneTimeSubmit);
            commands->start_recording();
            c.misuse(root, *commands);
        }
        root.destroy_device();
        const auto messages = root.validation_errors();
        EXPECT_FALSE(messages.empty()) << c.what << ": the misuse was not reported";
        EXPECT_TRUE(any_message_names(messages, c.name)) << c.what << ": no message names '" << c.name << "'";
    }
}

TEST(debug_name, naming_does_nothing_without_the_extension) {
    headless_root root(kav_test::headless_root_options{.mValidation = false});
    EXPECT_FALSE(tsk::debug_names_enabled(root));
    auto buffer = root.create_buffer(tsk::memory_usage::host_visible, {}, tsk::uniform_buffer_meta(64, 1));
    tsk::set_debug_name(root, *buffer, "never seen");
    tsk::set_debug_name(root, vk::Buffer{}, "an empty handle");
}

} // namespace

// The program's objects carry debug names on the framework's own context with
// the validation layer on: a validation message about one of them names it by
// what it holds. The process-wide context comes up once per process, so this
// file holds one test.
#include <algorithm>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "../framework/framework_support.hpp"
#include "Renderer/LightManager.hpp"
#include "tsk/command_buffer.hpp"
#include "tsk/command_pool.hpp"
#include "tsk/debug_name.hpp"

namespace {

std::uint32_t graphics_family() {
    const auto families = lmr::context().physical_device().getQueueFamilyProperties();
    const auto found = std::find_if(families.begin(), families.end(), [](const vk::QueueFamilyProperties& f) {
        return static_cast<bool>(f.queueFlags & vk::QueueFlagBits::eGraphics);
    });
    return static_cast<std::uint32_t>(found - families.begin());
}

TEST(program_debug_names, a_validation_message_names_the_light_buffers_by_what_they_hold) {
    lmr_test::initialize_context_once();
    auto& ctx = lmr::context();
    ASSERT_TRUE(tsk::debug_names_enabled(ctx));

    kav::LightManager lights;
    lights.lights.resize(2);
    lights.create_light_buffer();
    lights.create_matrix_buffers();
    const std::uint32_t errors_before = lmr_test::validation_error_count();
    {
        // Host-visible buffers are written by mapping: they have no transfer-destination
        // usage, so filling one with a command is reported while it is recorded.
        auto pool = ctx.create_command_pool(graphics_family());
        auto commands = pool->alloc_command_buffer(vk::CommandBufferUsageFlagBits::eOneTimeSubmit);
        commands->start_recording();
        commands->handle().fillBuffer(lights.light_space_matrix_buffer->handle(), 0, VK_WHOLE_SIZE, 0);
        commands->handle().fillBuffer(lights.light_buffer->handle(), 0, VK_WHOLE_SIZE, 0);
    }
    EXPECT_EQ(lmr_test::validation_error_count(), errors_before + 2);
    std::vector<std::string> messages;
    {
        std::lock_guard lock(lmr_test::validation().mMutex);
        messages = lmr_test::validation().mMessages;
    }
    for (const char* name : {"[light-space matrices]", "[lights]"}) {
        EXPECT_TRUE(std::any_of(messages.begin(), messages.end(),
                                [name](const std::string& m) { return m.find(name) != std::string::npos; }))
            << "no validation message names " << name;
    }
}

} // namespace

// The Vulkan context: the device choice and the queue plan as functions (by
// table), and the context brought up on the device without a window, with the
// validation layer off and on. Each bring-up test runs in a process of its own
// under ctest (the context is process-wide and initialised once).
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <thread>

#include "framework_support.hpp"
#include "lmr/context_vulkan.hpp"
#include "lmr/lmx_exceptions.hpp"
#include "lmr/physical_device_choice.hpp"
#include "lmr/start.hpp"
#include "tsk/command_pool.hpp"
#include "tsk/errors.hpp"
#include "tsk/image.hpp"
#include "tsk/sync.hpp"

namespace {

using testing::internal::CaptureStdout;
using testing::internal::GetCapturedStdout;

// Checks how a physical device is scored and chosen, how queue records become a device's queue
// create infos, and what state the context is in after a real bring-up. The choice tests need no
// Vulkan device: this helper makes up descriptions that satisfy the basic requirements, and each
// row takes away the one property it is about. The queue plan and context tests initialise the
// process-wide context on a real device, so each needs a process where that has not happened yet.
// Within them order matters: queues and windows are requested before initialize, and the state is
// read afterwards.
lmr::physical_device_description device(std::string name, vk::PhysicalDeviceType type, bool anisotropy = true,
                                        std::vector<std::string> extensions = {VK_KHR_SWAPCHAIN_EXTENSION_NAME}) {
    lmr::physical_device_description d;
    d.mName = std::move(name);
    d.mType = type;
    d.mFeatures.samplerAnisotropy = anisotropy;
    // Geometry shaders and descriptor indexing are on for each made-up device, so a row that
    // requests them passes unless it clears the flag itself. Other features stay off, which the
    // rows about missing features rely on.
    d.mFeatures.geometryShader = VK_TRUE;
    d.mFeatures12.descriptorIndexing = VK_TRUE;
    d.mQueueFamilies = {vk::QueueFamilyProperties{
        .queueFlags = vk::QueueFlagBits::eGraphics | vk::QueueFlagBits::eCompute | vk::QueueFlagBits::eTransfer,
        .queueCount = 1}};
    d.mExtensions = std::move(extensions);
    return d;
}

constexpr auto discrete = vk::PhysicalDeviceType::eDiscreteGpu;
constexpr auto integrated = vk::PhysicalDeviceType::eIntegratedGpu;
constexpr auto cpu = vk::PhysicalDeviceType::eCpu;

TEST(physical_device_choice, scores_and_choices_by_table) {
    const std::vector<const char*> swap_chain{VK_KHR_SWAPCHAIN_EXTENSION_NAME};
    vk::PhysicalDeviceFeatures geometry{};
    geometry.geometryShader = VK_TRUE;
    vk::PhysicalDeviceVulkan12Features indexing{};
    indexing.descriptorIndexing = VK_TRUE;
    // The helper leaves bufferDeviceAddress off, so requesting it is certain to leave a made-up
    // device one feature short.
    vk::PhysicalDeviceVulkan12Features addresses{};
    addresses.bufferDeviceAddress = VK_TRUE;
    // One case of the choice: chosen is the index into devices that must be returned, so the order
    // of the devices in a row is part of the case.
    struct row {
        const char* what;
        std::vector<lmr::physical_device_description> devices;
        std::string hint;
        vk::PhysicalDeviceFeatures features;
        vk::PhysicalDeviceVulkan12Features features12;
        std::size_t chosen;
    };
    // Types are told apart by score, 30 for discrete, 25 for integrated and 20 for CPU, and the
    // requirements come before the score. In the hint row the CPU device reaches 1020 against 30
    // and wins, while in the anisotropy row the hinted device is still passed over.
    const std::vector<row> rows{
        {"discrete beats integrated beats CPU",
         {device("cpu", cpu), device("integrated", integrated), device("discrete", discrete)},
         "",
         {},
         {},
         2},
        {"integrated beats CPU", {device("cpu", cpu), device("integrated", integrated)}, "", {}, {}, 1},
        {"a CPU device alone is chosen", {device("llvmpipe", cpu)}, "", geometry, indexing, 0},
        {"ties keep the first", {device("first", discrete), device("second", discrete)}, "", {}, {}, 0},
        {"the hint in any letter case outweighs the type",
         {device("Big GPU", discrete), device("LLVMpipe (LLVM 15)", cpu)},
         "llvmPIPE",
         {},
         {},
         1},
        {"a device without a required extension is passed over",
         {device("no swap chain", discrete, true, {}), device("cpu", cpu)},
         "",
         {},
         {},
         1},
        {"a device without anisotropy is passed over, even with the hint",
         {device("hinted", discrete, false), device("cpu", cpu)},
         "hinted",
         {},
         {},
         1},
        {"a device lacking a requested feature is passed over",
         {[] {
              // The helper always turns geometry shaders on, so this device is built first and has
              // the flag cleared afterwards.
              auto d = device("no geometry", discrete);
              d.mFeatures.geometryShader = VK_FALSE;
              return d;
          }(),
          device("cpu", cpu)},
         "",
         geometry,
         {},
         1},
    };
    for (const auto& r : rows) {
        // The third argument holds the user's own extensions and the fourth the ones required
        // anyway. It stays empty here, so just the swap chain extension decides.
        EXPECT_EQ(lmr::choose_physical_device(r.devices, r.hint, {}, swap_chain, r.features, r.features12), r.chosen)
            << r.what;
    }

    struct score_row {
        lmr::physical_device_description d;
        std::string hint;
        std::uint32_t score;
    };
    // A name match adds 1000 to the type's score: "some" is found in "Some Device" whatever the
    // case, giving 1000 + 30 = 1030. The last device is discrete too, but without the swap chain
    // extension its score is 0 and not 30.
    const score_row scores[] = {
        {device("d", discrete), "", 30},
        {device("i", integrated), "", 25},
        {device("c", cpu), "", 20},
        {device("Some Device", discrete), "some", 1030},
        {device("x", discrete, true, {}), "", 0},
    };
    for (const auto& s : scores) {
        EXPECT_EQ(lmr::assess_physical_device(s.d, s.hint, swap_chain, {}, {}).mScore, s.score) << s.d.mName;
    }

    // One case where no device fits. The message is compared as a whole, so rewording an error in
    // the library means changing it here too.
    struct failure_row {
        std::vector<lmr::physical_device_description> devices;
        std::vector<const char*> user_extensions;
        vk::PhysicalDeviceVulkan12Features features12;
        std::string message;
    };
    // Each reason has its own text: lacking anisotropy gives the general message, lacking
    // extensions names them as the likely cause, a missing requested feature is listed by name,
    // and an empty device list is reported as no GPU at all.
    const std::vector<failure_row> failures{
        {{device("no anisotropy", discrete, false)}, {}, {}, "Could not find a suitable physical device."},
        {{device("x", discrete, true, {})},
         {"VK_KHR_ray_query"},
         {},
         "Could not find a suitable physical device, most likely because no device supported all required device "
         "extensions."},
        {{device("x", discrete)},
         {},
         addresses,
         "Could not find a suitable physical device: no device supports all requested features (missing: "
         "bufferDeviceAddress)."},
        {{}, {}, {}, "Failed to find GPUs with Vulkan support."},
    };
    for (const auto& f : failures) {
        try {
            lmr::choose_physical_device(f.devices, "", f.user_extensions, swap_chain, {}, f.features12);
            // Reached only if nothing was thrown. ADD_FAILURE does not end the test, so the
            // remaining rows still run.
            ADD_FAILURE() << "no error for: " << f.message;
        } catch (const lmr::runtime_error& e) {
            EXPECT_EQ(std::string(e.what()), f.message);
        }
    }
}

TEST(physical_device_choice, missing_features_are_named) {
    vk::PhysicalDeviceFeatures requested{};
    requested.geometryShader = VK_TRUE;
    requested.samplerAnisotropy = VK_TRUE;
    requested.tessellationShader = VK_TRUE;
    vk::PhysicalDeviceFeatures supported{};
    supported.samplerAnisotropy = VK_TRUE;
    // samplerAnisotropy is both requested and supported, so it is left out; the other two are
    // requested only and come back in the order the Vulkan struct declares them.
    EXPECT_EQ(lmr::missing_features(requested, supported),
              (std::vector<std::string>{"geometryShader", "tessellationShader"}));
    // Support is copied from the request and one flag is cleared, so exactly one name may come
    // back. This depends on the start features requesting runtimeDescriptorArray; if they stopped
    // doing so, the list would be empty and the test would fail.
    auto requested12 = lmr::start_vulkan12_features();
    vk::PhysicalDeviceVulkan12Features supported12 = requested12;
    supported12.runtimeDescriptorArray = VK_FALSE;
    EXPECT_EQ(lmr::missing_features(requested12, supported12), (std::vector<std::string>{"runtimeDescriptorArray"}));
}

TEST(physical_device_choice, missing_extensions_are_named) {
    struct row {
        const char* what;
        lmr::physical_device_description d;
        std::vector<const char*> required;
        std::vector<std::string> missing;
    };
    // The extension is in the list, but the helper sets none of the features that go with it, so
    // it has to count as missing, with the reason in brackets after its name.
    auto shading_rate_without_features =
        device("rate", discrete, true, {VK_KHR_SWAPCHAIN_EXTENSION_NAME, VK_NV_SHADING_RATE_IMAGE_EXTENSION_NAME});
    const std::vector<row> rows{
        {"every required extension there", device("all", discrete), {VK_KHR_SWAPCHAIN_EXTENSION_NAME}, {}},
        {"two missing, in the order required",
         device("none", discrete, true, {}),
         {VK_KHR_SWAPCHAIN_EXTENSION_NAME, "VK_KHR_ray_query"},
         {VK_KHR_SWAPCHAIN_EXTENSION_NAME, "VK_KHR_ray_query"}},
        {"the shading-rate extension offered without its features",
         shading_rate_without_features,
         {VK_NV_SHADING_RATE_IMAGE_EXTENSION_NAME},
         {"VK_NV_shading_rate_image (its shadingRateImage and shadingRateCoarseSampleOrder features with "
          "shaderStorageImageExtendedFormats)"}},
    };
    for (const auto& r : rows) {
        const auto a = lmr::assess_physical_device(r.d, "", r.required, {}, {});
        EXPECT_EQ(a.mMissingExtensions, r.missing) << r.what;
        // The flag and the list must agree: the flag is true exactly when no extension is missing.
        EXPECT_EQ(a.mHasRequiredExtensions, r.missing.empty()) << r.what;
    }

    // GoogleTest allows one stdout capture at a time, so each CaptureStdout needs its
    // GetCapturedStdout before the next one starts.
    CaptureStdout();
    const std::vector<const char*> required{VK_KHR_SWAPCHAIN_EXTENSION_NAME, "VK_KHR_ray_query"};
    // The better type is on the device without extensions, so index 1 can win only because "poor"
    // is ruled out, and the log has to say which extensions it lacked.
    const std::vector<lmr::physical_device_description> devices{
        device("poor", discrete, true, {}), device("rich", cpu, true, {required.begin(), required.end()})};
    EXPECT_EQ(lmr::choose_physical_device(devices, "", {}, required, {}, {}), 1u);
    const auto out = GetCapturedStdout();
    EXPECT_NE(out.find("WARN: Physical device \"poor\" lacks the required extensions: VK_KHR_swapchain, "
                       "VK_KHR_ray_query."),
              std::string::npos)
        << out;
}

TEST(physical_device_choice, a_device_lacking_extensions_and_anisotropy_logs_both_warnings) {
    CaptureStdout();
    // The only device fails both checks, so the choice throws. The output must still hold a
    // warning for each, which shows that the first failed check does not cut the second one short.
    EXPECT_THROW(lmr::choose_physical_device({device("poor", discrete, false, {})}, "", {},
                                             {VK_KHR_SWAPCHAIN_EXTENSION_NAME}, {}, {}),
                 lmr::runtime_error);
    const auto out = GetCapturedStdout();
    EXPECT_NE(
        out.find("WARN: Depreciating physical device \"poor\" because it does not support all required extensions."),
        std::string::npos)
        << out;
    EXPECT_NE(out.find("WARN: Depreciating physical device \"poor\" because it does not sampler anisotropy."),
              std::string::npos)
        << out;
}

TEST(check_vk_result, raises_the_bindings_error_for_every_result_but_success) {
    EXPECT_NO_THROW(lmr::check_vk_result(VK_SUCCESS));
    try {
        lmr::check_vk_result(VK_ERROR_DEVICE_LOST);
        ADD_FAILURE() << "no error";
    } catch (const vk::DeviceLostError& e) {
        // The text must name the function that raised the error, so a log line can be traced back
        // to the check.
        EXPECT_NE(std::string(e.what()).find("check_vk_result"), std::string::npos) << e.what();
    }
    EXPECT_THROW(lmr::check_vk_result(VK_ERROR_OUT_OF_DATE_KHR), vk::OutOfDateKHRError);
}

// Call this only after the context is initialised, because the record is prepared from the
// context's physical device.
tsk::queue prepared(std::uint32_t family, std::uint32_t index, float priority) {
    // A filled-in record is one with a physical device; the plan reads only family, index and priority.
    return tsk::queue::prepare(lmr::context().physical_device(), family, index, priority);
}

TEST(queue_plan, one_entry_per_family_with_priorities_by_index_and_duplicates_refused) {
    LMR_TEST_NEEDS_A_FRESH_CONTEXT();
    // The plan is a function of the records; prepare needs a physical device to describe them.
    auto& ctx = lmr::context();
    ctx.initialize(lmr::context_settings{}, {}, {});
    std::deque<tsk::queue> queues;
    queues.push_back(prepared(0, 0, 0.5f));
    const auto plan = lmr::plan_queue_creation(queues);
    // An ASSERT, since the lines below index element 0 and must not run on an empty list.
    ASSERT_EQ(plan.mCreateInfos.size(), 1u);
    EXPECT_EQ(plan.mCreateInfos[0].queueFamilyIndex, 0u);
    EXPECT_EQ(plan.mCreateInfos[0].queueCount, 1u);
    EXPECT_EQ(plan.mCreateInfos[0].pQueuePriorities[0], 0.5f);

    // Same family and index as the first record but another priority, 1.0 against 0.5: the pair
    // alone makes a duplicate, and a different priority does not excuse it.
    queues.push_back(prepared(0, 0, 1.0f));
    try {
        lmr::plan_queue_creation(queues);
        ADD_FAILURE() << "a duplicate pair was accepted";
    } catch (const tsk::runtime_error& e) {
        EXPECT_STREQ(e.what(), "Invalid queue configuration: queueFamily[0] and queueIndex[0] are set multiple times");
    }
}

TEST(vulkan_context, without_validation_no_layer_and_no_debug_extension_are_enabled) {
    LMR_TEST_NEEDS_A_FRESH_CONTEXT();
    auto& ctx = lmr::context();
    auto settings = lmr::start_settings("no validation");
    // Both layers are named while validation stays off, so neither may be enabled, and the name
    // that does not exist must not make initialisation fail.
    settings.validation.layers = {"VK_LAYER_KHRONOS_validation", "VK_LAYER_does_not_exist"};
    ctx.initialize(settings, lmr::start_core_features(), lmr::start_vulkan12_features());
    EXPECT_TRUE(ctx.enabled_instance_layers().empty());
    const auto& extensions = ctx.enabled_instance_extensions();
    EXPECT_EQ(std::count(extensions.begin(), extensions.end(), VK_EXT_DEBUG_UTILS_EXTENSION_NAME), 0);
    EXPECT_EQ(ctx.state(), lmr::context_ready);
    // Nobody requested a queue, so the context makes one itself, with index 0 and priority 0.5.
    // The ASSERT guards the front() calls below, which are undefined on an empty container.
    ASSERT_EQ(ctx.queues().size(), 1u) << "the default queue";
    EXPECT_EQ(ctx.queues().front().priority(), 0.5f);
    EXPECT_EQ(ctx.queues().front().queue_index(), 0u);
    EXPECT_TRUE(ctx.queues().front().handle());
    EXPECT_TRUE(ctx.enabled_features().samplerAnisotropy);
    // Asked for because the device has it: shaders index texture arrays by values read from memory.
    EXPECT_TRUE(ctx.enabled_features().shaderSampledImageArrayDynamicIndexing);
}

TEST(vulkan_context, a_queue_for_a_window_not_yet_open_opens_it_during_initialisation) {
    LMR_TEST_NEEDS_A_FRESH_CONTEXT();
    auto& ctx = lmr::context();
    ASSERT_TRUE(ctx.is_glfw_initialized()) << "needs a display (run under xvfb-run)";
    lmr_test::count_validation_errors();
    lmr::window* w = ctx.create_window("opened by its queue");
    w->set_resolution({96, 64});
    // The queue is requested before initialize because Vulkan creates queues together with the
    // device. The reference is kept and must still name the same queue once the device exists.
    auto& queue =
        ctx.create_queue(vk::QueueFlagBits::eGraphics, tsk::queue_selection_preference::prefer_multipurpose, w, 0.75f);
    w->add_queue_family_ownership(queue);
    w->set_present_queue(queue);
    // If the window were already open here, initialisation would have nothing to open and the path
    // under test would not run.
    ASSERT_FALSE(w->is_open());
    CaptureStdout();
    ctx.initialize(lmr_test::validated_settings("late window"), lmr::start_core_features(),
                   lmr::start_vulkan12_features());
    const auto out = GetCapturedStdout();
    EXPECT_NE(out.find("Have to open window which the queue depends on during initialization! Opening now..."),
              std::string::npos)
        << out;
    // The handler opened the window from inside a handler pass; the nested runs gave it its
    // surface, the queue its family and handle, and the window its swap chain.
    EXPECT_TRUE(w->is_open());
    EXPECT_TRUE(w->has_surface());
    EXPECT_TRUE(w->has_swap_chain());
    EXPECT_TRUE(queue.handle());
    EXPECT_EQ(queue.priority(), 0.75f);
    ASSERT_EQ(ctx.queues().size(), 1u) << "no default queue besides the requested one";
    // The requested queue itself becomes the default, compared by address, so the context must not
    // have moved or copied it during initialisation.
    EXPECT_EQ(tsk::sync::default_queue, &queue);
    EXPECT_EQ(lmr_test::validation_error_count(), 0u);
}

TEST(vulkan_context, with_validation_the_layer_is_on_and_the_device_works_without_errors) {
    LMR_TEST_NEEDS_A_FRESH_CONTEXT();
    auto& ctx = lmr::context();
    lmr_test::count_validation_errors();
    auto settings = lmr_test::validated_settings("validation");
    // An unknown layer is added to the known one; it has to be dropped rather than stop
    // initialisation, so the enabled list below holds a single name.
    settings.validation.layers.push_back("VK_LAYER_does_not_exist");
    EXPECT_EQ(tsk::sync::default_queue, nullptr);
    ctx.initialize(settings, lmr::start_core_features(), lmr::start_vulkan12_features());
    EXPECT_EQ(ctx.enabled_instance_layers(), (std::vector<std::string>{"VK_LAYER_KHRONOS_validation"}));
    const auto& extensions = ctx.enabled_instance_extensions();
    // Exactly 1, so the extension is neither left out nor listed twice.
    EXPECT_EQ(std::count(extensions.begin(), extensions.end(), VK_EXT_DEBUG_UTILS_EXTENSION_NAME), 1);

    // The resource layer's defaults: the default queue (made without a request) has its handle.
    ASSERT_NE(tsk::sync::default_queue, nullptr);
    EXPECT_EQ(tsk::sync::default_queue, &ctx.queues().front());
    ASSERT_TRUE(tsk::sync::default_queue->handle());
    EXPECT_TRUE(tsk::sync::default_command_pool.has_value());
    {
        // The image lives in its own block so that it is destroyed well before release() takes the
        // device down.
        auto image = ctx.create_image(16, 16, vk::Format::eR8G8B8A8Unorm, static_cast<tsk::image_usage>(2071));
        image->transition_to_layout(vk::ImageLayout::eTransferDstOptimal, tsk::sync::wait_idle(true));
        EXPECT_EQ(image->current_layout(), vk::ImageLayout::eTransferDstOptimal);
    }

    // One pool per (thread, family, flags).
    const auto family = ctx.queues().front().family_index();
    auto& pool = ctx.get_command_pool_for_queue_family(family);
    EXPECT_EQ(&ctx.get_command_pool_for_queue_family(family), &pool);
    // Same thread and family but another flag, so this must be a second pool; the plain call above
    // returned the first one again.
    auto& resettable =
        ctx.get_command_pool_for_queue_family(family, vk::CommandPoolCreateFlagBits::eResetCommandBuffer);
    EXPECT_NE(&resettable, &pool);
    tsk::command_pool_t* other_thread = nullptr;
    // The pointer is written on the other thread and read only after join, so there is no race.
    // That pool is still counted after its thread has ended: two on this thread plus one there
    // make 3.
    std::thread([&] { other_thread = &ctx.get_command_pool_for_queue_family(family); }).join();
    EXPECT_NE(other_thread, &pool);
    EXPECT_EQ(ctx.number_of_command_pools(), 3u);

    // The device already exists, so its set of queues is fixed and a late request is refused with
    // an exception.
    EXPECT_THROW(
        ctx.create_queue(vk::QueueFlagBits::eGraphics, tsk::queue_selection_preference::prefer_multipurpose, nullptr),
        lmr::logic_error);
    EXPECT_EQ(lmr_test::validation_error_count(), 0u);

    // Released explicitly, so that the cleared defaults and the final state can be checked. Errors
    // are counted once more afterwards because destroying objects in the wrong order, or leaving
    // some alive, shows up only during teardown.
    ctx.release();
    EXPECT_EQ(tsk::sync::default_queue, nullptr);
    EXPECT_FALSE(tsk::sync::default_command_pool.has_value());
    EXPECT_EQ(ctx.state(), lmr::destroyed);
    EXPECT_EQ(lmr_test::validation_error_count(), 0u);
}

} // namespace

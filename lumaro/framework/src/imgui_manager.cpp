#include "lmr/imgui_manager.hpp"

#include <algorithm>
#include <array>
#include <cstdint>

#include <backends/imgui_impl_glfw.h>
#include <backends/imgui_impl_vulkan.h>
#include <imgui.h>
#define GLFW_INCLUDE_NONE
#include <GLFW/glfw3.h>
#define GLFW_EXPOSE_NATIVE_X11
#include <GLFW/glfw3native.h>

#include "lmr/composition_interface.hpp"
#include "lmr/context_vulkan.hpp"
#include "lmr/input_snapshot.hpp"
#include "lmr/timer_interface.hpp"
#include "lmr/window.hpp"
#include "tsk/attachment.hpp"
#include "tsk/command_buffer.hpp"
#include "tsk/errors.hpp"
#include "tsk/semaphore.hpp"

namespace lmr {

namespace {

// The framework key held for each ImGui key index 0 to 21 (the key map is the identity).
constexpr std::array<key_code, ImGuiKey_COUNT> imgui_keys = {
    key_tab, key_left,   key_right,  key_up,        key_down,  key_page_up, key_page_down, key_home,
    key_end, key_insert, key_delete, key_backspace, key_space, key_enter,   key_escape,    key_kp_enter,
    key_a,   key_c,      key_v,      key_x,         key_y,     key_z,
};

// Debian's build of the library aborts in NewFrame on a delta time of 0 after
// the first frame; a frame the timer reports as taking no time gets one microsecond.
constexpr float smallest_delta_time = 1.0e-6f;

// The library takes characters up to 0xFFFF; 0 it would drop, so it is passed as
// the replacement character like every other character it cannot take.
constexpr std::uint32_t replacement_character = 0xFFFD;

window& main_window_of_context() {
    window* w = context().main_window();
    if (w == nullptr) {
        throw tsk::logic_error("The overlay needs the context's main window, but there is none.");
    }
    return *w;
}

} // namespace

imgui_image_counts imgui_image_counts_for(std::size_t swap_chain_images, std::size_t frames_in_flight) {
    const auto min_count = static_cast<std::uint32_t>(std::max({std::size_t{2}, swap_chain_images, frames_in_flight}));
    return {.mMinImageCount = min_count,
            .mImageCount = std::max(min_count, static_cast<std::uint32_t>(swap_chain_images))};
}

cursor cursor_for_imgui_cursor(std::int32_t imgui_cursor) {
    switch (imgui_cursor) {
    case ImGuiMouseCursor_None:
        return cursor::hidden;
    case ImGuiMouseCursor_TextInput:
        return cursor::ibeam_cursor;
    case ImGuiMouseCursor_ResizeNS:
        return cursor::vertical_resize_cursor;
    case ImGuiMouseCursor_ResizeEW:
        return cursor::horizontal_resize_cursor;
    case ImGuiMouseCursor_Hand:
        return cursor::hand_cursor;
    default: // the arrow, and every shape GLFW has no cursor for
        return cursor::arrow_cursor;
    }
}

imgui_manager::imgui_manager(tsk::queue& queue, std::string name,
                             std::optional<tsk::owning_resource<tsk::renderpass_t>> renderpass)
    : invokee(std::move(name)), mQueue(&queue), mRenderpass(std::move(renderpass)) {}

imgui_manager::~imgui_manager() = default;

void imgui_manager::add_callback(std::function<void()> callback) {
    mCallbacks.push_back(std::move(callback));
}

void imgui_manager::create_renderpass(window& w) {
    auto& ctx = context();
    // The overlay draws over what the frame drew: the colour is loaded and stored
    // for presentation. The final pass leaves the back buffer presentable, so that
    // is the layout the pass starts from.
    std::vector<tsk::attachment> attachments{
        tsk::attachment::declare(w.swap_chain_image_format(), tsk::attachment_load_operation::load, tsk::color(0),
                                 tsk::attachment_store_operation::store_for_presentation)};
    for (auto additional : w.additional_attachments()) {
        additional.mLoadOperation = tsk::attachment_load_operation::dont_care;
        additional.mStoreOperation = tsk::attachment_store_operation::dont_care;
        attachments.push_back(std::move(additional));
    }
    // The overlay records into the window's framebuffers, so its render pass must
    // be compatible with theirs, and compatibility includes the subpass
    // dependencies: they are the window's own. Those cover every earlier write of
    // the frame (the depth attachment's too), which the overlay's layout
    // transitions must wait for.
    const auto& window_dependencies = w.back_buffer_renderpass()->subpass_dependencies();
    mRenderpass =
        ctx.create_renderpass(std::move(attachments), {}, [&window_dependencies](tsk::renderpass_t& renderpass) {
            renderpass.subpass_dependencies() = window_dependencies;
            renderpass.attachment_descriptions()[0].initialLayout = vk::ImageLayout::ePresentSrcKHR;
        });
}

void imgui_manager::upload_fonts(window& w) {
    auto command_buffer = mCommandPool->alloc_command_buffer(vk::CommandBufferUsageFlagBits::eOneTimeSubmit);
    command_buffer->start_recording();
    ImGui_ImplVulkan_CreateFontsTexture(command_buffer->handle());
    command_buffer->finish_recording();
    // The staging buffer of the upload goes when the window releases the
    // semaphore, that is once the frame that waited for it has finished.
    command_buffer->set_custom_deleter([] { ImGui_ImplVulkan_DestroyFontUploadObjects(); });
    w.add_wait_semaphore_for_current_frame(mQueue->submit_and_handle_with_semaphore(std::move(command_buffer)));
}

void imgui_manager::initialize() {
    auto& ctx = context();
    window& w = main_window_of_context();

    IMGUI_CHECKVERSION();
    ImGui::CreateContext();
    ImGuiIO& io = ImGui::GetIO();
    io.ConfigFlags |= ImGuiConfigFlags_NavEnableKeyboard | ImGuiConfigFlags_NavEnableGamepad;
    ImGui::StyleColorsDark();

    // The composition installs its own input callbacks after every element is
    // initialised, replacing the back end's: the library gets input only from update.
    ImGui_ImplGlfw_InitForVulkan(w.handle(), true);

    constexpr std::uint32_t per_type = 1000;
    tsk::descriptor_alloc_request request;
    for (std::int32_t type = 0; type <= static_cast<std::int32_t>(vk::DescriptorType::eInputAttachment); ++type) {
        request.add_size_requirements({static_cast<vk::DescriptorType>(type), per_type});
    }
    mDescriptorPool = tsk::descriptor_pool::create(ctx.device(), request,
                                                   per_type * static_cast<std::uint32_t>(request.mSizes.size()));

    mCommandPool = ctx.create_command_pool(mQueue->family_index(), vk::CommandPoolCreateFlagBits::eTransient);

    mImageCounts =
        imgui_image_counts_for(w.back_buffer_views().size(), static_cast<std::size_t>(w.number_of_frames_in_flight()));

    if (!mRenderpass) {
        create_renderpass(w);
    }

    ImGui_ImplVulkan_InitInfo info{};
    info.Instance = ctx.vulkan_instance();
    info.PhysicalDevice = ctx.physical_device();
    info.Device = ctx.device();
    info.QueueFamily = mQueue->family_index();
    info.Queue = mQueue->handle();
    info.PipelineCache = VK_NULL_HANDLE;
    info.DescriptorPool = mDescriptorPool.handle();
    info.MinImageCount = mImageCounts.mMinImageCount;
    info.ImageCount = mImageCounts.mImageCount;
    info.MSAASamples = static_cast<VkSampleCountFlagBits>(0);
    info.Allocator = nullptr;
    info.CheckVkResultFn = &check_vk_result;
    ImGui_ImplVulkan_Init(&info, (*mRenderpass)->handle());

    io.BackendFlags |= ImGuiBackendFlags_HasMouseCursors;
    io.BackendPlatformName = "imgui_impl_glfw";
    for (int key = 0; key < ImGuiKey_COUNT; ++key) {
        io.KeyMap[key] = key;
    }

    ctx.dispatch_to_main_thread([&io, &w] {
        io.ImeWindowHandle = reinterpret_cast<void*>(static_cast<std::uintptr_t>(glfwGetX11Window(w.handle())));
    });

    upload_fonts(w);
}

void imgui_manager::update() {
    auto& composition = *current_composition();
    const window& w = main_window_of_context();
    ImGuiIO& io = ImGui::GetIO();

    const auto resolution = w.resolution();
    io.DisplaySize = ImVec2(static_cast<float>(resolution.mWidth), static_cast<float>(resolution.mHeight));
    io.DisplayFramebufferScale = ImVec2(1.0f, 1.0f);
    const float delta = composition.time().delta_time();
    io.DeltaTime = delta > 0.0f ? delta : smallest_delta_time;

    if (!mInputEnabled) {
        return;
    }
    input_snapshot& input = composition.input();

    for (int button = 0; button < 5; ++button) {
        io.MouseDown[button] = input.mouse_button_held(button);
    }
    io.MousePos =
        ImVec2(static_cast<float>(input.cursor_position.first), static_cast<float>(input.cursor_position.second));

    // While the cursor is captured (the free-flying camera), its mode is not ours to change.
    if (!input.cursor_disabled) {
        const ImGuiMouseCursor wanted = ImGui::GetMouseCursor();
        if (wanted != mLastOverlayCursor) {
            input.requested_cursor_mode = cursor_for_imgui_cursor(wanted);
            mLastOverlayCursor = wanted;
        }
    }

    // The library consumes wheel movement and characters only in a frame it
    // renders; while rendering is off they are not collected, so switching the
    // overlay back on does not replay them.
    if (render_enabled) {
        io.MouseWheelH += static_cast<float>(input.scroll_delta.first);
        io.MouseWheel += static_cast<float>(input.scroll_delta.second);
    }

    for (int key = 0; key < ImGuiKey_COUNT; ++key) {
        io.KeysDown[key] = input.key_held(imgui_keys[static_cast<std::size_t>(key)]);
    }
    io.KeyCtrl = input.key_held(key_left_control) || input.key_held(key_right_control);
    io.KeyShift = input.key_held(key_left_shift) || input.key_held(key_right_shift);
    io.KeyAlt = input.key_held(key_left_alt) || input.key_held(key_right_alt);

    if (render_enabled) {
        for (const std::uint32_t code_point : input.typed_characters) {
            io.AddInputCharacter(code_point == 0 ? replacement_character : code_point);
        }
    }

    std::fill(std::begin(io.NavInputs), std::end(io.NavInputs), 0.0f);
}

void imgui_manager::render() {
    window& w = main_window_of_context();
    ImGui::NewFrame();
    for (auto& callback : mCallbacks) {
        callback();
    }
    ImGui::Render();
    ImDrawData* draw_data = ImGui::GetDrawData();
    if (draw_data == nullptr) {
        return; // nothing valid to draw this frame
    }

    auto command_buffer = mCommandPool->alloc_command_buffer(vk::CommandBufferUsageFlagBits::eOneTimeSubmit);
    command_buffer->start_recording();
    command_buffer->begin_render_pass_for_framebuffer(mRenderpass.value(),
                                                      w.back_buffer_at_index(w.current_image_index()));
    ImGui_ImplVulkan_RenderDrawData(draw_data, command_buffer->handle());
    command_buffer->finish_render_pass();
    command_buffer->finish_recording();
    // The window's final batch of the frame waits for the overlay.
    w.add_wait_semaphore_for_current_frame(mQueue->submit_and_handle_with_semaphore(std::move(command_buffer)));
}

void imgui_manager::finalize() {
    ImGui_ImplVulkan_Shutdown();
    ImGui_ImplGlfw_Shutdown();
    ImGui::DestroyContext();
}

} // namespace lmr

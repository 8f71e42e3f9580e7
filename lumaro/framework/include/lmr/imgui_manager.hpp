// The frame-loop element that draws Dear ImGui on top of the main window's back
// buffer. It owns the library's context and its GLFW and Vulkan back ends, feeds
// the library the frame's input from the composition's input snapshot, lets the
// registered callbacks build the interface every rendered frame, and records the
// draw data into a render pass that keeps what the frame drew before it. The
// window's final submission of the frame waits for the overlay's.
//
// The library's state is process-wide: one manager exists at a time.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "lmr/invokee.hpp"
#include "lmr/window_types.hpp"
#include "tsk/command_pool.hpp"
#include "tsk/descriptor_pool.hpp"
#include "tsk/owning_resource.hpp"
#include "tsk/queue.hpp"
#include "tsk/renderpass.hpp"

namespace lmr {

class window;

// The image counts handed to the library's Vulkan back end: at least 2, and at
// least as many as the window has swap-chain images and frames in flight, so the
// back end's per-frame buffers are never reused while a frame still reads them.
struct imgui_image_counts {
    std::uint32_t mMinImageCount = 2;
    std::uint32_t mImageCount = 2;
};
imgui_image_counts imgui_image_counts_for(std::size_t swap_chain_images, std::size_t frames_in_flight);

// The framework cursor for an ImGui mouse-cursor value.
cursor cursor_for_imgui_cursor(std::int32_t imgui_cursor);

class imgui_manager : public invokee {
public:
    // The queue must be able to present to the main window; a render pass given
    // here must be compatible with the main window's back-buffer framebuffers.
    imgui_manager(tsk::queue& queue, std::string name,
                  std::optional<tsk::owning_resource<tsk::renderpass_t>> renderpass = {});
    imgui_manager(const imgui_manager&) = delete;
    imgui_manager& operator=(const imgui_manager&) = delete;
    ~imgui_manager() override;

    // Called once per rendered frame, in the order added, between the library's
    // new-frame and render calls.
    void add_callback(std::function<void()> callback);

    std::int32_t execution_order() const override { return mExecutionOrder; }
    void initialize() override;
    void update() override;
    void render() override;
    void finalize() override;

    // The render pass the overlay is recorded in (made at initialisation unless given).
    const std::optional<tsk::owning_resource<tsk::renderpass_t>>& renderpass() const noexcept { return mRenderpass; }
    const imgui_image_counts& image_counts() const noexcept { return mImageCounts; }

private:
    void create_renderpass(window& w);
    void upload_fonts(window& w);

    tsk::queue* mQueue;
    tsk::descriptor_pool mDescriptorPool;
    tsk::owning_resource<tsk::command_pool_t> mCommandPool;
    std::optional<tsk::owning_resource<tsk::renderpass_t>> mRenderpass;
    std::vector<std::function<void()>> mCallbacks;
    std::int32_t mExecutionOrder = 100000;
    std::int32_t mLastOverlayCursor = 0; // ImGuiMouseCursor_Arrow
    bool mInputEnabled = true;
    imgui_image_counts mImageCounts;
};

} // namespace lmr

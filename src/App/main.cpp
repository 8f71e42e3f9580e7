// The show's entry: reads the command line, opens the show's window with its
// settings and queue, builds the application element and the overlay, and hands
// them to the framework until the frame loop ends.
#include <cstdlib>
#include <exception>
#include <iostream>
#include <string>

#define GLFW_INCLUDE_NONE
#include <GLFW/glfw3.h>
#include <vulkan/vulkan.hpp>

#include "App/ProgramArguments.hpp"
#include "App/ShowWindow.hpp"
#include "App/SkinningApp.hpp"
#include "lmr/context_vulkan.hpp"
#include "lmr/imgui_manager.hpp"
#include "lmr/lmx_exceptions.hpp"
#include "lmr/start.hpp"
#include "lmr/window.hpp"
#include "tsk/errors.hpp"
#include "tsk/log.hpp"

namespace {

void run(const kav::ProgramArguments& arguments) {
    const auto show = kav::open_show_window(static_cast<std::uint32_t>(arguments.width),
                                            static_cast<std::uint32_t>(arguments.height));
    auto& queue = *show.queue;
    auto* window = show.window;

    kav::SkinningApp application(queue);
    lmr::imgui_manager overlay(queue, "imgui");

    if (arguments.full_screen) {
        window->switch_to_fullscreen_mode(lmr::monitor_handle{.mHandle = glfwGetPrimaryMonitor()});
    }
    lmr::start(kav::show_title, *window, application, overlay);
}

} // namespace

int main(int argc, char** argv) {
    const auto arguments = kav::parse_program_arguments(argc, argv);
    for (const auto& warning : arguments.warnings) {
        tsk::log_warning(warning);
    }
    // Every handler runs after the elements have been destroyed in order. The
    // layers' own errors have logged their message when they were made.
    try {
        run(arguments);
    } catch (const kav::SoundError&) {
        // Its line is on standard error already.
        return kav::SoundError::exit_status;
    } catch (const lmr::logic_error&) {
        return EXIT_FAILURE;
    } catch (const lmr::runtime_error&) {
        return EXIT_FAILURE;
    } catch (const tsk::logic_error&) {
        return EXIT_FAILURE;
    } catch (const tsk::runtime_error&) {
        return EXIT_FAILURE;
    } catch (const vk::SystemError& e) {
        tsk::log_error(e.what());
        return EXIT_FAILURE;
    } catch (const std::exception& e) {
        tsk::log_error(e.what());
        return EXIT_FAILURE;
    }
    return EXIT_SUCCESS;
}

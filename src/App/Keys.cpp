// The application's keys: quitting, restarting the show, the mode switch between
// the automatic show and debug mode, the statistics overlay, and in debug mode the
// camera views, lights, effects, music and the scene and page starts.
#include <iostream>
#include <typeinfo>

#include <imgui.h>

#include "App/SkinningApp.hpp"
#include "lmr/composition_interface.hpp"
#include "lmr/imgui_manager.hpp"
#include "lmr/input_snapshot.hpp"

namespace kav {

namespace {

// The frame statistics, drawn by the overlay manager inside its frame.
void draw_statistics_window() {
    ImGui::Begin("KAV2020 - Tarsevo", nullptr, 0);
    ImGui::SetWindowPos(ImVec2(1.0f, 1.0f), ImGuiCond_FirstUseEver);
    ImGui::SetWindowSize(ImVec2(100.0f, 80.0f), ImGuiCond_FirstUseEver);
    const float framerate = ImGui::GetIO().Framerate;
    ImGui::Text("%.3f ms/frame", 1000.0f / framerate);
    ImGui::Text("%.1f FPS", framerate);
    ImGui::End();
}

// C held with a digit: the digit's page and the scene index it runs under.
struct PageKey {
    lmr::key_code key;
    std::int32_t page;
    std::int32_t scene_index;
};
constexpr PageKey page_keys[] = {
    {lmr::key_1, 0, 0}, {lmr::key_2, 2, 1}, {lmr::key_3, 3, 3},
    {lmr::key_4, 4, 5}, {lmr::key_5, 5, 7}, {lmr::key_6, 1, 9},
};

// Debug-mode view keys and the direction each looks along.
struct ViewKey {
    lmr::key_code key;
    glm::vec3 direction;
};
const ViewKey view_keys[] = {
    {lmr::key_left, {-1.0f, 0.0f, 0.0f}},   {lmr::key_right, {1.0f, 0.0f, 0.0f}},
    {lmr::key_up, {0.0f, 0.0f, -1.0f}},     {lmr::key_down, {0.0f, 0.0f, 1.0f}},
    {lmr::key_page_up, {0.0f, 1.0f, 0.0f}}, {lmr::key_page_down, {0.0f, -1.0f, 0.0f}},
};

constexpr lmr::key_code light_keys[] = {lmr::key_1, lmr::key_2, lmr::key_3, lmr::key_4};

} // namespace

void SkinningApp::update() {
    lmr::composition_interface& composition = *lmr::current_composition();
    const lmr::input_snapshot& input = composition.input();

    if (input.key_pressed(lmr::key_escape)) {
        stop_automatic_show();
        composition.stop();
    }
    if (input.key_pressed(lmr::key_space)) {
        stop_automatic_show();
        start_automatic_show();
    }
    if (input.key_pressed(lmr::key_f1)) {
        switch_mode();
    }
    if (input.key_pressed(lmr::key_f5)) {
        switch_overlay();
    }
    if (!debug_mode) {
        return;
    }

    // Of several view keys in one frame the last one examined wins.
    for (const ViewKey& view : view_keys) {
        if (input.key_pressed(view.key)) {
            camera.look_along(view.direction);
        }
    }
    if (input.key_pressed(lmr::key_home)) {
        const glm::vec3 towards_origin = -camera.translation();
        if (glm::dot(towards_origin, towards_origin) > 1.1920929e-7f) {
            camera.look_along(towards_origin);
        }
    }
    if (input.key_pressed(lmr::key_r)) {
        print_camera();
    }
    for (std::int32_t i = 0; i < 4; ++i) {
        if (input.key_pressed(light_keys[i])) {
            toggle_light(i);
        }
    }
    if (input.key_pressed(lmr::key_f3)) {
        volumetric = !volumetric;
    }
    if (input.key_pressed(lmr::key_f4)) {
        bloom = !bloom;
    }
    if (input.key_pressed(lmr::key_t)) {
        cycle_light_parameter();
    }
    if (input.key_pressed(lmr::key_f2)) {
        stop_automatic_show();
    }
    if (input.key_held(lmr::key_c)) {
        for (const PageKey& page_key : page_keys) {
            if (input.key_pressed(page_key.key)) {
                scene_index = page_key.scene_index;
                running = true;
                info_scene.start(page_key.page);
                break;
            }
        }
    }
    if (input.key_pressed(lmr::key_v)) {
        scene_index = 2;
        running = true;
        scene02.start();
    }
    if (input.key_pressed(lmr::key_b)) {
        scene_index = 4;
        running = true;
        scene03.start();
    }
    if (input.key_pressed(lmr::key_n)) {
        scene_index = 6;
        running = true;
        test_scene.start();
    }
    if (input.key_pressed(lmr::key_m)) {
        scene_index = 8;
        running = true;
        scene04.start();
    }
}

void SkinningApp::switch_mode() {
    lmr::composition_interface& composition = *lmr::current_composition();
    if (debug_mode) {
        std::cout << "Switched to Automatic Mode. Restarting Scenes." << std::endl;
        // At once and without its disabling hook: the cursor stays as debug mode left it.
        composition.remove_element_immediately(camera);
        running = true;
        stop_automatic_show();
        start_automatic_show();
    } else {
        std::cout << "Switched to Debug Mode. All Scenes Stopped." << std::endl;
        stop_automatic_show();
        // Joins from the next frame on and flies the show's camera.
        composition.add_element(camera);
    }
    debug_mode = !debug_mode;
}

void SkinningApp::switch_overlay() {
    overlay_shown = !overlay_shown;
    auto* overlay =
        dynamic_cast<lmr::imgui_manager*>(lmr::current_composition()->element_by_type(typeid(lmr::imgui_manager)));
    if (overlay == nullptr) {
        return;
    }
    // Registered once per run, on the first switch-on.
    if (overlay_shown && overlay_callback_pending) {
        overlay->add_callback(&draw_statistics_window);
        overlay_callback_pending = false;
    }
    overlay->render_enabled = overlay_shown;
}

void SkinningApp::print_camera() const {
    const glm::vec3& t = camera.translation();
    const glm::vec4& back = camera.model_matrix()[2];
    std::cout << "Camera Translation: (" << t.x << "," << t.y << "," << t.z << ")" << std::endl;
    std::cout << "Camera Back Vector: (" << back.x << "," << back.y << "," << back.z << ")" << std::endl;
}

void SkinningApp::toggle_light(std::int32_t index) {
    std::int32_t& enabled = light_manager.lights.at(static_cast<std::size_t>(index)).enabled;
    enabled = enabled == 0 ? 1 : 0;
    light_manager.upload_lights();
    light_manager.upload_matrices();
}

void SkinningApp::cycle_light_parameter() {
    Light first = light_manager.lights.at(0);
    Light second = light_manager.lights.at(1);
    std::int32_t c = second.volumetric_noise_enabled + 1;
    if (c > 3) {
        c = 0;
    }
    first.volumetric_noise_enabled = c;
    second.volumetric_noise_enabled = c;
    light_manager.set_light(0, first);
    light_manager.set_light(1, second);
}

} // namespace kav

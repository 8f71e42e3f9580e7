// The model record on the framework's context: its device, and its main
// window's frame slots keeping the upload command buffers alive.
#include "NewModel/NewModel.hpp"

#include <utility>

#include "lmr/context_vulkan.hpp"
#include "lmr/lmx_exceptions.hpp"
#include "lmr/window.hpp"

namespace kav {

NewModelGpu NewModelGpu::ofFrameworkContext() {
    return {lmr::context(), [] {
                lmr::window* window = lmr::context().main_window();
                if (window == nullptr) {
                    throw lmr::logic_error("Models are uploaded with the main window's frame slots, but the context "
                                           "has no window yet.");
                }
                // The window keeps each upload until its current frame slot comes round again.
                return tsk::command_buffer_lifetime_handler(window->command_buffer_lifetime_handler());
            }};
}

void NewModel::load(std::string path, std::string modelName, bool animatedWanted, std::int32_t maxBones,
                    bool useCentersOfRotationWanted) {
    load(NewModelGpu::ofFrameworkContext(), std::move(path), std::move(modelName), animatedWanted, maxBones,
         useCentersOfRotationWanted);
}

void NewModel::load_or_compute_centers_of_rotations(tsk::owning_resource<lmr::model_t>& model) {
    load_or_compute_centers_of_rotations(NewModelGpu::ofFrameworkContext(), model);
}

} // namespace kav

#include "App/SkinningApp.hpp"

namespace kav {

void SkinningApp::render() {}

void SkinningApp::create_main_framebuffer() {}

void SkinningApp::create_material_pipelines() {}

void SkinningApp::record_materials_pass() {}

} // namespace kav

#include "App/SkinningApp.hpp"
#include "Show/Timeline.hpp"

namespace kav {

void SkinningApp::advance_scene_timeline() {}

void SkinningApp::start_automatic_show() {}

void SkinningApp::stop_automatic_show() {}

} // namespace kav

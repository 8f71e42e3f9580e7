#include "App/SkinningApp.hpp"

namespace kav {

void SkinningApp::update() {}

} // namespace kav

#include "App/SkinningApp.hpp"

namespace kav {

SkinningApp::SkinningApp(tsk::queue& q) : queue(&q) {}

SkinningApp::~SkinningApp() = default;

void SkinningApp::initialize() {}

void SkinningApp::add_model(const std::string&, const std::string&, const glm::mat4&, bool, std::int32_t, bool) {}

} // namespace kav

#include "Show/Scene04.hpp"

namespace kav {

void Scene04::start() {}

void Scene04::update() {}

} // namespace kav

#include "Show/Scene03.hpp"

namespace kav {

void Scene03::start() {}

void Scene03::update() {}

} // namespace kav

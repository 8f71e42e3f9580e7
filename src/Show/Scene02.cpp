#include "Show/Scene02.hpp"

namespace kav {

void Scene02::start() {}

void Scene02::update() {}

} // namespace kav

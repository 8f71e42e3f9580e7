#include "Show/TestScene.hpp"

namespace kav {

void TestScene::start() {}

void TestScene::update() {}

} // namespace kav

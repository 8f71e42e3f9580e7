#include "Show/InfoScene.hpp"

namespace kav {

void InfoScene::start(std::int32_t p) {
    page = p;
}

void InfoScene::update() {}

} // namespace kav

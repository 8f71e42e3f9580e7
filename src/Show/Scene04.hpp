// Scene 04: the city finale with the walking goblin, a following spot light, the tree, and the sun changing colour and direction.
#pragma once

#include "Show/SceneContext.hpp"

namespace kav {

class Scene04 {
public:
    // Rewrites the shared state the scene uses and replaces its controllers by
    // freshly initialised ones.
    void start();
    // Updates the scene's controllers in their order; nothing before the first start.
    void update();

    SceneContext context;
};

} // namespace kav

// Scene 02: the animated base character in the hall with volumetric light shafts from two changing directional lights and a camera travelling along the hall.
#pragma once

#include "Show/SceneContext.hpp"

namespace kav {

class Scene02 {
public:
    // Rewrites the shared state the scene uses and replaces its controllers by
    // freshly initialised ones.
    void start();
    // Updates the scene's controllers in their order; nothing before the first start.
    void update();

    SceneContext context;
};

} // namespace kav

// The test scene: the two goblins side by side, one skinned with dual quaternions and one around centers of rotation, a wolf walking a closed curve, a scripted camera and timed light events.
#pragma once

#include "Show/SceneContext.hpp"

namespace kav {

class TestScene {
public:
    // Rewrites the shared state the scene uses and replaces its controllers by
    // freshly initialised ones.
    void start();
    // Updates the scene's controllers in their order; nothing before the first start.
    void update();

    SceneContext context;
};

} // namespace kav

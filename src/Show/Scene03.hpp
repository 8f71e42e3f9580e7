// Scene 03: the wolf walking down the hall past a rotating helmet under four spot lights, with a long camera path.
#pragma once

#include "Show/SceneContext.hpp"

namespace kav {

class Scene03 {
public:
    // Rewrites the shared state the scene uses and replaces its controllers by
    // freshly initialised ones.
    void start();
    // Updates the scene's controllers in their order; nothing before the first start.
    void update();

    SceneContext context;
};

} // namespace kav

// The show's one window as the program entry opens it, with the queue that
// presents to it.
#pragma once

#include <cstdint>

#include "lmr/window.hpp"
#include "tsk/queue.hpp"

namespace kav {

inline constexpr const char* show_title = "KAV WS2020 - Tarsevo";

struct ShowWindow {
    lmr::window* window = nullptr;
    tsk::queue* queue = nullptr;
};

// Creates and opens the window titled `show_title` at the size (no larger than
// the screen, with a warning), with a depth attachment (D32, cleared, not
// stored) beside each back buffer, mailbox presentation and one frame in flight,
// and a queue of priority 0.5 that can present to it, owns its images and
// presents them. The queue's family is chosen when the context initialises.
ShowWindow open_show_window(std::uint32_t width, std::uint32_t height);

} // namespace kav

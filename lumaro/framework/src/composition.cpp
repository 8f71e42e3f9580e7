/*
 * Runs a frame loop over a list of elements sorted by execution order, on the thread that calls
 * start(). Each frame takes in waiting additions, lets the invoker call the elements stage by
 * stage, prepares and presents the windows, and then carries out waiting removals. The element
 * lists are guarded by one global mutex, which is released before elements are called, so they may
 * change the lists themselves. start() returns or throws only after shut_down() has released the
 * windows and reset the current composition, unless it refuses to start at all.
 */
#include "lmr/composition.hpp"

#include <algorithm>
#include <exception>
#include <limits>
#include <mutex>

#include <GLFW/glfw3.h>
#include <fmt/format.h>

#include "lmr/context_vulkan.hpp"
#include "lmr/invokee.hpp"
#include "lmr/invoker_interface.hpp"
#include "lmr/lmx_exceptions.hpp"
#include "lmr/timer_interface.hpp"
#include "lmr/window.hpp"
#include "tsk/log.hpp"

namespace lmr {

namespace {
// Does not own the composition. The destructor and shut_down() reset it only if it still points to
// their own object, so they can't clear another composition's entry.
std::atomic<composition_interface*> the_current_composition{nullptr};

constexpr const char* already_running_message =
    "There is already an active composition_interface which is still running.";

void erase_all(std::vector<invokee*>& list, const invokee* element) {
    list.erase(std::remove(list.begin(), list.end(), element), list.end());
}

bool contains(const std::vector<invokee*>& list, const invokee* element) {
    return std::find(list.begin(), list.end(), element) != list.end();
}
} // namespace

composition_interface* current_composition() {
    return the_current_composition.load();
}
void set_current_composition(composition_interface* composition) {
    the_current_composition.store(composition);
}

composition::composition(timer_interface& timer, invoker_interface& invoker, std::vector<window*> windows,
                         std::vector<invokee*> elements)
    : mTimer(timer), mInvoker(invoker) {
    // Ids are kept instead of pointers because a window may be closed, and destroyed, while the
    // composition still refers to it.
    for (const window* w : windows) {
        mWindows.push_back(w->id());
    }
    for (invokee* element : elements) {
        insert_by_execution_order(*element);
    }
}

composition::~composition() {
    if (current_composition() == this) {
        set_current_composition(nullptr);
    }
}

// Before the first element of equal or greater order, so equal orders end up in
// the reverse of the order they were inserted in.
void composition::insert_by_execution_order(invokee& element) {
    // With orders 0, 5, 9 in the list, a new element of order 5 goes to index 1, ahead of the
    // existing 5.
    const auto order = element.execution_order();
    const auto position = std::lower_bound(mElements.begin(), mElements.end(), order,
                                           [](const invokee* e, std::int32_t o) { return e->execution_order() < o; });
    mElements.insert(position, &element);
}

invokee* composition::element_at(std::size_t index) {
    std::lock_guard lock(element_list_mutex());
    return index < mElements.size() ? mElements[index] : nullptr;
}

invokee* composition::element_by_name(std::string_view name) {
    std::lock_guard lock(element_list_mutex());
    for (invokee* e : mElements) {
        if (e->name == name) {
            return e;
        }
    }
    return nullptr;
}

invokee* composition::element_by_type(const std::type_info& type, std::int32_t index) {
    std::lock_guard lock(element_list_mutex());
    // Counts exact dynamic type matches only, so an object of a derived class is not found under
    // its base type. Index 1 returns the second match in execution order.
    std::int32_t seen = 0;
    for (invokee* e : mElements) {
        if (typeid(*e) == type) {
            if (seen == index) {
                return e;
            }
            ++seen;
        }
    }
    return nullptr;
}

std::size_t composition::number_of_elements() const {
    std::lock_guard lock(element_list_mutex());
    return mElements.size();
}

void composition::add_element(invokee& element) {
    std::lock_guard lock(element_list_mutex());
    // Only repeats in the waiting list are filtered here. An element that is already in the main
    // list is dropped later by add_element_immediately().
    if (!contains(mElementsToBeAdded, &element)) {
        mElementsToBeAdded.push_back(&element);
    }
}

void composition::add_element_immediately(invokee& element) {
    {
        std::lock_guard lock(element_list_mutex());
        erase_all(mElementsToBeAdded, &element);
        // Leaving early keeps an element that is already listed from being initialized a second
        // time.
        if (contains(mElements, &element)) {
            return;
        }
        insert_by_execution_order(element);
    }
    // Outside the lock: initialize may add or remove elements itself.
    element.initialize();
}

void composition::remove_element(invokee& element) {
    std::lock_guard lock(element_list_mutex());
    // A removal cancels an addition still waiting.
    erase_all(mElementsToBeAdded, &element);
    // Only listed elements are queued, once each. They stay in the list until the end of the
    // frame, so the remaining stages still call them.
    if (contains(mElements, &element) && !contains(mElementsToBeRemoved, &element)) {
        mElementsToBeRemoved.push_back(&element);
    }
}

void composition::remove_element_immediately(invokee& element, bool being_destructed) {
    // Remembered under the lock because finalize() runs after it is released. An element that was
    // merely waiting to be added is dropped without finalize().
    bool was_in_list = false;
    {
        std::lock_guard lock(element_list_mutex());
        was_in_list = contains(mElements, &element);
        erase_all(mElements, &element);
        erase_all(mElementsToBeAdded, &element);
        erase_all(mElementsToBeRemoved, &element);
        // A pass in progress must not call it any more.
        std::replace(mWalk.begin(), mWalk.end(), &element, static_cast<invokee*>(nullptr));
    }
    if (was_in_list && !being_destructed) {
        element.finalize();
    }
}

// Runs one stage on a copy of the element list, so additions and removals can't invalidate the
// iteration. An element added during a stage is first called in the next one. A removed element
// becomes a null entry in the copy, so an invoker stage has to expect null pointers.
void composition::invoke_over_snapshot(void (invoker_interface::*stage)(const std::vector<invokee*>&)) {
    {
        std::lock_guard lock(element_list_mutex());
        mWalk = mElements;
    }
    // A destructor does the clearing so that the copy is also emptied when a stage throws. No
    // stale element pointers remain in it between stages.
    struct clear_walk {
        composition& c;
        ~clear_walk() {
            std::lock_guard lock(element_list_mutex());
            c.mWalk.clear();
        }
    } guard{*this};
    (mInvoker.*stage)(mWalk);
}

void composition::stop() {
    // Only requests the end: the frame in progress is completed before start() checks the flag
    // again.
    mShouldStop.exchange(true);
    // Wakes a loop that waits for events while its main window is minimised.
    context().post_empty_event();
}

void composition::run_frame() {
    auto& ctx = context();

    std::vector<invokee*> additions;
    {
        std::lock_guard lock(element_list_mutex());
        // Copied and not cleared, since add_element_immediately() takes each element off the
        // waiting list itself. Whatever an initialize() queues meanwhile waits for the next frame.
        additions = mElementsToBeAdded;
    }
    for (invokee* element : additions) {
        add_element_immediately(*element);
    }

    ctx.dispatch_to_main_thread([&ctx] { ctx.begin_frame(); });
    const auto frame_type = mTimer.tick();
    invoke_over_snapshot(&invoker_interface::invoke_handle_enablings);
    // The frame type is a set of bits, so one tick can ask for both kinds of update. Fixed updates
    // then run before varying ones.
    if (frame_type & timer_frame_type_fixed) {
        invoke_over_snapshot(&invoker_interface::invoke_fixed_updates);
    }
    if (frame_type & timer_frame_type_varying) {
        invoke_over_snapshot(&invoker_interface::invoke_updates);
        ctx.dispatch_to_main_thread([&ctx] { ctx.update_stage_done(); });
        // Set in both branches, so a frame with only fixed updates hands its input over too.
        // start() does the hand-over after the frame is finished.
        mInputHandOverPending = true;
        // Only windows that can present take part; the same ones present below. They are
        // kept by id: an element may close a window during its render stage, and a closed
        // window is gone at once.
        std::vector<std::uint32_t> framed;
        for (window* w : ctx.windows()) {
            if (w->is_ready_for_frames()) {
                framed.push_back(w->id());
            } else {
                warn_once_if_never_presented(*w);
            }
        }
        // Holds only windows whose prepare_for_frame() returned normally. If the second of three
        // throws frame_abandoned, only the first is in here: the third is never prepared, the
        // render stages are skipped, and the first still gets its render_frame().
        std::vector<std::uint32_t> prepared;
        bool abandoned = false;
        for (const auto id : framed) {
            window* w = ctx.window_by_id(id);
            if (w == nullptr) {
                continue;
            }
            try {
                w->prepare_for_frame();
            } catch (const frame_abandoned&) {
                abandoned = true;
                break;
            }
            prepared.push_back(id);
        }
        // A frame given up because the loop stops draws nothing; the windows that did acquire
        // an image still present it, so no acquisition is left behind.
        if (!abandoned) {
            invoke_over_snapshot(&invoker_interface::invoke_renders);
            invoke_over_snapshot(&invoker_interface::invoke_render_second_stages);
        }
        for (const auto id : prepared) {
            if (window* w = ctx.window_by_id(id)) {
                w->render_frame();
            }
        }
    } else {
        ctx.dispatch_to_main_thread([&ctx] { ctx.update_stage_done(); });
        mInputHandOverPending = true;
    }
    invoke_over_snapshot(&invoker_interface::invoke_handle_disablings);
    ctx.dispatch_to_main_thread([&ctx] { ctx.end_frame(); });

    std::vector<invokee*> removals;
    {
        std::lock_guard lock(element_list_mutex());
        // Copied because remove_element_immediately() erases from the waiting list while this loop
        // runs. Removals queued by a finalize() wait until the end of the next frame.
        removals = mElementsToBeRemoved;
    }
    for (invokee* element : removals) {
        remove_element_immediately(*element, false);
    }
}

void composition::warn_once_if_never_presented(const window& w) {
    // A window without a swap chain is skipped silently. The warning concerns only a window that
    // has one but no queue to present with, and ids already warned about are remembered so it
    // isn't repeated every frame.
    if (!w.has_swap_chain() || w.present_queue() != nullptr) {
        return;
    }
    if (std::find(mWarnedWithoutPresentQueue.begin(), mWarnedWithoutPresentQueue.end(), w.id()) !=
        mWarnedWithoutPresentQueue.end()) {
        return;
    }
    mWarnedWithoutPresentQueue.push_back(w.id());
    tsk::log_warning(fmt::format("Window '{}' has a swap chain but no present queue: frames skip it (no acquire, no "
                                 "present). Set its present queue with set_present_queue() before the first frame.",
                                 w.title()));
}

void composition::hand_over_input() {
    auto& ctx = context();
    window* focused = focused_window();
    // Falls back to the main window when no open window has the focus, and to null when that one
    // isn't open either.
    if (focused == nullptr || !focused->is_open()) {
        focused = ctx.main_window();
    }
    if (focused != nullptr && !focused->is_open()) {
        focused = nullptr;
    }
    // Must come before the swap, while the indices still name the snapshots of the finished frame.
    // With gathering at 1 and consumer at 0, snapshot 1 becomes the consumer's and snapshot 0 is
    // gathered into next.
    begin_input_frame(mInputSnapshots[mGatheringIndex], mInputSnapshots[mConsumerIndex], focused);
    std::swap(mConsumerIndex, mGatheringIndex);
    mInputHandOverPending = false;

    // A minimised main window holds the loop here until it has a size again.
    window* main = ctx.main_window();
    if (main == nullptr || !main->is_open()) {
        return;
    }
    // The size the framebuffer-size events last reported: asking the X server instead would
    // wait, every frame, until it has taken in the image presented before.
    int width = static_cast<int>(main->resolution().mWidth);
    int height = static_cast<int>(main->resolution().mHeight);
    // Here the size is asked from GLFW directly, and wait_events() blocks between the checks
    // instead of spinning. The stop flag is part of the condition so that stop() can end the wait.
    while ((width == 0 || height == 0) && !mShouldStop) {
        glfwGetFramebufferSize(main->handle(), &width, &height);
        ctx.wait_events();
    }
}

void composition::start() {
    auto& ctx = context();
    ctx.run_state_handlers();
    // Checked outside the try block: a refused start must not run shut_down(), and the running
    // composition stays current.
    if (auto* current = current_composition(); current != nullptr && current->is_running()) {
        throw runtime_error(already_running_message);
    }
    set_current_composition(this);

    try {
        // Iterates over a copy without holding the lock, because initialize() may add or remove
        // elements.
        std::vector<invokee*> to_initialize;
        {
            std::lock_guard lock(element_list_mutex());
            to_initialize = mElements;
        }
        for (invokee* element : to_initialize) {
            element->initialize();
        }

        ctx.dispatch_to_main_thread([&ctx] { ctx.begin_composition(); });
        ctx.run_state_handlers();

        for (window* w : ctx.windows()) {
            if (!w->is_input_enabled() || !w->is_open()) {
                continue;
            }
            // While this is set, close_window() refuses the window with a logic_error. shut_down()
            // clears it again.
            w->set_is_in_use(true);
            install_input_callbacks(w->handle());
            // Windows not passed to the constructor are recorded as well, without duplicates, so
            // that shut_down() can find them and undo these steps.
            if (std::find(mWindows.begin(), mWindows.end(), w->id()) == mWindows.end()) {
                mWindows.push_back(w->id());
            }
        }

        mRunning = true;
        // Actions queued by other threads and pending state handlers run before the frame. Events
        // are polled after the hand-over, so callbacks for new events run once the snapshots are
        // swapped.
        while (!mShouldStop) {
            ctx.work_off_dispatched_actions();
            ctx.run_state_handlers();
            run_frame();
            if (mInputHandOverPending) {
                hand_over_input();
            }
            ctx.poll_events();
        }
    } catch (...) {
        // The caller can report the error and exit cleanly: nothing is left in use
        // and nothing reaches this composition once it is gone.
        try {
            // Elements are not finalized on this path, as the error may have come before all of
            // them were initialized. A further failure here is only logged, so the caller gets the
            // original error.
            shut_down(false);
        } catch (const std::exception& e) {
            tsk::log_error(fmt::format("Shutting the composition down after an error failed too: {}", e.what()));
        } catch (...) {
            tsk::log_error("Shutting the composition down after an error failed too.");
        }
        throw;
    }
    shut_down(true);
}

// Ends a run in a fixed order: input callbacks and in-use marks, end_composition(), per-window
// resources, then the elements' finalize(). Also used after an error, with finalize_elements
// false.
void composition::shut_down(bool finalize_elements) {
    auto& ctx = context();
    mRunning = false;
    // Windows closed during the loop are gone: each is looked up again by its id.
    auto windows_still_open = [this, &ctx] {
        std::vector<window*> windows;
        for (const auto id : mWindows) {
            if (window* w = ctx.window_by_id(id)) {
                windows.push_back(w);
            }
        }
        return windows;
    };
    for (window* w : windows_still_open()) {
        // A closed window has no native handle left to take callbacks from, but its in-use mark is
        // cleared all the same.
        if (w->is_open()) {
            remove_input_callbacks(w->handle());
        }
        w->set_is_in_use(false);
    }
    // Whatever happens next, the current composition is reset.
    struct reset_current {
        composition* c;
        ~reset_current() {
            if (current_composition() == c) {
                set_current_composition(nullptr);
            }
            // Cleared last, even if a step below throws, so that start() can be called again
            // without ending at once.
            c->mShouldStop = false;
        }
    } reset{this};

    ctx.dispatch_to_main_thread([&ctx] { ctx.end_composition(); });

    // The highest possible limit makes everything the windows still hold count as due, whatever
    // frame it belongs to.
    constexpr auto everything = std::numeric_limits<std::int64_t>::max();
    for (window* w : windows_still_open()) {
        auto command_buffers = w->take_due_command_buffers(everything);
        auto semaphores = w->take_due_wait_semaphores(everything);
        command_buffers.clear();
        semaphores.clear();
    }
    // The next start() collects the open windows with input enabled anew.
    mWindows.clear();

    if (finalize_elements) {
        std::vector<invokee*> to_finalize;
        {
            std::lock_guard lock(element_list_mutex());
            to_finalize = mElements;
        }
        for (invokee* element : to_finalize) {
            element->finalize();
        }
    }
    // An element's finalize() may have started another composition. The guard above leaves that
    // one in place as the current composition.
    if (auto* current = current_composition(); current != nullptr && current != this && current->is_running()) {
        throw runtime_error(already_running_message);
    }
}

} // namespace lmr

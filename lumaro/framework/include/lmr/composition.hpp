// The main loop: each turn runs the actions dispatched to the main thread and
// the state handlers, one frame (element stages around every window's acquire
// and present), the input hand-over and the event poll, until stopped.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <vector>

#include "lmr/composition_interface.hpp"
#include "lmr/input_snapshot.hpp"

namespace lmr {

class invoker_interface;
class window;

class composition : public composition_interface {
public:
    composition(timer_interface& timer, invoker_interface& invoker, std::vector<window*> windows,
                std::vector<invokee*> elements);
    composition(const composition&) = delete;
    composition& operator=(const composition&) = delete;
    ~composition() override;

    timer_interface& time() override { return mTimer; }
    input_snapshot& input() override { return mInputSnapshots[mConsumerIndex]; }
    input_snapshot& gathering_input() override { return mInputSnapshots[mGatheringIndex]; }
    invokee* element_at(std::size_t index) override;
    invokee* element_by_name(std::string_view name) override;
    invokee* element_by_type(const std::type_info& type, std::int32_t index = 0) override;
    // Queued; the element joins at the start of the next frame. Queued twice, it joins once.
    void add_element(invokee& element) override;
    // Inserted by execution order and initialised now (outside the element-list lock).
    void add_element_immediately(invokee& element) override;
    // Queued; the element leaves (and is finalised) at the end of the frame.
    void remove_element(invokee& element) override;
    // Out of every list now. Finalised unless it is being destroyed.
    void remove_element_immediately(invokee& element, bool being_destructed = false) override;
    void start() override;
    // Any thread: the loop ends after the turn in progress.
    void stop() override;
    bool is_running() const override { return mRunning; }
    bool is_stop_requested() const override { return mShouldStop; }

    // One frame: additions, begin frame, tick, enablings, fixed updates, updates,
    // update done, every window's acquire, renders, second renders, every
    // window's present, disablings, end frame, removals. The windows are looked up by
    // id again after the element stages, so one closed by an element is not presented.
    // A frame given up by a window's preparation (the loop stops while a window waits
    // for its surface to have a size) runs no render stages.
    void run_frame();

    std::size_t number_of_elements() const;

private:
    void insert_by_execution_order(invokee& element);
    // One pass of the invoker over a snapshot of the list; elements taken out
    // meanwhile are nulled in the snapshot and not called.
    void invoke_over_snapshot(void (invoker_interface::*stage)(const std::vector<invokee*>&));
    void hand_over_input();
    // One warning line per window that has a swap chain but no present queue, the first
    // time a frame leaves it out.
    void warn_once_if_never_presented(const window& w);
    void shut_down(bool finalize_elements);

    std::atomic<bool> mShouldStop{false};
    bool mInputHandOverPending = false;
    std::atomic<bool> mRunning{false};
    timer_interface& mTimer;
    invoker_interface& mInvoker;
    // By id: a window closed while the loop runs is gone, and is not reached again.
    std::vector<std::uint32_t> mWindows;
    std::vector<std::uint32_t> mWarnedWithoutPresentQueue;
    std::vector<invokee*> mElements;
    std::vector<invokee*> mElementsToBeAdded;
    std::vector<invokee*> mElementsToBeRemoved;
    // The snapshot a stage pass walks, while one runs.
    std::vector<invokee*> mWalk;
    std::array<input_snapshot, 2> mInputSnapshots;
    std::int32_t mConsumerIndex = 0;
    std::int32_t mGatheringIndex = 1;
};

} // namespace lmr

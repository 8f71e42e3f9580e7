// The frame loop without a window or a device: the stage order of a frame, the
// element lifecycle, the current composition and the shutdown after an error,
// recorded by elements that log every call.
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "lmr/composition.hpp"
#include "lmr/context_vulkan.hpp"
#include "lmr/invokee.hpp"
#include "lmr/sequential_invoker.hpp"
#include "lmr/timer_interface.hpp"

namespace {

using log_t = std::vector<std::string>;

// Counts frames; every frame runs both stage kinds.
class counting_timer : public lmr::timer_interface {
public:
    explicit counting_timer(log_t& log) : mLog(log) {}
    // The count goes up before the entry is written, so the first frame logs as 1, and whatever
    // runs before the first tick, such as the elements' initialisation, logs under frame 0.
    std::int32_t tick() override {
        ++mFrame;
        mLog.push_back(std::to_string(mFrame) + ":tick");
        return lmr::timer_frame_type_fixed | lmr::timer_frame_type_varying;
    }
    float absolute_time() const override { return 0; }
    float time_since_start() const override { return 0; }
    float fixed_delta_time() const override { return 0; }
    float delta_time() const override { return 0; }
    float time_scale() const override { return 1; }
    double absolute_time_dp() const override { return 0; }
    double time_since_start_dp() const override { return 0; }
    double fixed_delta_time_dp() const override { return 0; }
    double delta_time_dp() const override { return 0; }
    double time_scale_dp() const override { return 1; }
    // Public because the elements and the state logger read it for the frame number in front of
    // their entries.
    int mFrame = 0;

private:
    log_t& mLog;
};

// Declared ahead because an element points to its harness; element::log and element::update are
// defined below the harness, as they use its members.
struct harness;

// Logs "<frame>:<name>.<stage>"; runs the script's action for (its name, frame) in update.
class element : public lmr::invokee {
public:
    element(harness& h, std::string name, std::int32_t order = 0) : invokee(std::move(name)), mH(&h), mOrder(order) {}
    std::int32_t execution_order() const override { return mOrder; }
    void initialize() override { log("initialize"); }
    void fixed_update() override { log("fixed_update"); }
    void update() override;
    void render() override { log("render"); }
    void render_second_stage() override { log("render_second_stage"); }
    void finalize() override { log("finalize"); }
    void handle_enabling() override { log("handle_enabling"); }
    void handle_disabling() override { log("handle_disabling"); }

private:
    void log(const char* stage);
    harness* mH; // a pointer, so that elements can be moved
    std::int32_t mOrder;
};

// What one test shares between its elements and its composition. Elements and timer refer back
// into this object, so it has to stay where it is and outlive them; tests declare it first.
struct harness {
    log_t mLog;
    // Binds a reference to mLog, which therefore has to be declared above it.
    counting_timer mTimer{mLog};
    lmr::sequential_invoker mInvoker;
    // The key is the element's name and the frame number, looked up during update. {"A", 2} runs
    // inside A's update in frame 2, after "2:A.update" was logged.
    std::map<std::pair<std::string, int>, std::function<void()>> mScript;
    // Compared with the frame number by the element named "A" alone, so a loop without an A needs
    // another way to stop. A value of -1 matches no frame.
    int mStopAfter = 1;

    // Dereferences the current composition, which is null once start() has returned, so this is
    // for scripts that run inside the loop.
    lmr::composition& comp() { return static_cast<lmr::composition&>(*lmr::current_composition()); }
    // Log entries of the named elements only.
    log_t of(std::initializer_list<const char*> names) const {
        log_t result;
        for (const auto& entry : mLog) {
            for (const char* n : names) {
                // The colon and the dot enclose the whole name, so "A" does not match a longer
                // name ending in A. Entries such as "1:tick" and "1:state 64" have no such part
                // and drop out.
                if (entry.find(std::string(":") + n + ".") != std::string::npos) {
                    result.push_back(entry);
                }
            }
        }
        return result;
    }
};

// The name is read at the time of the call: an element that was move-assigned from another logs
// under the name it took over.
void element::log(const char* stage) {
    mH->mLog.push_back(std::to_string(mH->mTimer.mFrame) + ":" + name + "." + stage);
}

void element::update() {
    log("update");
    // The entry is logged before the script runs, so an update whose script throws still shows in
    // the log. Such a throw also skips the stop check below.
    if (auto it = mH->mScript.find({name, mH->mTimer.mFrame}); it != mH->mScript.end()) {
        it->second();
    }
    // Stopping here does not cut the frame short: the render stages of the same frame still
    // follow, and finalisation comes after them.
    if (name == "A" && mH->mTimer.mFrame == mH->mStopAfter) {
        lmr::current_composition()->stop();
    }
}

// Stops a state logger when the test's log goes.
struct state_logging {
    // Shared with the handler registered in log_states, which can outlive this object inside the
    // context.
    std::shared_ptr<bool> mAlive;
    ~state_logging() { *mAlive = false; }
};

// Logs each state the context enters (once per entry, however many passes run).
[[nodiscard]] state_logging log_states(log_t& log, counting_timer& timer) {
    auto& ctx = lmr::context();
    // The state it is registered in is not an entry.
    auto last = std::make_shared<std::int32_t>(ctx.state());
    auto alive = std::make_shared<bool>(true);
    ctx.add_event_handler(lmr::all_context_states, [&log, &timer, &ctx, last, alive] {
        // Checked first, because after the flag is cleared the log and the timer may no longer
        // exist.
        if (!*alive) {
            return true;
        }
        // Several handler passes in one state give one entry: the states 64, 64, 128 log "state
        // 64" and "state 128".
        if (ctx.state() != *last) {
            *last = ctx.state();
            log.push_back(std::to_string(timer.mFrame) + ":state " + std::to_string(ctx.state()));
        }
        return false;
    });
    return state_logging{alive};
}

class composition_test : public ::testing::Test {
protected:
    void SetUp() override {
        // Handlers run from state 1 on; the frame states are set by the loop itself.
        if (lmr::context().state() < lmr::instance_ready) {
            lmr::context().set_state_and_run_handlers(lmr::context_ready);
        }
    }
};

TEST_F(composition_test, one_frame_runs_every_stage_in_order_between_the_state_changes) {
    harness h;
    element a(h, "A", 0);
    element b(h, "B", 7);
    const auto logging = log_states(h.mLog, h.mTimer);
    // The elements are given in the order B, A, so the expected log, with A (order 0) ahead of B
    // (order 7), shows that execution_order() decides and not the argument list.
    lmr::composition comp(h.mTimer, h.mInvoker, {}, {&b, &a});
    comp.start();
    const log_t expected{
        "0:A.initialize",
        "0:B.initialize",
        "0:state 1024",
        "0:state 64",
        "1:tick",
        "1:A.handle_enabling",
        "1:B.handle_enabling",
        "1:A.fixed_update",
        "1:B.fixed_update",
        "1:A.update",
        "1:B.update",
        "1:state 128",
        "1:A.render",
        "1:B.render",
        "1:A.render_second_stage",
        "1:B.render_second_stage",
        "1:state 256",
        "1:state 512",
        "1:A.finalize",
        "1:B.finalize",
    };
    // Compares the whole log, so an extra call or state change fails as well as a missing one.
    // Finalisation carries frame 1 because no tick follows the last frame.
    EXPECT_EQ(h.mLog, expected);
    EXPECT_EQ(lmr::current_composition(), nullptr);
    EXPECT_FALSE(comp.is_running());
}

TEST_F(composition_test, lifecycle_of_elements_across_frames) {
    struct row {
        const char* what;
        int frames;
        // Given the harness and the elements A (in the composition) and C (not), fills the script.
        std::function<void(harness&, element&, element&)> script;
        log_t expected_of_c;
    };
    // A runs ahead of C (orders 0 and 1), so what A's script does to C takes effect before C's
    // turn in the same update pass. The number in front of an expected entry tells in which frame
    // the call came.
    const std::vector<row> rows{
        {"queued addition joins the next frame, initialised before it begins",
         2,
         [](harness& h, element&, element& c) {
             h.mScript[{"A", 1}] = [&h, &c] { h.comp().add_element(c); };
         },
         {"1:C.initialize", "2:C.handle_enabling", "2:C.fixed_update", "2:C.update", "2:C.render",
          "2:C.render_second_stage", "2:C.finalize"}},
        {"queued twice, added once",
         2,
         [](harness& h, element&, element& c) {
             // Both requests are pending at the same time; a single "1:C.initialize" shows that
             // the second one added nothing.
             h.mScript[{"A", 1}] = [&h, &c] {
                 h.comp().add_element(c);
                 h.comp().add_element(c);
             };
         },
         {"1:C.initialize", "2:C.handle_enabling", "2:C.fixed_update", "2:C.update", "2:C.render",
          "2:C.render_second_stage", "2:C.finalize"}},
        {"a removal cancels a pending addition",
         2,
         [](harness& h, element&, element& c) {
             h.mScript[{"A", 1}] = [&h, &c] {
                 h.comp().add_element(c);
                 h.comp().remove_element(c);
             };
         },
         {}},
        {"removing an element never added finalises nothing",
         1,
         [](harness& h, element&, element& c) {
             // Covers the queued and the immediate removal; neither may call finalize on an
             // element that was not initialised.
             h.mScript[{"A", 1}] = [&h, &c] {
                 h.comp().remove_element(c);
                 h.comp().remove_element_immediately(c);
             };
         },
         {}},
        {"queued removal runs the rest of the frame and is finalised at its end",
         3,
         [](harness& h, element&, element& c) {
             h.mScript[{"A", 1}] = [&h, &c] { h.comp().add_element(c); };
             // C removes itself in frame 2 of 3. Its finalisation logged as frame 2 therefore
             // comes from the removal and not from the shutdown, which would log frame 3.
             h.mScript[{"C", 2}] = [&h, &c] { h.comp().remove_element(c); };
         },
         {"1:C.initialize", "2:C.handle_enabling", "2:C.fixed_update", "2:C.update", "2:C.render",
          "2:C.render_second_stage", "2:C.finalize"}},
        {"disabled for a frame: hooks at the disabling pass and at the next enabling pass",
         4,
         [](harness& h, element&, element& c) {
             h.mScript[{"A", 1}] = [&h, &c] { h.comp().add_element_immediately(c); };
             h.mScript[{"A", 2}] = [&c] { c.disable(true); };
             h.mScript[{"A", 3}] = [&c] { c.enable(true); };
         },
         // Added during frame 1's update pass: not in that pass, in the later ones. Switched by A, which
         // runs first: the stages of C later in the same frame follow the switch at once, the hooks
         // come at the next disabling or enabling pass.
         {"1:C.initialize", "1:C.render", "1:C.render_second_stage", "2:C.handle_enabling", "2:C.fixed_update",
          "2:C.handle_disabling", "3:C.update", "3:C.render", "3:C.render_second_stage", "4:C.handle_enabling",
          "4:C.fixed_update", "4:C.update", "4:C.render", "4:C.render_second_stage", "4:C.finalize"}},
    };
    for (const auto& r : rows) {
        // A fresh harness for each row, so that neither log entries nor scripts carry over.
        harness h;
        h.mStopAfter = r.frames;
        element a(h, "A");
        element c(h, "C", 1);
        // Fills the script before the composition exists. That works because the stored functions
        // look up h.comp() when they run, inside the loop.
        r.script(h, a, c);
        lmr::composition comp(h.mTimer, h.mInvoker, {}, {&a});
        comp.start();
        EXPECT_EQ(h.of({"C"}), r.expected_of_c) << r.what;
    }
}

TEST_F(composition_test, an_element_removed_or_destroyed_inside_an_update_is_not_called_again) {
    struct row {
        const char* what;
        bool destroy;
        log_t expected_of_b;
    };
    // In both rows B still gets its fixed update in frame 1, as that pass is over before A's
    // update acts. B's own update would come right after A's and has to be missing.
    const row rows[] = {
        {"removed immediately: finalised, no further stage",
         false,
         {"0:B.initialize", "1:B.handle_enabling", "1:B.fixed_update", "1:B.finalize"}},
        {"destroyed: not finalised, no further stage",
         true,
         {"0:B.initialize", "1:B.handle_enabling", "1:B.fixed_update"}},
    };
    for (const auto& r : rows) {
        harness h;
        element a(h, "A", 0);
        // Held by a pointer so that A's script can end its lifetime in the middle of an update
        // pass.
        auto b = std::make_unique<element>(h, "B", 1);
        h.mScript[{"A", 1}] = [&] {
            if (r.destroy) {
                b.reset();
            } else {
                h.comp().remove_element_immediately(*b);
            }
        };
        lmr::composition comp(h.mTimer, h.mInvoker, {}, {&a, b.get()});
        comp.start();
        EXPECT_EQ(h.of({"B"}), r.expected_of_b) << r.what;
        // A is still counted after the shutdown: finalising the elements does not take them off
        // the list, so the missing one is B.
        EXPECT_EQ(comp.number_of_elements(), 1u) << r.what;
        EXPECT_EQ(comp.element_by_name("B"), nullptr) << r.what;
    }
}

TEST_F(composition_test, moving_an_element_leaves_every_place_in_the_list_where_it_was) {
    // A scene replaces the controller in its slot by move-assigning a fresh one
    // built outside the composition, which is destroyed right after.
    {
        harness h;
        h.mStopAfter = 2;
        element a(h, "A", 0);
        element b(h, "B", 1);
        h.mScript[{"A", 1}] = [&] {
            element fresh(h, "F", 1);
            // With false, the element loses its updates but keeps rendering; the lifecycle rows
            // pass true, and there the render stages stop too.
            fresh.disable(false);
            // b takes over the name, the order and the disabled state, while its address, which
            // the composition holds, stays the same. The emptied fresh is destroyed when this
            // function returns.
            b = std::move(fresh);
        };
        h.mScript[{"A", 2}] = [&] {
            // One frame later the slot is found under the new name, and the destruction of fresh
            // has not changed the count.
            EXPECT_EQ(h.comp().element_by_name("F"), &b);
            EXPECT_EQ(h.comp().element_by_name("B"), nullptr);
            EXPECT_EQ(h.comp().number_of_elements(), 2u);
        };
        lmr::composition comp(h.mTimer, h.mInvoker, {}, {&a, &b});
        comp.start();
        // Disabled before its first frame, so no hook; it keeps rendering in its slot.
        EXPECT_EQ(h.of({"B", "F"}),
                  (log_t{"0:B.initialize", "1:B.handle_enabling", "1:B.fixed_update", "1:F.render",
                         "1:F.render_second_stage", "2:F.render", "2:F.render_second_stage", "2:F.finalize"}));
    }
    // Moving out of an element of the list gives an object the composition never
    // calls; the emptied element stays in the list.
    {
        harness h;
        h.mStopAfter = 2;
        // Declared outside the script so that the object moved to lives on through frame 2 and the
        // shutdown, when a wrong call to it could show.
        std::optional<element> moved;
        element a(h, "A", 0);
        element b(h, "B", 1);
        h.mScript[{"A", 1}] = [&] { moved.emplace(std::move(b)); };
        h.mScript[{"A", 2}] = [&] {
            EXPECT_EQ(h.comp().element_by_name("B"), nullptr);
            EXPECT_EQ(h.comp().element_by_name(""), &b);
            EXPECT_EQ(h.comp().number_of_elements(), 2u);
        };
        lmr::composition comp(h.mTimer, h.mInvoker, {}, {&a, &b});
        comp.start();
        // The object moved to now bears the name B, so any stage the composition ran on it would
        // add a "B" entry here.
        EXPECT_EQ(h.of({"B"}), (log_t{"0:B.initialize", "1:B.handle_enabling", "1:B.fixed_update"}));
        EXPECT_EQ(moved->name, "B");
    }
}

TEST_F(composition_test, elements_may_add_and_remove_elements_from_their_initialisation_and_finalisation) {
    // Would deadlock if the element-list lock were held around initialize and finalize.
    struct parent : element {
        parent(harness& h, element& child) : element(h, "P", 0), mChild(child) {}
        void initialize() override {
            element::initialize();
            lmr::current_composition()->add_element_immediately(mChild);
        }
        void finalize() override {
            lmr::current_composition()->remove_element_immediately(mChild);
            element::finalize();
        }
        element& mChild;
    };
    harness h;
    element a(h, "A");
    element child(h, "K", 3);
    parent p(h, child);
    h.mScript[{"A", 1}] = [&h, &p] { h.comp().remove_element(p); };
    // One frame more than the removal needs. P and K are finalised under frame 1, which tells
    // their removal from the shutdown in frame 2.
    h.mStopAfter = 2;
    lmr::composition comp(h.mTimer, h.mInvoker, {}, {&a});
    // Queued before start(), yet initialised under frame 0 and present from the first frame, and
    // so is the child that P adds during its own initialisation.
    comp.add_element(p);
    comp.start();
    EXPECT_EQ(h.of({"P", "K"}),
              (log_t{"0:P.initialize", "0:K.initialize", "1:P.handle_enabling", "1:K.handle_enabling",
                     "1:P.fixed_update", "1:K.fixed_update", "1:P.update", "1:K.update", "1:P.render", "1:K.render",
                     "1:P.render_second_stage", "1:K.render_second_stage", "1:K.finalize", "1:P.finalize"}));
    EXPECT_EQ(comp.number_of_elements(), 1u);
}

TEST_F(composition_test, equal_orders_run_in_reverse_of_the_given_order_and_lookups_follow_the_list) {
    // Behaves like element but has a typeid of its own, for the lookups by type.
    struct other_kind : element {
        using element::element;
    };
    harness h;
    element a(h, "A", 0);
    element b(h, "B", 0);
    other_kind last(h, "Z", 100000);
    element c(h, "C", 0);
    lmr::composition comp(h.mTimer, h.mInvoker, {}, {&a, &last, &b, &c});
    // Given as A, Z, B, C: the three elements of order 0 come out reversed as C, B, A, and Z with
    // its order of 100000 goes last.
    EXPECT_EQ(comp.element_at(0), &c);
    EXPECT_EQ(comp.element_at(1), &b);
    EXPECT_EQ(comp.element_at(2), &a);
    EXPECT_EQ(comp.element_at(3), &last);
    EXPECT_EQ(comp.element_at(4), nullptr);
    EXPECT_EQ(comp.element_by_name("B"), &b);
    EXPECT_EQ(comp.element_by_name("Q"), nullptr);
    // The index counts matches of the type in list order: C is match 0 and B is match 1.
    EXPECT_EQ(comp.element_by_type(typeid(element), 1), &b);
    EXPECT_EQ(comp.element_by_type(typeid(other_kind), 0), &last);
    EXPECT_EQ(comp.element_by_type(typeid(other_kind), 1), nullptr);
    comp.start();
    // The first four entries of these elements are their initialisations, so index 3 shows that Z
    // is initialised last.
    EXPECT_EQ(h.of({"A", "B", "C", "Z"})[3], "0:Z.initialize");
    const auto updates = [&] {
        log_t u;
        for (const auto& e : h.mLog) {
            // The dot keeps "fixed_update" out, where an underscore stands before "update".
            if (e.find(".update") != std::string::npos) {
                u.push_back(e);
            }
        }
        return u;
    }();
    EXPECT_EQ(updates, (log_t{"1:C.update", "1:B.update", "1:A.update", "1:Z.update"}));
}

TEST_F(composition_test, stop_before_start_runs_initialisation_and_shutdown_without_a_frame) {
    harness h;
    element a(h, "A");
    lmr::composition comp(h.mTimer, h.mInvoker, {}, {&a});
    // The request is kept until start(), which then skips the loop: the timer is not ticked, so
    // both entries carry frame 0.
    comp.stop();
    comp.start();
    EXPECT_EQ(h.mLog, (log_t{"0:A.initialize", "0:A.finalize"}));
    EXPECT_EQ(h.mTimer.mFrame, 0);
}

TEST_F(composition_test, a_stage_that_throws_leaves_start_after_the_shutdown_steps) {
    harness h;
    element a(h, "A");
    const auto logging = log_states(h.mLog, h.mTimer);
    // Far beyond the frame that throws, so that the exception is what ends the loop.
    h.mStopAfter = 100;
    h.mScript[{"A", 2}] = [] { throw std::runtime_error("element failed"); };
    lmr::composition comp(h.mTimer, h.mInvoker, {}, {&a});
    EXPECT_THROW(comp.start(), std::runtime_error);
    EXPECT_EQ(lmr::current_composition(), nullptr);
    EXPECT_FALSE(comp.is_running());
    EXPECT_EQ(h.mLog.back(), "2:state 512") << "the end-composition state (and the device wait) ran";
    EXPECT_EQ(h.of({"A"}).back(), "2:A.update") << "no stage after the error, no finalisation";

    // The process goes on: another composition starts and a second one inside it is refused.
    harness next;
    element b(next, "A");
    std::string refused;
    next.mScript[{"A", 1}] = [&] {
        // A timer of its own, so that a tick by the inner composition would not count as a frame
        // of the outer one.
        counting_timer t(next.mLog);
        lmr::composition inner(t, next.mInvoker, {}, {});
        // Caught inside the update; otherwise the exception would end the outer composition too.
        // The single frame checked at the end shows that the outer one went on undisturbed.
        try {
            inner.start();
        } catch (const std::runtime_error& e) {
            refused = e.what();
        }
    };
    lmr::composition second(next.mTimer, next.mInvoker, {}, {&b});
    second.start();
    EXPECT_EQ(refused, "There is already an active composition_interface which is still running.");
    EXPECT_EQ(next.mTimer.mFrame, 1);
}

TEST_F(composition_test, stop_from_another_thread_ends_the_loop) {
    harness h;
    element a(h, "A");
    // Matches no frame, so A does not stop the loop itself.
    h.mStopAfter = -1;
    lmr::composition comp(h.mTimer, h.mInvoker, {}, {&a});
    // The join sits inside A's update, so stop() has to return without waiting for the loop to
    // end; if it waited, both threads would hang.
    h.mScript[{"A", 3}] = [&comp] { std::thread([&comp] { comp.stop(); }).join(); };
    comp.start();
    // A lower bound, as the test does not fix how many frames may follow the request.
    EXPECT_GE(h.mTimer.mFrame, 3);
}

} // namespace

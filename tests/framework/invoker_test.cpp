// Elements and the sequential invoker: names, switches and which stage runs when.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "lmr/invokee.hpp"
#include "lmr/sequential_invoker.hpp"

namespace {

// Tests how elements get their names and switches, and which stages the sequential invoker calls
// on them and when. Elements write each call into a string log, and the tests compare that log
// with the expected order. A recorder only refers to its log, so the vector has to outlive it, and
// two recorders sharing one log show how their calls interleave. run_passes plays one frame. Tests
// with two frames clear the log and flip switches in between, because an element carries its
// enabled state from one frame to the next.
class recorder : public lmr::invokee {
public:
    explicit recorder(std::vector<std::string>& log, std::string name = "r") : invokee(name), mLog(log) {}
    void fixed_update() override { mLog.push_back(name + ".fixed_update"); }
    void update() override { mLog.push_back(name + ".update"); }
    void render() override { mLog.push_back(name + ".render"); }
    void render_second_stage() override { mLog.push_back(name + ".render_second_stage"); }
    void handle_enabling() override {
        mLog.push_back(name + ".handle_enabling");
        // Runs after the call was logged, so the log shows the hook even though the element
        // switches itself off inside it.
        if (mDisableInEnablingHook) {
            disable(false);
        }
    }
    void handle_disabling() override { mLog.push_back(name + ".handle_disabling"); }
    bool mDisableInEnablingHook = false;

private:
    std::vector<std::string>& mLog;
};

// One frame's passes, in the order the composition runs them.
void run_passes(lmr::sequential_invoker& invoker, const std::vector<lmr::invokee*>& elements) {
    // Enabling goes first, so an element that disables itself in the hook already misses the
    // updates of the same frame. Disabling goes last, so an element disabled with its render
    // switches left on is still drawn before its hook runs.
    invoker.invoke_handle_enablings(elements);
    invoker.invoke_fixed_updates(elements);
    invoker.invoke_updates(elements);
    invoker.invoke_renders(elements);
    invoker.invoke_render_second_stages(elements);
    invoker.invoke_handle_disablings(elements);
}

TEST(invokee, unnamed_elements_take_consecutive_numbers_and_named_ones_take_none) {
    struct plain : lmr::invokee {
        using invokee::invokee;
    };
    plain a;
    plain named("named");
    plain b;
    // Cuts off the nine characters of the prefix and parses the rest: "invokee #12" gives 12.
    const auto number = [](const lmr::invokee& e) { return std::stoi(e.name.substr(std::string("invokee #").size())); };
    // rfind from position 0 can only match at the start. These are assertions because number()
    // would throw on a name without the prefix.
    ASSERT_EQ(a.name.rfind("invokee #", 0), 0u);
    ASSERT_EQ(b.name.rfind("invokee #", 0), 0u);
    // Compares the difference and not fixed numbers, since elements made elsewhere in the process
    // may have drawn some already. Had the named element drawn one, the difference would be 2.
    EXPECT_EQ(number(b), number(a) + 1);
    EXPECT_EQ(named.name, "named");
    EXPECT_FALSE(a.was_enabled);
    EXPECT_TRUE(a.enabled && a.render_enabled && a.render_second_stage_enabled);
    EXPECT_EQ(a.execution_order(), 0);
}

TEST(invokee, moving_takes_the_name_and_the_switches_and_draws_no_number) {
    struct plain : lmr::invokee {
        using invokee::invokee;
    };
    struct switches {
        bool was_enabled, enabled, render_enabled, render_second_stage_enabled;
    };
    const auto of = [](const lmr::invokee& e) {
        return std::vector<bool>{e.was_enabled, e.enabled, e.render_enabled, e.render_second_stage_enabled};
    };
    // The first two rows are opposites, so a switch that always ended up true or always false
    // would fail one of them.
    const switches rows[] = {{true, false, true, false}, {false, true, false, true}, {true, true, true, true}};
    for (const auto& r : rows) {
        const std::vector<bool> expected{r.was_enabled, r.enabled, r.render_enabled, r.render_second_stage_enabled};
        plain source("source");
        source.was_enabled = r.was_enabled;
        source.enabled = r.enabled;
        source.render_enabled = r.render_enabled;
        source.render_second_stage_enabled = r.render_second_stage_enabled;

        plain constructed(std::move(source));
        EXPECT_EQ(constructed.name, "source");
        EXPECT_EQ(of(constructed), expected);
        EXPECT_TRUE(source.name.empty());

        plain assigned("target");
        assigned = std::move(constructed);
        EXPECT_EQ(assigned.name, "source");
        EXPECT_EQ(of(assigned), expected);
        EXPECT_TRUE(constructed.name.empty());

        // Moves the element onto itself through a reference. An assignment that took the name and
        // then emptied the source would lose it here.
        auto& self = assigned;
        assigned = std::move(self);
        EXPECT_EQ(assigned.name, "source");
        EXPECT_EQ(of(assigned), expected);
    }

    // If first is number n, moved takes that name over and next has to be n + 1. A move that drew
    // a number would make it n + 2.
    plain first;
    plain moved(std::move(first));
    plain next;
    const auto number = [](const lmr::invokee& e) { return std::stoi(e.name.substr(std::string("invokee #").size())); };
    EXPECT_EQ(number(next), number(moved) + 1);
}

TEST(sequential_invoker, switches_decide_which_stages_run) {
    struct row {
        const char* what;
        // Applied between the two frames, so it acts on an element that has already been enabled
        // and run once.
        void (*change)(lmr::invokee&);
        std::vector<std::string> second_frame;
    };
    const row rows[] = {
        {"unchanged", [](lmr::invokee&) {}, {"r.fixed_update", "r.update", "r.render", "r.render_second_stage"}},
        {"disable(false) keeps rendering",
         [](lmr::invokee& e) { e.disable(false); },
         {"r.render", "r.render_second_stage", "r.handle_disabling"}},
        {"disable(true) stops all four", [](lmr::invokee& e) { e.disable(true); }, {"r.handle_disabling"}},
        {"disabled and re-enabled in one frame gets neither hook",
         [](lmr::invokee& e) {
             // Both calls happen before another pass looks at the element, which then finds it
             // enabled as the last frame left it.
             e.disable(true);
             e.enable(true);
         },
         {"r.fixed_update", "r.update", "r.render", "r.render_second_stage"}},
        {"enable(false) after disable(true) brings back only the updates",
         [](lmr::invokee& e) {
             // disable(true) also clears the render switches, and enable(false) leaves them
             // cleared. The element is enabled again by the next frame, so no disabling hook is
             // logged.
             e.disable(true);
             e.enable(false);
         },
         {"r.fixed_update", "r.update"}},
        {"second render stage off",
         [](lmr::invokee& e) { e.render_second_stage_enabled = false; },
         {"r.fixed_update", "r.update", "r.render"}},
    };
    for (const auto& r : rows) {
        std::vector<std::string> log;
        recorder element(log);
        lmr::sequential_invoker invoker;
        const std::vector<lmr::invokee*> elements{&element};
        run_passes(invoker, elements);
        EXPECT_EQ(log, (std::vector<std::string>{"r.handle_enabling", "r.fixed_update", "r.update", "r.render",
                                                 "r.render_second_stage"}))
            << r.what;
        log.clear();
        r.change(element);
        run_passes(invoker, elements);
        EXPECT_EQ(log, r.second_frame) << r.what;
    }
}

TEST(sequential_invoker, hooks_follow_the_enabled_switch_and_a_hook_that_disables_leaves_was_enabled_false) {
    std::vector<std::string> log;
    recorder late(log, "late");
    // Sets the field directly and leaves the render switches on, which is why this element is
    // rendered in the first frame without having been enabled.
    late.enabled = false;
    recorder self_disabling(log, "self");
    self_disabling.mDisableInEnablingHook = true;
    lmr::sequential_invoker invoker;
    const std::vector<lmr::invokee*> elements{&late, &self_disabling};

    run_passes(invoker, elements);
    // Each stage visits the whole list before the next one starts, so the two renders precede both
    // second stages. There is no self.handle_disabling, although the element was switched off
    // during this frame.
    EXPECT_EQ(log, (std::vector<std::string>{"self.handle_enabling", "late.render", "self.render",
                                             "late.render_second_stage", "self.render_second_stage"}));
    EXPECT_FALSE(self_disabling.was_enabled);

    log.clear();
    late.enable(true);
    run_passes(invoker, elements);
    // The self-disabling element stays off and gets neither hook again; only its render stages
    // run.
    EXPECT_EQ(log, (std::vector<std::string>{"late.handle_enabling", "late.fixed_update", "late.update", "late.render",
                                             "self.render", "late.render_second_stage", "self.render_second_stage"}));
}

TEST(sequential_invoker, skips_entries_taken_out_of_the_list_and_does_nothing_on_an_empty_list) {
    std::vector<std::string> log;
    recorder first(log, "a");
    recorder second(log, "b");
    lmr::sequential_invoker invoker;
    std::vector<lmr::invokee*> elements{&first, &second};
    run_passes(invoker, {});
    EXPECT_TRUE(log.empty());
    // The entry becomes null and the list keeps its length, so the second element stays at index 1
    // and must still be reached.
    elements[0] = nullptr;
    invoker.invoke_updates(elements);
    EXPECT_EQ(log, (std::vector<std::string>{"b.update"}));
}

} // namespace

// State changes of the owning holder: empty, owned in place, shared.
#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>
#include <string>
#include <variant>
#include <vector>

#include "tsk/buffer.hpp"
#include "tsk/command_buffer.hpp"
#include "tsk/image.hpp"
#include "tsk/image_view.hpp"
#include "tsk/owning_resource.hpp"
#include "tsk/renderpass.hpp"
#include "tsk/unique_function.hpp"

namespace tsk {
// A resource that records its releases: a moved-from value holds nothing.
struct counted_t {
    // The log is borrowed and must outlive the resource, which writes to it when released.
    explicit counted_t(std::vector<std::string>* log, std::string name) : mLog(log), mName(std::move(name)) {}
    // Taking the log pointer out of the source disarms the source's destructor, so a resource is
    // recorded once however often it is moved.
    counted_t(counted_t&& other) noexcept : mLog(std::exchange(other.mLog, nullptr)), mName(std::move(other.mName)) {}
    // The old value is recorded before the new one is taken over, which gives the tests a fixed
    // order to compare.
    counted_t& operator=(counted_t&& other) noexcept {
        release();
        mLog = std::exchange(other.mLog, nullptr);
        mName = std::move(other.mName);
        return *this;
    }
    ~counted_t() { release(); }
    // Clearing the pointer after the entry makes a second call do nothing, so an explicit release
    // followed by the destructor still gives one entry.
    void release() {
        if (mLog) {
            mLog->push_back(mName);
            mLog = nullptr;
        }
    }
    // Null means that this value holds nothing and its release goes unrecorded.
    std::vector<std::string>* mLog;
    std::string mName;
};

// A resource whose moves can be made to fail, the one way a holder becomes
// valueless. The failure comes before anything is taken from the source.
struct fragile_t {
    // One switch serves all fragile_t objects, so a test that turns it on must turn it off again
    // or later move constructions throw too.
    static inline bool fail_moves = false;
    explicit fragile_t(std::vector<std::string>* log, std::string name) : mInner(log, std::move(name)) {}
    // The check runs while the argument for mInner is evaluated, before counted_t's move
    // constructor touches the source. Without noexcept the exception can reach the caller.
    fragile_t(fragile_t&& other) : mInner(checked(other)) {}
    // Assignment goes straight to counted_t and ignores fail_moves; only move construction can
    // fail.
    fragile_t& operator=(fragile_t&&) = default;
    static counted_t&& checked(fragile_t& other) {
        if (fail_moves) {
            throw std::runtime_error("move failed");
        }
        return std::move(other.mInner);
    }
    counted_t mInner;
};
} // namespace tsk

namespace {

using tsk::counted_t;
using holder = tsk::owning_resource<counted_t>;
using testing::internal::CaptureStdout;
using testing::internal::GetCapturedStdout;

// This is the full text for counted_t, with the type name qualified by its namespace. Comparisons
// are exact, so a change of wording in the library has to be made here as well.
const std::string copy_message = "You are trying to copy-construct a resource of type 'tsk::counted_t' which does not "
                                 "have shared ownership enabled. This call will fail now. You can try to use "
                                 "owning_resource::enable_shared_ownership().";

// A callable that throws nothing yields the marker text, which no expected message equals.
// Exceptions of other types pass through and fail the test.
template <typename F> std::string logic_error_text(F&& f) {
    try {
        f();
    } catch (const tsk::logic_error& e) {
        return e.what();
    }
    return "(no logic_error)";
}

struct owning_resource_test : testing::Test {
    // As a fixture member the list outlives the holders in a test body, whose destructors still
    // write to it. Each test gets a new fixture and so starts with an empty list.
    std::vector<std::string> released;
    // The temporary counted_t is moved into the holder and destroyed empty, so making a holder
    // adds no entry.
    holder make(const char* name) { return holder(counted_t(&released, name)); }
};

// Both holders die at the end of the inner block, but only b still has the resource, so "a"
// appears once.
TEST_F(owning_resource_test, moved_from_holder_is_empty_and_the_resource_is_released_once) {
    {
        auto a = make("a");
        EXPECT_TRUE(a.is_owned());
        holder b(std::move(a));
        EXPECT_TRUE(a.is_empty());
        // Reading a moved-from holder raises the same error as reading one that was never filled.
        EXPECT_EQ(logic_error_text([&] { a.get(); }), tsk::uninitialized_message);
        EXPECT_EQ(b->mName, "a");
        EXPECT_TRUE(released.empty());
    }
    EXPECT_EQ(released, std::vector<std::string>{"a"});
}

TEST_F(owning_resource_test, move_assignment_by_state) {
    // Empty into owned releases at once.
    auto target = make("t");
    // Assigning an empty holder is how these tests let go of a resource before the end of its
    // scope.
    target = holder{};
    EXPECT_EQ(released, std::vector<std::string>{"t"});
    EXPECT_TRUE(target.is_empty());

    // Owned into owned: the replaced value is released, the source emptied.
    target = make("u");
    auto source = make("v");
    target = std::move(source);
    EXPECT_EQ(released, (std::vector<std::string>{"t", "u"}));
    EXPECT_EQ(target->mName, "v");
    EXPECT_TRUE(source.is_empty());

    // Shared into owned: the owned value goes, the share is taken over without a new owner.
    auto shared = make("s");
    // Sharing has to be enabled before the copy on the next line, which would otherwise throw.
    shared.enable_shared_ownership();
    holder other_share = shared;
    target = std::move(shared);
    EXPECT_EQ(released, (std::vector<std::string>{"t", "u", "v"}));
    EXPECT_TRUE(target.is_shared());
    // The two owners are target and other_share. The count was 2 before the move as well, because
    // the share changed hands instead of being copied.
    EXPECT_EQ(target.use_count(), 2);
    EXPECT_TRUE(shared.is_empty());

    // Owned into shared: this share is dropped, the other keeps the object alive.
    target = make("w");
    EXPECT_EQ(other_share.use_count(), 1);
    // Still only t, u and v: "s" lives on in other_share and "w" in target.
    EXPECT_EQ(released.size(), 3u);
}

TEST_F(owning_resource_test, a_valueless_holder_reads_as_empty_and_is_passed_on_by_moves) {
    using fragile_holder = tsk::owning_resource<tsk::fragile_t>;
    // A shared holder that fails to take over an owned value loses its share
    // and is left valueless.
    fragile_holder broken(tsk::fragile_t(&released, "shared"));
    // The moves needed to set up both holders happen while fail_moves is still off.
    broken.enable_shared_ownership();
    fragile_holder source(tsk::fragile_t(&released, "source"));
    tsk::fragile_t::fail_moves = true;
    // The old share is dropped before the new value is constructed, and that construction throws.
    // As broken was the only owner, "shared" is recorded, while source keeps its value.
    EXPECT_THROW(broken = std::move(source), std::runtime_error);
    // The switch goes off at once because the moves further down have to succeed.
    tsk::fragile_t::fail_moves = false;
    EXPECT_EQ(released, std::vector<std::string>{"shared"});
    EXPECT_TRUE(broken.is_empty());
    EXPECT_EQ(logic_error_text([&] { broken.get(); }), tsk::uninitialized_message);
    // This call tells the two kinds of empty apart: a valueless holder raises bad_variant_access,
    // an ordinary empty one a logic_error with uninitialized_message. The checks below use it as a
    // probe.
    EXPECT_THROW(broken.enable_shared_ownership(), std::bad_variant_access);
    // An ordinary empty holder can be copied, but a valueless one is refused with the message for
    // missing shared ownership.
    const auto copy_error = logic_error_text([&] { fragile_holder copy = broken; });
    // Searching backwards from position 0 can match only at the start, so this tests for a prefix.
    EXPECT_EQ(copy_error.rfind("You are trying to copy-construct a resource of type 'tsk::fragile_t'", 0), 0u);

    // Move-assigning it into an owning holder releases that holder's value at
    // once and makes it valueless; the source becomes empty.
    fragile_holder target(tsk::fragile_t(&released, "target"));
    target = std::move(broken);
    EXPECT_EQ(released, (std::vector<std::string>{"shared", "target"}));
    EXPECT_THROW(target.enable_shared_ownership(), std::bad_variant_access);
    // The moved-from holder now gives the ordinary empty error, so the valueless state has left
    // it.
    EXPECT_EQ(logic_error_text([&] { broken.enable_shared_ownership(); }), tsk::uninitialized_message);

    // Move construction passes it on as well.
    fragile_holder moved(std::move(target));
    EXPECT_THROW(moved.enable_shared_ownership(), std::bad_variant_access);
    EXPECT_EQ(logic_error_text([&] { target.enable_shared_ownership(); }), tsk::uninitialized_message);
    // The resource named "source" is still held, since the failed move took nothing from it.
    EXPECT_EQ(released.size(), 2u) << "nothing else was released";
}

// Without special handling, a self-move could release the value or empty the holder. The reference
// keeps compilers from warning about a plain self-move.
TEST_F(owning_resource_test, self_move_assignment_keeps_the_resource) {
    auto a = make("a");
    auto& alias = a;
    a = std::move(alias);
    EXPECT_TRUE(a.is_owned());
    EXPECT_EQ(a->mName, "a");
    EXPECT_TRUE(released.empty());
}

TEST_F(owning_resource_test, copying_requires_shared_ownership) {
    holder empty;
    // There is nothing to share in an empty holder, so copying it needs no shared ownership.
    holder empty_copy = empty;
    EXPECT_TRUE(empty_copy.is_empty());

    auto a = make("a");
    // The refusal is a run-time error: the copy constructor exists and compiles, but throws for an
    // owned resource.
    EXPECT_EQ(logic_error_text([&] { holder copy = a; }), copy_message);
    EXPECT_TRUE(a.is_owned()) << "the source is unchanged";

    a.enable_shared_ownership();
    a.enable_shared_ownership(); // harmless the second time
    {
        holder copy = a;
        // Equal addresses show that the copy refers to the same object and not to a duplicate.
        EXPECT_EQ(&copy.get(), &a.get());
        EXPECT_EQ(a.use_count(), 2);
        // This drops one of two shares; the object goes only when copy leaves the block.
        a = holder{};
        EXPECT_TRUE(released.empty()) << "the copy still owns a share";
    }
    EXPECT_EQ(released, std::vector<std::string>{"a"});
}

// The copy error of an owned holder of a resource type of the layer.
template <typename T> std::string copy_error_of_owned() {
    // A default-constructed resource is enough here, so the test needs no device.
    tsk::owning_resource<T> owned{T{}};
    // Anything the refused copy prints is captured and dropped, which keeps it out of the test
    // output.
    CaptureStdout();
    const auto text = logic_error_text([&] { tsk::owning_resource<T> copy = owned; });
    GetCapturedStdout();
    return text;
}

TEST(owning_resource_copy_error, names_the_layers_resource_type_readably) {
    struct row {
        // A function pointer hides the resource type, so a single table can hold instantiations
        // for different types.
        std::string (*copy_error)();
        const char* type;
    };
    const row rows[] = {
        {&copy_error_of_owned<tsk::buffer_t>, "tsk::buffer_t"},
        {&copy_error_of_owned<tsk::image_t>, "tsk::image_t"},
        {&copy_error_of_owned<tsk::image_view_t>, "tsk::image_view_t"},
        {&copy_error_of_owned<tsk::command_buffer_t>, "tsk::command_buffer_t"},
        {&copy_error_of_owned<tsk::renderpass_t>, "tsk::renderpass_t"},
    };
    for (const auto& r : rows) {
        EXPECT_EQ(r.copy_error(), "You are trying to copy-construct a resource of type '" + std::string(r.type) +
                                      "' which does not have shared ownership enabled. This call will fail now. You "
                                      "can try to use owning_resource::enable_shared_ownership().");
    }
}

enum class state { empty, owned, shared };

// A holder in the given state; a shared one is the only owner of its object.
holder in_state(state st, std::vector<std::string>* released, const char* name) {
    // An empty holder has no resource, so the name and the list go unused.
    if (st == state::empty) {
        return holder{};
    }
    holder h(counted_t(released, name));
    if (st == state::shared) {
        h.enable_shared_ownership();
    }
    // The local is returned by move or in place; a copy would throw for an owned holder.
    return h;
}

// A holder that is neither owned nor shared counts as empty, so a valueless one would too.
state state_of(const holder& h) {
    return h.is_owned() ? state::owned : h.is_shared() ? state::shared : state::empty;
}

// Three target states and three source states give nine combinations, each with its own list of
// releases.
TEST(owning_resource_assignment, move_from_every_state_into_every_state) {
    const state all[] = {state::empty, state::owned, state::shared};
    for (const state to : all) {
        for (const state from : all) {
            // A failure prints the states as numbers: 0 is empty, 1 owned and 2 shared.
            SCOPED_TRACE(testing::Message() << "into " << int(to) << " from " << int(from));
            // The list is declared outside the inner block because both holders write to it as
            // they are destroyed there.
            std::vector<std::string> released;
            {
                auto target = in_state(to, &released, "t");
                auto source = in_state(from, &released, "s");
                target = std::move(source);
                // What the target held goes at once; the source's resource is taken over, not released.
                EXPECT_EQ(released, to == state::empty ? std::vector<std::string>{} : std::vector<std::string>{"t"});
                EXPECT_EQ(state_of(target), from);
                EXPECT_EQ(state_of(source), state::empty);
                if (from != state::empty) {
                    EXPECT_EQ(target->mName, "s");
                }
                if (from == state::shared) {
                    // The source was the sole owner and is now empty, so the count stays at 1.
                    EXPECT_EQ(target.use_count(), 1) << "no owner was added";
                }
            }
            // The order matters: "t" goes during the assignment and "s" only when target is
            // destroyed. Moving owned into shared therefore ends with t, s, and empty into empty
            // with no entry.
            const auto expected_end = [&] {
                std::vector<std::string> names;
                if (to != state::empty)
                    names.push_back("t");
                if (from != state::empty)
                    names.push_back("s");
                return names;
            }();
            EXPECT_EQ(released, expected_end) << "each resource is released exactly once";
        }
    }
}

// Unlike a move, a copy has to leave the source as it was, and an owned source must be refused
// whatever the target holds.
TEST(owning_resource_assignment, copy_from_every_state_into_every_state) {
    const state all[] = {state::empty, state::owned, state::shared};
    for (const state to : all) {
        for (const state from : all) {
            SCOPED_TRACE(testing::Message() << "into " << int(to) << " from " << int(from));
            std::vector<std::string> released;
            {
                auto target = in_state(to, &released, "t");
                auto source = in_state(from, &released, "s");
                CaptureStdout();
                // The marker text "(no logic_error)" is the sign of success for empty and shared
                // sources.
                const auto error = logic_error_text([&] { target = source; });
                GetCapturedStdout();
                if (from == state::owned) {
                    // Refused before anything changes.
                    EXPECT_EQ(error, copy_message);
                    EXPECT_TRUE(released.empty());
                    EXPECT_EQ(state_of(target), to);
                    EXPECT_EQ(state_of(source), state::owned);
                    // The rest of the block describes a copy that succeeded. Leaving early still
                    // destroys both holders before the list.
                    continue;
                }
                EXPECT_EQ(error, "(no logic_error)");
                EXPECT_EQ(released, to == state::empty ? std::vector<std::string>{} : std::vector<std::string>{"t"});
                EXPECT_EQ(state_of(target), from);
                EXPECT_EQ(state_of(source), from) << "the source is unchanged";
                if (from == state::shared) {
                    EXPECT_EQ(&target.get(), &source.get());
                    // The owners are source and target; what target held before has already gone.
                    EXPECT_EQ(source.use_count(), 2);
                    source = holder{};
                    // Only the target's old resource may be on the list: none if it was empty,
                    // otherwise just "t".
                    EXPECT_EQ(released.size(), to == state::empty ? 0u : 1u) << "the copy keeps the object alive";
                }
            }
        }
    }
}

TEST_F(owning_resource_test, copy_assignment_into_owned_releases_it_and_shares) {
    auto shared = make("s");
    shared.enable_shared_ownership();
    auto target = make("t");
    target = shared;
    EXPECT_EQ(released, std::vector<std::string>{"t"});
    EXPECT_EQ(shared.use_count(), 2);
}

TEST_F(owning_resource_test, empty_holder_errors) {
    holder empty;
    EXPECT_EQ(logic_error_text([&] { empty.enable_shared_ownership(); }), tsk::uninitialized_message);
    // The arrow operator checks the state too, so the error comes before any member is read.
    EXPECT_EQ(logic_error_text([&] { (void)empty->mName; }), tsk::uninitialized_message);
    // A reference checks its holder when it is constructed, not when it is first used.
    EXPECT_EQ(logic_error_text([&] { tsk::resource_reference<counted_t> r(empty); }), tsk::uninitialized_message);
}

// The reference is made from the copy and compared with the original, so it has to lead to the one
// object they share.
TEST_F(owning_resource_test, reference_to_a_shared_holder_is_the_shared_object) {
    auto a = make("a");
    a.enable_shared_ownership();
    holder copy = a;
    tsk::resource_reference<counted_t> ref(copy);
    EXPECT_EQ(&ref.get(), &a.get());
}

// The caller's holder is emptied into the parameter, and own() passes it on to the result. The
// resource changes hands without being released on the way.
TEST_F(owning_resource_test, ownership_parameter_takes_the_holder_over) {
    auto a = make("a");
    auto take = [](tsk::resource_ownership<counted_t> owned) { return owned.own(); };
    auto kept = take(std::move(a));
    EXPECT_TRUE(a.is_empty());
    EXPECT_EQ(kept->mName, "a");
    EXPECT_TRUE(released.empty());
}

TEST_F(owning_resource_test, unique_function_with_an_owned_capture_moves_but_does_not_copy) {
    // The holder's copy constructor fails only at run time, so this lambda still counts as
    // copyable. That is why the copy further down compiles and then throws.
    tsk::unique_function<void()> f = [h = make("captured")]() { (void)h->mName; };
    auto g = std::move(f);
    auto h = std::move(g);
    h();
    CaptureStdout();
    EXPECT_EQ(logic_error_text([&] { auto copy = h; }),
              "You are trying to copy-construct a resource of type 'tsk::counted_t' which does not have shared "
              "ownership enabled. This call will fail now. You can try to use "
              "owning_resource::enable_shared_ownership().");
    GetCapturedStdout();
    // Assigning null destroys the stored callable and its capture. The moved-from f and g hold
    // nothing, so there is one entry.
    h = nullptr;
    EXPECT_EQ(released, std::vector<std::string>{"captured"});
}

TEST(unique_function, forwards_arguments_and_results) {
    tsk::unique_function<int(int, int)> add = [](int a, int b) { return a + b; };
    EXPECT_EQ(add(2, 3), 5);
    tsk::unique_function<void()> empty;
    EXPECT_FALSE(empty);
}

// Wrapping a null pointer or an empty function object as if it were callable would give a holder
// that tests true and fails when called. An empty holder of another signature counts as empty too.
TEST(unique_function, an_empty_callable_gives_an_empty_holder) {
    void (*null_function)() = nullptr;
    const std::function<void()> empty_function;
    const tsk::unique_function<int()> empty_of_another_signature;
    const tsk::unique_function<void()> holders[] = {null_function, empty_function, empty_of_another_signature, nullptr};
    for (const auto& h : holders) {
        EXPECT_FALSE(h);
    }
    // These are the counterparts: the same kinds of source, but with a target, must give a filled
    // holder.
    void (*function)() = [] {};
    EXPECT_TRUE(tsk::unique_function<void()>(function));
    EXPECT_TRUE(tsk::unique_function<void()>(std::function<void()>(function)));
}

} // namespace

namespace {

// A growing vector moves its elements only if their move constructor is noexcept or they cannot be
// copied. Holders do have a copy constructor, and it throws for owned resources, so a move that
// may throw would make growth fail here.
TEST(owning_resource_container, a_growing_vector_moves_owned_holders) {
    std::vector<std::string> released;
    std::vector<holder> holders;
    for (int i = 0; i < 20; ++i) {
        holders.emplace_back(counted_t(&released, std::to_string(i)));
    }
    EXPECT_TRUE(released.empty());
    // An element from before the later reallocations still has its own resource.
    EXPECT_EQ(holders[7]->mName, "7");
    holders.clear();
    // One entry for each holder, so the moves during growth neither lost nor repeated a release.
    EXPECT_EQ(released.size(), 20u);
}

} // namespace

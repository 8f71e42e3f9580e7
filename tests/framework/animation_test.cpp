// Skeletal animation prepared from a model file and evaluated into bone
// matrices, checked against a plain recursive evaluation of the node tree.
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

#include <assimp/scene.h>
#include <glm/glm.hpp>
#include <glm/gtc/matrix_transform.hpp>
#include <glm/gtc/quaternion.hpp>

#include "lmr/animation.hpp"
#include "lmr/lmx_exceptions.hpp"
#include "lmr/model.hpp"
#include "lmr/transform.hpp"
#include "scene_fixture.hpp"
#include "scratch_folder.hpp"
#include "tsk/errors.hpp"

namespace {

using namespace lmr_test;
using testing::internal::CaptureStdout;
using testing::internal::GetCapturedStdout;

// The function-local static builds the folder on the first call and keeps it until the program
// ends, so file paths handed out under it stay usable for every test here.
const std::filesystem::path& folder() {
    static const kav_test::scratch_folder scratch("lmr_animation_fixtures");
    return scratch.path();
}

// The assimp constructor takes scale, rotation, position in that order, hence the swapped
// arguments. The result scales a point first, then rotates it, then moves it.
aiMatrix4x4 trs(aiVector3D t, aiQuaternion r, aiVector3D s) {
    return aiMatrix4x4(s, r, t);
}

// The axis is taken by value because Normalize changes the vector in place. Callers may therefore
// pass an axis of any length but zero, such as (1, 1, 0); the angle is in radians.
aiQuaternion axis_angle(aiVector3D axis, float angle) {
    return aiQuaternion(axis.Normalize(), angle);
}

// Key times are in ticks, not seconds. A list left empty becomes a key count of 0 in the built
// channel.
struct channel_spec {
    std::string node;
    std::vector<aiVectorKey> positions{};
    std::vector<aiQuatKey> rotations{};
    std::vector<aiVectorKey> scalings{};
};

// The arrays are allocated with new[] and the channels with new because assimp's own destructors
// free them that way. Channel order is kept as given, and tests depend on it.
aiAnimation* make_animation(const std::string& name, double ticksPerSecond, double duration,
                            const std::vector<channel_spec>& channels) {
    auto* anim = new aiAnimation();
    anim->mName = name;
    anim->mTicksPerSecond = ticksPerSecond;
    anim->mDuration = duration;
    anim->mNumChannels = static_cast<unsigned>(channels.size());
    anim->mChannels = new aiNodeAnim*[channels.size()];
    for (std::size_t c = 0; c < channels.size(); ++c) {
        auto* channel = new aiNodeAnim();
        channel->mNodeName = channels[c].node;
        // One generic lambda serves vector and quaternion keys: decltype(*target) is a reference,
        // so it has to be stripped before it can name the array's element type. With no keys, the
        // pointer keeps the null that aiNodeAnim starts with.
        const auto copy = [](const auto& source, auto*& target, unsigned& count) {
            count = static_cast<unsigned>(source.size());
            if (count > 0) {
                target = new std::remove_reference_t<decltype(*target)>[count];
                std::copy(source.begin(), source.end(), target);
            }
        };
        copy(channels[c].positions, channel->mPositionKeys, channel->mNumPositionKeys);
        copy(channels[c].rotations, channel->mRotationKeys, channel->mNumRotationKeys);
        copy(channels[c].scalings, channel->mScalingKeys, channel->mNumScalingKeys);
        anim->mChannels[c] = channel;
    }
    return anim;
}

// root > hips (animated) > spine (never animated) > arm (animated) > hand (a
// bone without channel); root > body holds mesh 0 (bones hips, arm, hand) and
// mesh 1 (no bones); root > prop holds mesh 1 too; no node holds mesh 2.
const std::vector<channel_spec> hips_and_arm = {
    {.node = "hips",
     .positions = {{0.0, {0, 0, 0}}, {1.0, {0, 1, 0}}, {2.0, {2, 1, 0}}},
     .rotations = {{0.0, axis_angle({0, 1, 0}, 0.0f)}, {2.0, axis_angle({0, 1, 0}, 1.2f)}},
     .scalings = {{0.0, {1, 1, 1}}, {1.0, {2, 2, 2}}, {2.0, {1, 0.5f, 1}}}},
    // Rotation keys only, one of them not of unit length (the importer fills the
    // missing kinds from the node's own transformation).
    {.node = "arm",
     .rotations = {{0.0, axis_angle({1, 0, 0}, 0.4f)},
                   {1.0,
                    [] {
                        // Doubling all four components gives a quaternion of length 2 that means
                        // the same rotation only once normalised, so an evaluation that skips that
                        // step gives a wrong matrix.
                        aiQuaternion q = axis_angle({0, 0, 1}, -0.8f);
                        return aiQuaternion(2 * q.w, 2 * q.x, 2 * q.y, 2 * q.z);
                    }()}}},
};

// Builds and writes the scene once, on first use, and returns the same path afterwards. Tests
// address its animations by position: 0 ordered, 1 child first, 2 single key, 3 q and -q, 4 no
// rate. Inserting one in between shifts those indices.
const std::string& animated_file() {
    static const std::string file = [] {
        // The root is moved and tilted on purpose: with an identity root, an evaluation that
        // forgot its factor would still match.
        auto* root = make_node("root", trs({0, 0.5f, 0}, axis_angle({1, 0, 0}, 0.3f), {1, 1, 1}));
        auto* hips = add_child(root, make_node("hips", trs({0, 1, 0}, aiQuaternion(), {1, 1, 1})));
        auto* spine = add_child(hips, make_node("spine", trs({0, 0.5f, 0.2f}, axis_angle({0, 0, 1}, 0.5f), {1, 2, 1})));
        auto* arm = add_child(spine, make_node("arm", trs({0.3f, 0, 0}, aiQuaternion(), {1, 1, 1})));
        add_child(arm, make_node("hand", trs({0.4f, 0, 0}, axis_angle({0, 1, 0}, 0.25f), {1, 1, 1})));
        // Body is added before prop and both hold mesh 1, so a depth-first search meets body
        // first. Their positions differ widely (x of -1 and 5), which makes a wrong choice plain
        // in the matrices.
        add_child(root, make_node("body", trs({-1, 0, 0}, axis_angle({0, 1, 0}, 0.7f), {1, 1, 1}), {0, 1}));
        add_child(root, make_node("prop", trs({5, 0, 0}, aiQuaternion(), {1, 1, 1}), {1}));

        const std::vector<glm::vec3> tri = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
        mesh_spec boned{.positions = tri, .faces = {{0, 1, 2}}};
        // Spine is not a bone, yet it lies between hips and arm, so its fixed transform must still
        // reach arm and hand. The bones fill three slots in this order: hips, arm, hand.
        boned.bones = {
            {.name = "hips", .weights = {{0, 1.0f}}, .offset = trs({0, -1.5f, 0}, aiQuaternion(), {1, 1, 1})},
            {.name = "arm",
             .weights = {{1, 1.0f}},
             .offset = trs({-0.3f, -2, 0}, axis_angle({0, 0, 1}, -0.5f), {1, 1, 1})},
            {.name = "hand", .weights = {{2, 1.0f}}, .offset = trs({-0.7f, -2, 0.1f}, aiQuaternion(), {1, 1, 1})}};
        auto scene = make_scene({make_mesh(boned), make_mesh({.positions = tri, .faces = {{0, 1, 2}}}),
                                 make_mesh({.positions = tri, .faces = {{0, 1, 2}}})},
                                {}, root);

        // The arm channel comes before that of its ancestor hips, so a result that relied on
        // parents being listed first would be wrong. The ghost channel names no node and sits at
        // index 2, the number the reporting test looks for.
        std::vector<channel_spec> childFirst = {
            hips_and_arm[1], hips_and_arm[0], {.node = "ghost", .positions = {{0.0, {1, 1, 1}}}}};
        // The only key is at tick 3, while the tests ask for at most 2.5 s at 1 tick per second.
        // Each lookup thus falls before the key and must still return its value.
        const std::vector<channel_spec> single = {{.node = "hips",
                                                   .positions = {{3.0, {1, 2, 3}}},
                                                   .rotations = {{3.0, axis_angle({0, 0, 1}, 0.9f)}},
                                                   .scalings = {{3.0, {1, 3, 1}}}}};
        const aiQuaternion q = axis_angle({1, 1, 0}, 0.6f);
        const std::vector<channel_spec> opposite = {
            {.node = "arm", .rotations = {{0.0, q}, {4.0, aiQuaternion(-q.w, -q.x, -q.y, -q.z)}}}};
        add_animations(*scene,
                       {make_animation("ordered", 2.0, 4.0, hips_and_arm),
                        make_animation("child first", 2.0, 4.0, childFirst),
                        make_animation("single key", 1.0, 3.0, single), make_animation("q and -q", 1.0, 4.0, opposite),
                        make_animation("no rate", 0.0, 2.0, {hips_and_arm[0]})});
        return write_scene(*scene, "assbin", folder() / "animated.assbin");
    }();
    return file;
}

// The plain evaluation: local transforms from the keys (or the file), global =
// parent x local, walked recursively.
glm::mat4 to_glm(const aiMatrix4x4& m) {
    // The glm constructor fills columns, but the values are passed row by row, so the matrix
    // starts out transposed and is turned back. The translation in a4, b4, c4 ends up in column 3.
    return glm::transpose(
        glm::mat4(m.a1, m.a2, m.a3, m.a4, m.b1, m.b2, m.b3, m.b4, m.c1, m.c2, m.c3, m.c4, m.d1, m.d2, m.d3, m.d4));
}

// Reference lookup for keys in ascending time. i is the last key at or before t, or key 0 if there
// is none, and j is the one after it, or i itself at the end. With keys at 0, 1, 2, t = 1.5 gives
// i = 1, j = 2, f = 0.5. For t = -0.5 it gives i = 0, j = 1, f = -0.5, which extrapolates
// backwards. From t = 2 on, i = j = 2 holds the last key.
template <typename Key, typename Value, typename Mix>
Value sample(const Key* keys, unsigned count, double t, Value fallback, Mix mix) {
    if (count == 0) {
        return fallback;
    }
    unsigned i = 0;
    for (unsigned k = 0; k < count; ++k) {
        if (keys[k].mTime <= t) {
            i = k;
        }
    }
    const unsigned j = std::min(i + 1, count - 1);
    const double span = keys[j].mTime - keys[i].mTime;
    // The span is zero when i and j are the same key; the fixed factor avoids dividing zero by
    // zero.
    const float f = span == 0.0 ? 1.0f : static_cast<float>((t - keys[i].mTime) / span);
    return mix(keys[i].mValue, keys[j].mValue, f);
}

// The first channel with the node's name replaces the node's whole transformation; it is not
// multiplied onto it. A node without a channel keeps the matrix from the file. Searching by name
// makes the result independent of channel order.
glm::mat4 local_of(const aiNode* node, const aiAnimation& anim, double t) {
    for (unsigned c = 0; c < anim.mNumChannels; ++c) {
        const aiNodeAnim& ch = *anim.mChannels[c];
        if (ch.mNodeName != node->mName) {
            continue;
        }
        const auto vec = [](const aiVector3D& a, const aiVector3D& b, float f) {
            return glm::mix(glm::vec3(a.x, a.y, a.z), glm::vec3(b.x, b.y, b.z), f);
        };
        // Both ends are normalised before slerp because a key may have another length. glm's slerp
        // negates one end when the dot product is negative, so q and -q do not turn the long way
        // round.
        const auto rot = [](const aiQuaternion& a, const aiQuaternion& b, float f) {
            return glm::normalize(glm::slerp(glm::normalize(glm::quat(a.w, a.x, a.y, a.z)),
                                             glm::normalize(glm::quat(b.w, b.x, b.y, b.z)), f));
        };
        const glm::vec3 p = sample(ch.mPositionKeys, ch.mNumPositionKeys, t, glm::vec3(0), vec);
        const glm::quat r = sample(ch.mRotationKeys, ch.mNumRotationKeys, t, glm::quat(1, 0, 0, 0), rot);
        const glm::vec3 s = sample(ch.mScalingKeys, ch.mNumScalingKeys, t, glm::vec3(1), vec);
        return glm::translate(glm::mat4(1), p) * glm::mat4_cast(r) * glm::scale(glm::mat4(1), s);
    }
    return to_glm(node->mTransformation);
}

// Visits parents before children and records each global matrix twice: by name for looking up
// bones, and in visiting order for finding the first node that holds a mesh. The map's emplace
// keeps the first of two nodes with equal names.
void globals(const aiNode* node, const aiAnimation& anim, double t, const glm::mat4& parent,
             std::map<std::string, glm::mat4>& out, std::vector<std::pair<const aiNode*, glm::mat4>>& order) {
    const glm::mat4 global = parent * local_of(node, anim, t);
    out.emplace(node->mName.C_Str(), global);
    order.emplace_back(node, global);
    for (unsigned c = 0; c < node->mNumChildren; ++c) {
        globals(node->mChildren[c], anim, t, global, out, order);
    }
}

// Expected slots follow the order of the requested meshes. A mesh with bones adds one matrix per
// bone, a mesh without bones adds one for its node: {0, 1} gives 3 + 1 = 4 slots, and {1, 0} puts
// body's matrix in slot 0. The tick rate is a parameter because a clip's rate can differ from the
// one in the file.
std::vector<glm::mat4> reference_bones(const aiScene& scene, unsigned animIndex, double time, double tps,
                                       const std::vector<lmr::mesh_index_t>& meshes) {
    const aiAnimation& anim = *scene.mAnimations[animIndex];
    std::map<std::string, glm::mat4> global;
    std::vector<std::pair<const aiNode*, glm::mat4>> order;
    globals(scene.mRootNode, anim, time * tps, glm::mat4(1), global, order);
    std::vector<glm::mat4> bones;
    for (lmr::mesh_index_t m : meshes) {
        const aiMesh& mesh = *scene.mMeshes[m];
        if (mesh.mNumBones == 0) {
            for (const auto& [node, matrix] : order) {
                if (std::find(node->mMeshes, node->mMeshes + node->mNumMeshes, m) != node->mMeshes + node->mNumMeshes) {
                    bones.push_back(matrix);
                    // Stops at the first holder in depth-first order, so mesh 1 takes body's
                    // matrix and adds no second slot for prop.
                    break;
                }
            }
            continue;
        }
        for (unsigned b = 0; b < mesh.mNumBones; ++b) {
            // The offset is applied first, then the node's global matrix. No inverse of the root
            // is multiplied in, so the root's tilt stays in the result. at() throws if a bone
            // names no node.
            bones.push_back(global.at(mesh.mBones[b]->mName.C_Str()) * to_glm(mesh.mBones[b]->mOffsetMatrix));
        }
    }
    return bones;
}

// The size check leaves this helper before an index could run past the shorter list, but the
// calling test goes on. glm matrices are indexed column first.
void expect_matrices(const std::vector<glm::mat4>& actual, const std::vector<glm::mat4>& expected) {
    ASSERT_EQ(actual.size(), expected.size());
    for (std::size_t k = 0; k < actual.size(); ++k) {
        for (int c = 0; c < 4; ++c) {
            for (int r = 0; r < 4; ++r) {
                EXPECT_NEAR(actual[k][c][r], expected[k][c][r], 2e-5f)
                    << "slot " << k << " column " << c << " row " << r;
            }
        }
    }
}

TEST(animation, bone_matrices_match_the_recursive_evaluation) {
    auto model = lmr::model_t::load_from_file(animated_file());
    const aiScene& scene = *model->scene();
    struct row {
        std::uint32_t animation;
        std::vector<lmr::mesh_index_t> meshes;
    };
    // ordered and child-first channels, a single key of each kind, keys q and -q.
    const row rows[] = {{0, {0, 1}}, {0, {1, 0}}, {1, {0, 1}}, {2, {0, 1}}, {3, {1, 0}}};
    for (const auto& r : rows) {
        // Preparing the animation with the ghost channel prints messages, which are kept out of
        // the test log. gtest allows one stdout capture at a time, so it ends before the next row
        // begins another.
        CaptureStdout();
        const lmr::animation_clip_data clip = model->get_animation_clip(r.animation);
        lmr::animation anim = model->prepare_animation(r.animation, r.meshes);
        GetCapturedStdout();
        // Before the first key (extrapolated), on keys, between keys, after the last key.
        for (const double time : {-0.25, 0.0, 0.3, 0.5, 0.85, 1.0, 1.6, 2.5}) {
            SCOPED_TRACE("animation " + std::to_string(r.animation) + ", first mesh " + std::to_string(r.meshes[0]) +
                         ", time " + std::to_string(time));
            // Four slots cover the three bones of mesh 0 and the one matrix of mesh 1. Starting
            // from zeros makes a slot that was never written fail, as its corner element would be
            // 0 and not 1.
            std::vector<glm::mat4> bones(4, glm::mat4(0.0f));
            // The same prepared object serves all times in turn, so anything left over from an
            // earlier evaluation would show up as a mismatch.
            anim.animate(clip, time, bones.data());
            expect_matrices(bones, reference_bones(scene, r.animation, time, clip.mTicksPerSecond, r.meshes));
        }
    }
}

// For the opposite keys at ticks 0 and 4, time 2 lies exactly halfway, where a plain mix of q and
// -q would be the zero quaternion. Mesh 0 alone needs three slots.
TEST(animation, single_keys_and_opposite_quaternions_hold_still) {
    auto model = lmr::model_t::load_from_file(animated_file());
    CaptureStdout();
    // A single key holds at every time; q and -q are the same rotation all the way.
    for (const std::uint32_t index : {2u, 3u}) {
        const auto clip = model->get_animation_clip(index);
        auto anim = model->prepare_animation(index, {0});
        std::vector<glm::mat4> first(3), later(3);
        anim.animate(clip, 0.0, first.data());
        anim.animate(clip, 2.0, later.data());
        expect_matrices(later, first);
    }
    GetCapturedStdout();
}

TEST(animation, clips_and_their_failures) {
    auto model = lmr::model_t::load_from_file(animated_file());
    // The optional limits are in ticks and come back unchanged, although this animation runs at 2
    // ticks per second. Without them the end is the animation's duration, 4 ticks.
    const auto clip = model->get_animation_clip(0, 0.5, 3.0);
    EXPECT_EQ(clip.mAnimationIndex, 0u);
    EXPECT_EQ(clip.mTicksPerSecond, 2.0);
    EXPECT_EQ(clip.mStartTicks, 0.5);
    EXPECT_EQ(clip.mEndTicks, 3.0);
    EXPECT_EQ(model->get_animation_clip(0).mEndTicks, 4.0);

    CaptureStdout();
    // The file has five animations, so index 5 is the first one out of range.
    EXPECT_THROW(model->get_animation_clip(5), tsk::runtime_error);
    auto scene = make_scene({}, {}, make_node("root"));
    auto plain = lmr::model_t::load_from_file(write_scene(*scene, "assbin", folder() / "plain.assbin"));
    try {
        plain->get_animation_clip(0);
        ADD_FAILURE() << "no error without animations";
    } catch (const tsk::runtime_error& e) {
        EXPECT_STREQ(e.what(), "Model has no animations");
    }

    // Evaluation refuses a clip with no rate or of another animation, writing nothing.
    auto anim = model->prepare_animation(0, {0, 1});
    // The filler has 7 on its diagonal and shows afterwards whether a refused evaluation touched
    // the output. The comparison below can be exact because nothing may have been written.
    std::vector<glm::mat4> bones(4, glm::mat4(7.0f));
    lmr::animation_clip_data noRate = clip;
    noRate.mTicksPerSecond = 0.0;
    EXPECT_THROW(anim.animate(noRate, 1.0, bones.data()), lmr::runtime_error);
    // The clip itself is valid, but it belongs to animation 1 while the object was prepared for
    // animation 0.
    EXPECT_THROW(anim.animate(model->get_animation_clip(1), 1.0, bones.data()), lmr::runtime_error);
    GetCapturedStdout();
    for (const auto& m : bones) {
        EXPECT_EQ(m, glm::mat4(7.0f));
    }
}

TEST(animation, a_file_without_tick_rate_plays_at_25_ticks_per_second_with_a_warning) {
    auto model = lmr::model_t::load_from_file(animated_file());
    // The capture covers just the clip request, so the single warning counted below must come from
    // there and not from loading or preparing.
    CaptureStdout();
    const auto clip = model->get_animation_clip(4);
    const std::string out = GetCapturedStdout();
    EXPECT_EQ(clip.mTicksPerSecond, 25.0);
    EXPECT_EQ(count_warnings(out), 1) << out;
    EXPECT_NE(out.find("gives 0 ticks per second; using 25"), std::string::npos) << out;
    auto anim = model->prepare_animation(4, {0, 1});
    std::vector<glm::mat4> bones(4);
    // 0.06 s at 25 ticks per second is tick 1.5, between the hips keys at 1 and 2, so the position
    // is (1, 1, 0). The reference gets 25 explicitly, as the file was written with a rate of 0.
    anim.animate(clip, 0.06, bones.data());
    expect_matrices(bones, reference_bones(*model->scene(), 4, 0.06, 25.0, {0, 1}));
}

TEST(animation, channels_without_node_are_reported_in_both_passes) {
    auto model = lmr::model_t::load_from_file(animated_file());
    CaptureStdout();
    model->prepare_animation(1, {0});
    const std::string out = GetCapturedStdout();
    const std::string line = "Node name 'ghost', referenced from channel[2], could not be found in the nodeMap.";
    const auto first = out.find(line);
    ASSERT_NE(first, std::string::npos) << out;
    // Searching again from just behind the first match demands a second copy of the same line, one
    // for each pass.
    EXPECT_NE(out.find(line, first + 1), std::string::npos) << out;
}

TEST(animation, mesh_roots_and_meshes_no_node_holds) {
    auto model = lmr::model_t::load_from_file(animated_file());
    const aiScene& scene = *model->scene();
    const aiNode* body = scene.mRootNode->FindNode("body");
    EXPECT_EQ(model->find_mesh_root_node(1), body);
    ASSERT_TRUE(model->mesh_root_matrix(1).has_value());
    // The expected matrix uses the nodes' transformations from the file, root times body, with no
    // animation involved.
    expect_matrices({*model->mesh_root_matrix(1)},
                    {to_glm(scene.mRootNode->mTransformation) * to_glm(body->mTransformation)});
    EXPECT_EQ(model->find_mesh_root_node(2), nullptr);
    EXPECT_FALSE(model->mesh_root_matrix(2).has_value());

    CaptureStdout();
    try {
        // Mesh 0 is valid, so the failure has to come from the second entry. The message must give
        // the mesh's index in the scene, 2, and not its position in the list, 1.
        model->prepare_animation(0, {0, 2});
        ADD_FAILURE() << "no error for a mesh without node";
    } catch (const lmr::runtime_error& e) {
        EXPECT_NE(std::string(e.what()).find("The mesh at index 2"), std::string::npos) << e.what();
    }
    GetCapturedStdout();
}

// The scale is uneven and the rotation axis oblique, so multiplying the three factors in another
// order gives a visibly different matrix.
TEST(animation, translation_rotation_scale_matrix) {
    const glm::vec3 t(1, -2, 3);
    const glm::quat r = glm::angleAxis(0.8f, glm::normalize(glm::vec3(1, 2, 3)));
    const glm::vec3 s(2, 0.5f, 3);
    expect_matrices({lmr::matrix_from_translation_rotation_scale(t, r, s)},
                    {glm::translate(glm::mat4(1), t) * glm::mat4_cast(r) * glm::scale(glm::mat4(1), s)});
}

} // namespace

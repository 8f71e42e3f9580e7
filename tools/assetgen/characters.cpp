// The skinned characters: the goblin (one mesh, one material, for the side-by-side comparison
// of the two skinning methods), the base model and the wolf. All are built in metres, upright
// along +z and facing -y; the scenes turn them with a rotation of -90 degrees about x.

#include "model.hpp"
#include "models.hpp"
#include "texture.hpp"

#include <glm/gtc/constants.hpp>
#include <glm/gtc/matrix_transform.hpp>

#include <algorithm>
#include <cmath>
#include <limits>

namespace kav::assets {
namespace {

constexpr float pi = glm::pi<float>();

influences w1(int a) {
    return {{static_cast<uint32_t>(a), 1.0f}};
}
influences w2(int a, int b, float wb) {
    return {{static_cast<uint32_t>(a), 1.0f - wb}, {static_cast<uint32_t>(b), wb}};
}

// A point of a limb's centre line with its two radii and its influences.
struct station {
    glm::vec3 p;
    float r1;
    float r2;
    influences w;
};

// Tube along the stations; r1 lies along ref (projected off the centre line), r2 across.
mesh_data limb(const std::vector<station>& s, glm::vec3 ref, int segments, bool cap0, bool cap1) {
    std::vector<ring> rings;
    float length = 0.0f;
    for (size_t i = 1; i < s.size(); ++i) {
        length += glm::length(s[i].p - s[i - 1].p);
    }
    float along = 0.0f;
    for (size_t i = 0; i < s.size(); ++i) {
        const glm::vec3 a = s[i == 0 ? 0 : i - 1].p, b = s[i + 1 < s.size() ? i + 1 : i].p;
        const glm::vec3 t = glm::normalize(b - a);
        const glm::vec3 u = glm::normalize(ref - t * glm::dot(ref, t));
        const glm::vec3 v = glm::cross(t, u);
        if (i > 0) {
            along += glm::length(s[i].p - s[i - 1].p);
        }
        rings.push_back({s[i].p, u * s[i].r1, v * s[i].r2, s[i].w, along / std::max(length, 1e-6f)});
    }
    return tube(rings, segments, cap0, cap1);
}

mesh_data ellipsoid(glm::vec3 centre, glm::vec3 radii, int segments, int rings, const influences& w) {
    mesh_data m;
    m.append(uv_sphere(1.0f, segments, rings), glm::translate(glm::mat4(1.0f), centre) *
                                                   glm::scale(glm::mat4(1.0f), radii) *
                                                   glm::rotate(glm::mat4(1.0f), pi / 2, glm::vec3(1, 0, 0)));
    m.weights.assign(m.vertex_count(), w);
    return m;
}

// Moves a part's texture coordinates into one cell of a 2 x 2 texture atlas, inset by a margin
// so that filtering does not bleed between cells.
void to_cell(mesh_data& m, int cx, int cy) {
    for (auto& uv : m.uvs) {
        const glm::vec2 f = glm::fract(glm::clamp(uv, 0.0f, 0.999f));
        uv = glm::vec2(static_cast<float>(cx), static_cast<float>(cy)) * 0.5f + glm::vec2(0.02f) + f * 0.46f;
    }
}

void add_part(mesh_data& body, mesh_data part, int cx, int cy) {
    to_cell(part, cx, cy);
    body.append(part);
}

// Scales a model built in metres into file units and moves its origin.
void scale_model(model_def& model, float s, glm::vec3 offset) {
    for (auto& mesh : model.meshes) {
        for (auto& p : mesh.positions) {
            p = p * s + offset;
        }
    }
    for (auto& bone : model.skeleton.bones) {
        bone.head = bone.head * s + offset;
    }
    for (auto& clip : model.clips) {
        for (auto& key : clip.poses) {
            for (auto& pose : key) {
                pose.offset *= s;
            }
        }
    }
}

// Moves the model along z so that its lowest vertex lies at height z.
void stand_at(model_def& model, float z) {
    float lowest = std::numeric_limits<float>::max();
    for (const auto& mesh : model.meshes) {
        for (const auto& p : mesh.positions) {
            lowest = std::min(lowest, p.z);
        }
    }
    scale_model(model, 1.0f, glm::vec3(0, 0, z - lowest));
}

// The show's ground under the characters' placements is the top of the base plate, the unit
// cube under T(0, -0.25, 0) x S(35, 0.2, 35): height -0.15.
constexpr float plate_top = -0.15f;

// --- Humanoids --------------------------------------------------------------------------

struct humanoid_shape {
    float height = 1.5f;
    float hip_height = 0.47f; // fractions of the height
    float head_radius = 0.085f;
    float girth = 1.0f;
    float limb_girth = 1.0f;
    float arm_length = 0.36f;
    float hunch = 0.0f;
    bool goblin_features = false;
    bool clothed = false; // a suit over the body, or bare skin
    int segments = 12;
};

struct humanoid_bones {
    int hips, spine, chest, head;
    int upperarm[2], forearm[2], twist[2], hand[2];
    int thigh[2], shin[2], foot[2];
};

struct humanoid_joints {
    glm::vec3 shoulder[2], elbow[2], wrist[2], arm_dir[2], elbow_axis[2];
    glm::vec3 hip[2], knee[2], ankle[2];
};

humanoid_joints joints_of(const humanoid_shape& s) {
    const float h = s.height;
    humanoid_joints j{};
    for (int side = 0; side < 2; ++side) {
        const float sx = side == 0 ? 1.0f : -1.0f; // 0 is the left side, at +x
        j.shoulder[side] = {sx * 0.17f * h * s.girth, -s.hunch * 0.08f * h, 0.81f * h};
        j.arm_dir[side] = glm::normalize(glm::vec3(sx * 0.28f, 0.0f, -1.0f));
        j.elbow[side] = j.shoulder[side] + j.arm_dir[side] * (s.arm_length * 0.5f * h);
        j.wrist[side] = j.elbow[side] + j.arm_dir[side] * (s.arm_length * 0.47f * h);
        // Turning about this axis by a positive angle bends the forearm forwards (-y).
        j.elbow_axis[side] = glm::normalize(glm::cross(j.arm_dir[side], glm::vec3(0, -1, 0)));
        j.hip[side] = {sx * 0.085f * h * s.girth, 0.0f, s.hip_height * h};
        j.knee[side] = {sx * 0.085f * h * s.girth, -0.01f * h, (0.06f + (s.hip_height - 0.06f) * 0.5f) * h};
        j.ankle[side] = {sx * 0.085f * h * s.girth, 0.0f, 0.06f * h};
    }
    return j;
}

humanoid_bones humanoid_skeleton(skeleton_def& sk, const humanoid_shape& s, const humanoid_joints& j) {
    const float h = s.height;
    humanoid_bones b{};
    b.hips = sk.add("hips", -1, {0, 0, (s.hip_height + 0.05f) * h});
    b.spine = sk.add("spine", b.hips, {0, 0, 0.62f * h});
    b.chest = sk.add("chest", b.spine, {0, -s.hunch * 0.04f * h, 0.71f * h});
    b.head = sk.add("head", b.chest, {0, -s.hunch * 0.1f * h, 0.86f * h});
    const char* suffix[2] = {"_l", "_r"};
    for (int side = 0; side < 2; ++side) {
        const std::string sf = suffix[side];
        b.upperarm[side] = sk.add("upperarm" + sf, b.chest, j.shoulder[side]);
        b.forearm[side] = sk.add("forearm" + sf, b.upperarm[side], j.elbow[side]);
        b.twist[side] = sk.add("forearmtwist" + sf, b.forearm[side], glm::mix(j.elbow[side], j.wrist[side], 0.5f));
        b.hand[side] = sk.add("hand" + sf, b.twist[side], j.wrist[side]);
    }
    for (int side = 0; side < 2; ++side) {
        const std::string sf = suffix[side];
        b.thigh[side] = sk.add("thigh" + sf, b.hips, j.hip[side]);
        b.shin[side] = sk.add("shin" + sf, b.thigh[side], j.knee[side]);
        b.foot[side] = sk.add("foot" + sf, b.shin[side], j.ankle[side]);
    }
    return b;
}

// Skin weights along a chain of bones, as artists paint them on a limb: each joint hands the
// limb over from the bone before it to its own bone smoothly, over a wide region around the
// joint (its half width), so neighbouring rings differ little and a bent joint spreads its
// bend along the limb.
struct chain_joint {
    float s;          // arc length of the joint along the limb
    int bone;         // the bone that begins at the joint
    float half_width; // of the blend around the joint
};

influences chain_weights(int first_bone, const std::vector<chain_joint>& joints, float s) {
    std::vector<std::pair<float, int>> w;
    float rest = 1.0f; // what the joints further along leave over
    for (size_t k = joints.size(); k-- > 0;) {
        const auto& j = joints[k];
        const float x = glm::clamp((s - (j.s - j.half_width)) / (2.0f * j.half_width), 0.0f, 1.0f);
        const float t = x * x * (3.0f - 2.0f * x);
        w.emplace_back(rest * t, j.bone);
        rest *= 1.0f - t;
    }
    w.emplace_back(rest, first_bone);
    std::ranges::sort(w, [](const auto& a, const auto& b) { return a.first > b.first; });
    w.resize(std::min<size_t>(w.size(), 4));
    influences out;
    float sum = 0.0f;
    for (const auto& [weight, bone] : w) {
        if (weight > 1e-3f) {
            out.push_back({static_cast<uint32_t>(bone), weight});
            sum += weight;
        }
    }
    for (auto& i : out) {
        i.weight /= sum;
    }
    return out;
}

// A limb along a polyline, sampled every step of arc length, with radii from a profile over
// the arc length (pairs of arc length and radius factor, linearly between) and weights from its
// chain. A rounded end closes the limb like a ball inside the body it joins, so no flat stump
// shows when the joint turns.
struct profile_point {
    float s, r1, r2;
};

mesh_data rounded_limb(const std::vector<glm::vec3>& path, const std::vector<profile_point>& profile, int first_bone,
                       const std::vector<chain_joint>& joints, glm::vec3 ref, int segments, float step,
                       bool round_start, bool round_end) {
    std::vector<float> at = {0.0f};
    for (size_t i = 1; i < path.size(); ++i) {
        at.push_back(at.back() + glm::length(path[i] - path[i - 1]));
    }
    const float length = at.back();
    const auto point = [&](float s) {
        for (size_t i = 1; i < path.size(); ++i) {
            if (s <= at[i] || i + 1 == path.size()) {
                return glm::mix(path[i - 1], path[i], glm::clamp((s - at[i - 1]) / (at[i] - at[i - 1]), 0.0f, 1.0f));
            }
        }
        return path.back();
    };
    const auto radii = [&](float s) {
        for (size_t i = 1; i < profile.size(); ++i) {
            if (s <= profile[i].s || i + 1 == profile.size()) {
                const float f = glm::clamp((s - profile[i - 1].s) / (profile[i].s - profile[i - 1].s), 0.0f, 1.0f);
                return glm::vec2(glm::mix(profile[i - 1].r1, profile[i].r1, f),
                                 glm::mix(profile[i - 1].r2, profile[i].r2, f));
            }
        }
        return glm::vec2(profile.back().r1, profile.back().r2);
    };
    // Stations: even steps, with the ends rounded over the end's radius by a quarter circle.
    std::vector<float> stations;
    const float r_start = radii(0.0f).x, r_end = radii(length).x;
    const auto round_in = [](float u) { return std::sqrt(std::max(0.0f, 1.0f - u * u)); };
    const int round_rings = 3;
    if (round_start) {
        for (int k = 0; k < round_rings; ++k) {
            stations.push_back(r_start * (1.0f - std::cos(0.5f * pi * static_cast<float>(k) / round_rings)));
        }
    }
    const float first = round_start ? r_start : 0.0f, last = round_end ? length - r_end : length;
    const int steps = std::max(1, static_cast<int>(std::ceil((last - first) / step)));
    for (int k = 0; k <= steps; ++k) {
        stations.push_back(first + (last - first) * static_cast<float>(k) / static_cast<float>(steps));
    }
    if (round_end) {
        for (int k = round_rings - 1; k >= 0; --k) {
            stations.push_back(length - r_end * (1.0f - std::cos(0.5f * pi * static_cast<float>(k) / round_rings)));
        }
    }
    std::vector<station> st;
    for (const float s : stations) {
        glm::vec2 r = radii(s);
        if (round_start && s < r_start) {
            r *= std::max(0.08f, round_in(1.0f - s / r_start));
        }
        if (round_end && s > length - r_end) {
            r *= std::max(0.08f, round_in(1.0f - (length - s) / r_end));
        }
        st.push_back({point(s), r.x, r.y, chain_weights(first_bone, joints, s)});
    }
    return limb(st, ref, segments, true, true);
}

// One continuous-looking body of tubes and ellipsoids with smooth influences across every joint.
// Atlas cells: (0, 0) skin, (1, 0) clothing, (0, 1) leather, (1, 1) eyes.
mesh_data humanoid_mesh(const humanoid_shape& s, const humanoid_bones& b, const humanoid_joints& j) {
    const float h = s.height, g = s.girth, lg = s.limb_girth;
    const int seg = s.segments;
    const int body_cell = s.clothed ? 1 : 0; // the cell of the torso, the arms and the legs
    mesh_data body;
    const auto hunch_y = [&](float z) { return -s.hunch * std::max(0.0f, z - 0.6f * h) * 0.5f; };
    // Torso from the crotch to the neck, blended hips - spine - chest - head along its height.
    {
        const float z0 = (s.hip_height - 0.03f) * h, z1 = 0.9f * h;
        std::vector<glm::vec3> path;
        for (int k = 0; k <= 8; ++k) {
            const float z = glm::mix(z0, z1, static_cast<float>(k) / 8.0f);
            path.push_back({0, hunch_y(z), z});
        }
        const auto at = [&](float fz) { return fz * h - z0; };
        const std::vector<profile_point> profile = {
            {at(s.hip_height - 0.03f), 0.07f * h * g, 0.06f * h * g},
            {at(s.hip_height + 0.02f), 0.12f * h * g, 0.08f * h * g},
            {at(0.58f), 0.115f * h * g, 0.075f * h * g},
            {at(0.64f), 0.11f * h * g, 0.075f * h * g},
            {at(0.70f), 0.13f * h * g, 0.085f * h * g},
            {at(0.76f), 0.15f * h * g, 0.09f * h * g},
            {at(0.81f), 0.16f * h * g, 0.08f * h * g},
            {at(0.85f), 0.09f * h * g, 0.06f * h * g},
            {at(0.875f), 0.045f * h, 0.045f * h},
            {at(0.9f), 0.045f * h, 0.045f * h},
        };
        const std::vector<chain_joint> chain = {
            {at(0.58f), b.spine, 0.05f * h}, {at(0.70f), b.chest, 0.05f * h}, {at(0.875f), b.head, 0.02f * h}};
        add_part(body, rounded_limb(path, profile, b.hips, chain, {1, 0, 0}, seg, 0.045f * h, false, false), body_cell,
                 0);
    }
    // A belt and loincloth, or shorts, over the hips.
    const auto torso_station = [&](float fz, float rx, float ry, influences w) {
        const float z = fz * h;
        return station{{0, hunch_y(z), z}, rx * h * g, ry * h * g, std::move(w)};
    };
    add_part(body,
             limb({torso_station(s.hip_height - 0.035f, 0.075f, 0.065f, w1(b.hips)),
                   torso_station(s.hip_height + 0.02f, 0.127f, 0.087f, w1(b.hips)),
                   torso_station(s.hip_height + 0.07f, 0.122f, 0.082f, w2(b.hips, b.spine, 0.3f))},
                  {1, 0, 0}, seg, true, true),
             s.clothed ? 0 : 1, s.clothed ? 1 : 0);
    // Head.
    const glm::vec3 head_centre(0, hunch_y(0.93f * h) - 0.015f * h, (0.86f + s.head_radius * 0.9f) * h);
    const float hr = s.head_radius * h;
    add_part(body, ellipsoid(head_centre, glm::vec3(0.95f, 1.0f, 1.1f) * hr, seg, 9, w1(b.head)), 0, 0);
    for (int side = 0; side < 2; ++side) {
        const float sx = side == 0 ? 1.0f : -1.0f;
        // Eyes.
        add_part(body,
                 ellipsoid(head_centre + glm::vec3(sx * 0.38f * hr, -0.85f * hr, 0.15f * hr), glm::vec3(0.2f * hr), 6,
                           4, w1(b.head)),
                 1, 1);
        if (s.goblin_features) {
            // Long pointed ears.
            const glm::vec3 e0 = head_centre + glm::vec3(sx * 0.85f * hr, 0.05f * hr, 0.1f * hr);
            add_part(body,
                     limb({{e0, 0.3f * hr, 0.12f * hr, w1(b.head)},
                           {e0 + glm::vec3(sx * 0.7f * hr, 0.15f * hr, 0.25f * hr), 0.22f * hr, 0.07f * hr, w1(b.head)},
                           {e0 + glm::vec3(sx * 1.4f * hr, 0.3f * hr, 0.55f * hr), 0.02f * hr, 0.02f * hr, w1(b.head)}},
                          {0, 0, 1}, 6, true, true),
                     0, 0);
        }
    }
    if (s.goblin_features) {
        // Hooked nose.
        const glm::vec3 n0 = head_centre + glm::vec3(0, -0.9f * hr, -0.1f * hr);
        add_part(body,
                 limb({{n0, 0.18f * hr, 0.2f * hr, w1(b.head)},
                       {n0 + glm::vec3(0, -0.35f * hr, -0.15f * hr), 0.1f * hr, 0.1f * hr, w1(b.head)},
                       {n0 + glm::vec3(0, -0.5f * hr, -0.35f * hr), 0.02f * hr, 0.02f * hr, w1(b.head)}},
                      {1, 0, 0}, 6, true, true),
                 0, 0);
    }
    for (int side = 0; side < 2; ++side) {
        // Arm from a rounded end inside the shoulder to the wrist: chest, upper arm, forearm, the
        // twist bone that takes the wrist's roll along the forearm, and the hand.
        const glm::vec3 d = j.arm_dir[side];
        const glm::vec3 sh = j.shoulder[side], el = j.elbow[side], wr = j.wrist[side];
        const float ua = 0.045f * h * lg, fa = 0.036f * h * lg;
        const float inside = 0.07f * h, upper = glm::length(el - sh), fore = glm::length(wr - el);
        const float s_sh = inside, s_el = inside + upper, s_wr = s_el + fore;
        const std::vector<profile_point> profile = {
            {0.0f, ua * 1.1f, ua * 1.2f},
            {s_sh, ua * 1.12f, ua * 1.15f},
            {s_sh + 0.4f * upper, ua, ua},
            {s_el - 0.1f * upper, ua * 0.85f, ua * 0.85f},
            {s_el, ua * 0.82f, ua * 0.8f},
            {s_el + 0.25f * fore, fa * 1.02f, fa},
            {s_el + 0.6f * fore, fa * 0.82f, fa * 0.76f},
            {s_wr, fa * 0.6f, fa * 0.55f},
        };
        const std::vector<chain_joint> chain = {{s_sh, b.upperarm[side], 0.055f * h},
                                                {s_el, b.forearm[side], 0.7f * std::min(upper, fore)},
                                                {s_el + 0.5f * fore, b.twist[side], 0.35f * fore},
                                                {s_wr, b.hand[side], 0.02f * h}};
        add_part(body,
                 rounded_limb({sh - d * inside, sh, el, wr}, profile, b.chest, chain, {0, -1, 0}, seg - 2, 0.03f * h,
                              true, false),
                 body_cell, 0);
        // Hand: a flat mitten along the arm, bare on the goblin, a leather glove on the base model.
        const int t = b.twist[side], hd = b.hand[side];
        const float hl = 0.1f * h;
        add_part(body,
                 limb({{wr - d * (0.01f * h), fa * 0.55f, fa * 0.5f, w2(t, hd, 0.7f)},
                       {wr + d * (0.3f * hl), 0.035f * h * lg, 0.017f * h * lg, w1(hd)},
                       {wr + d * (0.75f * hl), 0.032f * h * lg, 0.014f * h * lg, w1(hd)},
                       {wr + d * hl, 0.012f * h * lg, 0.008f * h * lg, w1(hd)}},
                      glm::normalize(glm::cross(d, glm::vec3(0, 1, 0))) * (side == 0 ? 1.0f : -1.0f) +
                          glm::vec3(0, -0.5f, 0),
                      6, false, true),
                 0, s.goblin_features ? 0 : 1);
        // Leg from a rounded end inside the pelvis to the ankle: hips, thigh, shin, foot.
        const glm::vec3 hp = j.hip[side], kn = j.knee[side], an = j.ankle[side];
        const float th = 0.07f * h * lg, sh_r = 0.05f * h * lg;
        const float l_in = 0.07f * h, thigh = glm::length(kn - hp), shin = glm::length(an - kn);
        const float s_hp = l_in, s_kn = l_in + thigh, s_an = s_kn + shin;
        const std::vector<profile_point> leg_profile = {
            {0.0f, th * 1.05f, th * 1.1f},
            {s_hp, th, th * 1.05f},
            {s_hp + 0.5f * thigh, th * 0.88f, th * 0.93f},
            {s_kn - 0.12f * thigh, th * 0.76f, th * 0.8f},
            {s_kn, sh_r * 1.02f, sh_r * 1.08f},
            {s_kn + 0.3f * shin, sh_r * 0.95f, sh_r},
            {s_kn + 0.7f * shin, sh_r * 0.7f, sh_r * 0.78f},
            {s_an, sh_r * 0.6f, sh_r * 0.65f},
        };
        const std::vector<chain_joint> leg_chain = {{s_hp, b.thigh[side], 0.06f * h},
                                                    {s_kn, b.shin[side], 0.7f * std::min(thigh, shin)},
                                                    {s_an, b.foot[side], 0.025f * h}};
        add_part(body,
                 rounded_limb({hp + glm::vec3(0, 0, l_in), hp, kn, an}, leg_profile, b.hips, leg_chain, {1, 0, 0},
                              seg - 2, 0.03f * h, true, false),
                 body_cell, 0);
        // Foot, pointing forwards.
        const int sn = b.shin[side], ft = b.foot[side];
        const float fz = 0.03f * h;
        add_part(body,
                 limb({{an + glm::vec3(0, 0.035f * h, -0.02f * h), 0.028f * h * lg, 0.028f * h, w2(sn, ft, 0.8f)},
                       {glm::vec3(an.x, an.y - 0.02f * h, fz), 0.037f * h * lg, 0.033f * h, w1(ft)},
                       {glm::vec3(an.x, an.y - 0.08f * h, fz * 0.8f), 0.04f * h * lg, 0.025f * h, w1(ft)},
                       {glm::vec3(an.x, an.y - 0.13f * h, fz * 0.6f), 0.03f * h * lg, 0.018f * h, w1(ft)}},
                      {1, 0, 0}, 8, true, true),
                 0, 1);
    }
    return body;
}

// A walk cycle in place with strong knee and elbow bends and a forearm roll of about 50 degrees.
void humanoid_walk(double t, double period, const humanoid_bones& b, const humanoid_joints& j, float h, float intensity,
                   std::vector<bone_pose>& pose) {
    const float p = static_cast<float>(2.0 * glm::pi<double>() * t / period);
    pose[b.hips].offset = {0, 0, 0.015f * h * std::cos(2 * p)};
    pose[b.hips].rotation = axis_angle({0, 0, 1}, 0.12f * std::sin(p));
    pose[b.spine].rotation = axis_angle({0, 0, 1}, -0.1f * std::sin(p)) * axis_angle({1, 0, 0}, -0.06f);
    pose[b.chest].rotation = axis_angle({0, 0, 1}, -0.06f * std::sin(p));
    pose[b.head].rotation = axis_angle({0, 0, 1}, 0.1f * std::sin(p)) * axis_angle({1, 0, 0}, 0.05f * std::cos(2 * p));
    for (int side = 0; side < 2; ++side) {
        const float phase = p + (side == 0 ? 0.0f : pi);
        const float swing = std::sin(phase); // > 0: this leg is in front
        const float lift = std::max(0.0f, std::cos(phase));
        pose[b.thigh[side]].rotation = axis_angle({1, 0, 0}, -0.5f * intensity * swing - 0.1f * lift);
        pose[b.shin[side]].rotation = axis_angle({1, 0, 0}, (0.12f + 1.05f * std::pow(lift, 1.5f)) * intensity);
        pose[b.foot[side]].rotation = axis_angle({1, 0, 0}, -0.3f * lift * intensity + 0.15f * swing);
        // The arm swings against the leg of its side; the elbow bends as it comes forwards.
        const float arm = std::sin(phase);
        pose[b.upperarm[side]].rotation =
            axis_angle({1, 0, 0}, 0.65f * intensity * arm) * axis_angle({0, 1, 0}, (side == 0 ? -1.0f : 1.0f) * 0.08f);
        pose[b.forearm[side]].rotation =
            axis_angle(j.elbow_axis[side], (0.45f + 0.75f * std::max(0.0f, -arm)) * intensity);
        pose[b.twist[side]].rotation = axis_angle(j.arm_dir[side], 0.9f * intensity * arm);
        pose[b.hand[side]].rotation = axis_angle(j.elbow_axis[side], 0.2f * arm);
    }
}

// The goblin's scurry, a crouched run in place: in the swing the knee folds to about 145
// degrees, the arms pump with the elbows bent from about 95 to 150 degrees, the shoulders are
// raised and the upper arms and forearms roll. These are the bends and twists where skinning with
// dual quaternions and around centers of rotation part most.
void goblin_scurry(double t, double period, const humanoid_bones& b, const humanoid_joints& j,
                   std::vector<bone_pose>& pose) {
    const float p = static_cast<float>(2.0 * glm::pi<double>() * t / period);
    const float lean = 0.12f; // of the hips, forwards
    pose[b.hips].rotation = axis_angle({0, 0, 1}, 0.15f * std::sin(p)) * axis_angle({1, 0, 0}, -lean);
    pose[b.spine].rotation = axis_angle({0, 0, 1}, -0.12f * std::sin(p)) * axis_angle({1, 0, 0}, -0.1f);
    pose[b.chest].rotation = axis_angle({0, 0, 1}, -0.1f * std::sin(p)) * axis_angle({0, 1, 0}, 0.05f * std::cos(p));
    pose[b.head].rotation =
        axis_angle({1, 0, 0}, 0.2f + 0.06f * std::cos(2 * p)) * axis_angle({0, 0, 1}, 0.12f * std::sin(p));
    const float thigh = glm::length(j.knee[0] - j.hip[0]), shin = glm::length(j.ankle[0] - j.knee[0]);
    float reach = 0.0f; // of the longer leg, hip to ankle, straight down
    for (int side = 0; side < 2; ++side) {
        const float sx = side == 0 ? 1.0f : -1.0f;
        const float phase = p + (side == 0 ? 0.0f : pi);
        // The thigh swings from 20 degrees back to 34 forwards; the knee folds most as the leg
        // passes under the body and straightens to land. The foot stays flat while it stands and
        // points its toes down in the swing.
        const float fold = std::pow(std::max(0.0f, std::cos(phase)), 1.5f);
        const float forwards = 0.12f + 0.47f * std::sin(phase), knee = 0.2f + 2.45f * fold;
        pose[b.thigh[side]].rotation = axis_angle({1, 0, 0}, -forwards) * axis_angle({0, 1, 0}, -sx * 0.06f);
        pose[b.shin[side]].rotation = axis_angle({1, 0, 0}, knee);
        pose[b.foot[side]].rotation = axis_angle({1, 0, 0}, glm::mix(lean + forwards - knee, -0.4f, fold));
        reach = std::max(reach, thigh * std::cos(lean + forwards) + shin * std::cos(lean + forwards - knee));
    }
    // The hips sink as far as the standing leg bends, so its foot stays on the ground.
    pose[b.hips].offset = {0, 0, reach - (thigh + shin)};
    for (int side = 0; side < 2; ++side) {
        const float sx = side == 0 ? 1.0f : -1.0f;
        const float phase = p + (side == 0 ? 0.0f : pi);
        // The arm pumps against the leg of its side, held out from the body with the shoulder
        // raised; the elbow folds as the arm swings forwards and the arm rolls with the swing.
        const float arm = std::sin(phase + pi);
        pose[b.upperarm[side]].rotation = axis_angle({1, 0, 0}, -0.75f * arm) *
                                          axis_angle({0, 1, 0}, -sx * (0.75f + 0.15f * std::cos(2 * p))) *
                                          axis_angle(j.arm_dir[side], sx * (0.45f * arm - 1.1f));
        pose[b.forearm[side]].rotation = axis_angle(j.elbow_axis[side], 1.65f + 0.95f * (0.5f + 0.5f * arm));
        pose[b.twist[side]].rotation = axis_angle(j.arm_dir[side], sx * 1.1f * arm);
        pose[b.hand[side]].rotation = axis_angle(j.elbow_axis[side], 0.3f + 0.25f * arm);
    }
}

// Skin, clothing, leather and eyes. Warty skin is the goblin's, mottled in darker patches; smooth
// skin varies only faintly. The clothing is a woven suit with a seam down the side of each limb
// (texture u runs around the limbs, v along them).
image humanoid_atlas(glm::vec3 skin, glm::vec3 cloth, glm::vec3 leather, glm::vec3 eyes, uint32_t seed, bool warty) {
    return make_image(512, 512, [&](float u, float v) {
        const int cx = u < 0.5f ? 0 : 1, cy = v < 0.5f ? 0 : 1;
        const float lu = std::fmod(u, 0.5f) * 2.0f, lv = std::fmod(v, 0.5f) * 2.0f;
        const float n = fbm(lu, lv, 8, 4, seed + static_cast<uint32_t>(cx + 2 * cy));
        glm::vec3 c;
        if (cx == 0 && cy == 0) {
            if (warty) {
                const float spots = fbm(lu, lv, 16, 2, seed + 11) > 0.62f ? 0.85f : 1.0f;
                c = skin * (0.8f + 0.4f * n) * spots;
            } else {
                c = skin * (0.94f + 0.08f * n);
            }
        } else if (cx == 1 && cy == 0) {
            const float weave = 0.92f + 0.08f * std::sin(lu * 400.0f) * std::sin(lv * 400.0f);
            const float seam = std::abs(lu - 0.5f) < 0.012f ? 0.6f : 1.0f;
            c = cloth * (0.9f + 0.2f * n) * weave * seam;
        } else if (cx == 0) {
            c = leather * (0.7f + 0.6f * n);
        } else {
            c = eyes * (0.85f + 0.3f * n);
        }
        return glm::vec4(c, 1.0f);
    });
}

} // namespace

void write_goblin(const std::filesystem::path& root) {
    humanoid_shape shape;
    shape.height = 3.3f;
    shape.hip_height = 0.42f;
    shape.head_radius = 0.1f;
    shape.girth = 0.95f;
    shape.limb_girth = 1.0f;
    shape.arm_length = 0.44f;
    shape.hunch = 0.25f;
    shape.goblin_features = true;
    shape.segments = 12;
    model_def model;
    const auto joints = joints_of(shape);
    const auto bones = humanoid_skeleton(model.skeleton, shape, joints);
    mesh_data body = humanoid_mesh(shape, bones, joints);
    body.name = "goblin_body";
    model.meshes.push_back(std::move(body));
    material_def skin;
    skin.name = "goblin_skin";
    skin.diffuse = glm::vec3(1.0f);
    skin.specular = glm::vec3(0.25f);
    skin.shininess = 24.0f;
    skin.diffuse_texture = "goblin_skin.png";
    model.materials.push_back(skin);
    model.clips.push_back(sample_clip("scurry", 1.0, 30, model.skeleton, [&](double t, std::vector<bone_pose>& p) {
        goblin_scurry(t, 1.0, bones, joints, p);
    }));
    // Thousandths, with the soles 1950 units below the origin: the show places the goblin with
    // T(x, 1.8, 0) x Rx(-90 deg) x S(0.001), which puts its feet on the base plate, and 3.3
    // units tall, 0.8 in the test scene's quarter scale.
    scale_model(model, 1000.0f, glm::vec3(0.0f));
    stand_at(model, (plate_top - 1.8f) * 1000.0f);
    const auto dir = root / "models/bone_testing";
    write_png(
        humanoid_atlas({0.36f, 0.55f, 0.2f}, {0.45f, 0.3f, 0.16f}, {0.25f, 0.17f, 0.1f}, {0.95f, 0.8f, 0.1f}, 17, true),
        dir / "goblin_skin.png");
    write_model(model, model_format::collada, dir / "goblin.dae");
}

void write_basemodel(const std::filesystem::path& root) {
    humanoid_shape shape;
    shape.height = 2.0f;
    shape.hip_height = 0.5f;
    shape.head_radius = 0.07f;
    shape.girth = 1.0f;
    shape.limb_girth = 1.0f;
    shape.arm_length = 0.36f;
    shape.clothed = true;
    shape.segments = 16;
    model_def model;
    const auto joints = joints_of(shape);
    const auto bones = humanoid_skeleton(model.skeleton, shape, joints);
    mesh_data body = humanoid_mesh(shape, bones, joints);
    body.name = "basemodel_body";
    model.meshes.push_back(std::move(body));
    material_def mat;
    mat.name = "mannequin";
    mat.specular = glm::vec3(0.5f);
    mat.shininess = 48.0f;
    mat.diffuse_texture = "basemodel_albedo.png";
    model.materials.push_back(mat);
    // Clip 0: greeting in place: the right arm rises and waves, the head follows, the hips sway.
    model.clips.push_back(sample_clip("greet", 4.0, 96, model.skeleton, [&](double t, std::vector<bone_pose>& p) {
        const float s = static_cast<float>(std::sin(2.0 * glm::pi<double>() * t / 4.0));
        const float raise = 0.5f - 0.5f * static_cast<float>(std::cos(2.0 * glm::pi<double>() * t / 4.0));
        const float wave = static_cast<float>(std::sin(2.0 * glm::pi<double>() * t * 1.5));
        p[bones.hips].rotation = axis_angle({0, 1, 0}, 0.05f * s);
        p[bones.hips].offset = {0.02f * s, 0, 0};
        p[bones.spine].rotation = axis_angle({0, 1, 0}, -0.06f * s);
        p[bones.head].rotation = axis_angle({0, 0, 1}, -0.35f * raise) * axis_angle({1, 0, 0}, 0.08f * s);
        p[bones.upperarm[1]].rotation = axis_angle({0, 1, 0}, 2.3f * raise);
        p[bones.forearm[1]].rotation = axis_angle(joints.elbow_axis[1], 0.3f + 0.9f * raise);
        p[bones.twist[1]].rotation = axis_angle(joints.arm_dir[1], 0.5f * raise * wave);
        p[bones.hand[1]].rotation = axis_angle({0, 1, 0}, 0.4f * raise * wave);
        p[bones.upperarm[0]].rotation = axis_angle({1, 0, 0}, 0.15f * s) * axis_angle({0, 1, 0}, -0.1f);
        p[bones.forearm[0]].rotation = axis_angle(joints.elbow_axis[0], 0.3f);
        for (int side = 0; side < 2; ++side) {
            p[bones.thigh[side]].rotation = axis_angle({0, 1, 0}, -0.05f * s);
            p[bones.foot[side]].rotation = axis_angle({0, 1, 0}, 0.05f * s);
        }
    }));
    model.clips.push_back(sample_clip("walk", 1.2, 24, model.skeleton, [&](double t, std::vector<bone_pose>& p) {
        humanoid_walk(t, 1.2, bones, joints, shape.height, 0.8f, p);
    }));
    const auto dir = root / "models/basemodel";
    // A navy suit with leather gloves and boots; bare face.
    write_png(humanoid_atlas({0.86f, 0.67f, 0.55f}, {0.17f, 0.24f, 0.42f}, {0.16f, 0.12f, 0.1f}, {0.25f, 0.45f, 0.7f},
                             29, false),
              dir / "basemodel_albedo.png");
    write_model(model, model_format::fbx_text, dir / "BASEmodel.fbx");
}

// --- Wolf ------------------------------------------------------------------------------

namespace {

struct wolf_bones {
    int pelvis, spine, chest, neck, head, tail1, tail2;
    int upper[4], lower[4], paw[4]; // front left, front right, hind left, hind right
};

wolf_bones wolf_skeleton(skeleton_def& sk) {
    wolf_bones b{};
    b.pelvis = sk.add("pelvis", -1, {0, 0.14f, 0.2f});
    b.spine = sk.add("spine", b.pelvis, {0, 0.0f, 0.205f});
    b.chest = sk.add("chest", b.spine, {0, -0.12f, 0.205f});
    b.neck = sk.add("neck", b.chest, {0, -0.19f, 0.23f});
    b.head = sk.add("head", b.neck, {0, -0.26f, 0.29f});
    b.tail1 = sk.add("tail1", b.pelvis, {0, 0.2f, 0.21f});
    b.tail2 = sk.add("tail2", b.tail1, {0, 0.28f, 0.19f});
    const char* names[4] = {"_fl", "_fr", "_hl", "_hr"};
    for (int l = 0; l < 4; ++l) {
        const float sx = (l % 2 == 0) ? 1.0f : -1.0f;
        const bool front = l < 2;
        const std::string n = names[l];
        if (front) {
            b.upper[l] = sk.add("upperleg" + n, b.chest, {sx * 0.045f, -0.15f, 0.18f});
            b.lower[l] = sk.add("lowerleg" + n, b.upper[l], {sx * 0.045f, -0.155f, 0.1f});
            b.paw[l] = sk.add("paw" + n, b.lower[l], {sx * 0.045f, -0.15f, 0.03f});
        } else {
            b.upper[l] = sk.add("upperleg" + n, b.pelvis, {sx * 0.05f, 0.14f, 0.18f});
            b.lower[l] = sk.add("lowerleg" + n, b.upper[l], {sx * 0.05f, 0.11f, 0.1f});
            b.paw[l] = sk.add("paw" + n, b.lower[l], {sx * 0.05f, 0.155f, 0.035f});
        }
    }
    return b;
}

// Puts a rounded end before a limb's first station: a quarter ellipse back along the limb over
// the first station's larger radius, closing the limb like a ball.
std::vector<station> domed(std::vector<station> s) {
    const station first = s.front();
    const glm::vec3 back = glm::normalize(first.p - s[1].p) * std::max(first.r1, first.r2);
    std::vector<station> out;
    for (const float a : {0.95f, 0.8f, 0.55f, 0.3f}) { // cosines of the quarter circle's steps
        const float r = std::sqrt(1.0f - a * a);
        out.push_back({first.p + back * a, first.r1 * r, first.r2 * r, first.w});
    }
    out.insert(out.end(), s.begin(), s.end());
    return out;
}

// Rounds both ends.
std::vector<station> domed_ends(std::vector<station> s) {
    s = domed(std::move(s));
    std::ranges::reverse(s);
    s = domed(std::move(s));
    std::ranges::reverse(s);
    return s;
}

// Atlas cells: (0, 0) fur, (1, 0) pale belly fur, (0, 1) dark nose and pads, (1, 1) eyes.
mesh_data wolf_mesh(const wolf_bones& b) {
    mesh_data m;
    const int seg = 14;
    add_part(m,
             limb(domed_ends({{{0, 0.215f, 0.205f}, 0.03f, 0.035f, w1(b.pelvis)},
                              {{0, 0.17f, 0.2f}, 0.055f, 0.06f, w1(b.pelvis)},
                              {{0, 0.09f, 0.2f}, 0.056f, 0.062f, w2(b.pelvis, b.spine, 0.4f)},
                              {{0, 0.02f, 0.195f}, 0.05f, 0.06f, w1(b.spine)},
                              {{0, -0.05f, 0.19f}, 0.055f, 0.072f, w2(b.spine, b.chest, 0.5f)},
                              {{0, -0.11f, 0.185f}, 0.06f, 0.082f, w1(b.chest)},
                              {{0, -0.16f, 0.195f}, 0.055f, 0.075f, w1(b.chest)},
                              {{0, -0.185f, 0.205f}, 0.04f, 0.05f, w1(b.chest)}}),
                  {1, 0, 0}, seg, true, true),
             0, 0);
    // Neck and head.
    add_part(m,
             limb(domed_ends({{{0, -0.15f, 0.215f}, 0.045f, 0.055f, w2(b.chest, b.neck, 0.3f)},
                              {{0, -0.2f, 0.245f}, 0.04f, 0.045f, w1(b.neck)},
                              {{0, -0.25f, 0.28f}, 0.036f, 0.04f, w2(b.neck, b.head, 0.6f)}}),
                  {1, 0, 0}, 12, true, true),
             0, 0);
    add_part(m, ellipsoid({0, -0.27f, 0.295f}, {0.045f, 0.05f, 0.042f}, 12, 8, w1(b.head)), 0, 0);
    add_part(m,
             limb({{{0, -0.285f, 0.29f}, 0.03f, 0.027f, w1(b.head)},
                   {{0, -0.33f, 0.278f}, 0.02f, 0.018f, w1(b.head)},
                   {{0, -0.365f, 0.27f}, 0.013f, 0.011f, w1(b.head)}},
                  {1, 0, 0}, 10, false, true),
             0, 0);
    add_part(m, ellipsoid({0, -0.366f, 0.275f}, glm::vec3(0.008f), 6, 4, w1(b.head)), 0, 1);
    for (int side = 0; side < 2; ++side) {
        const float sx = side == 0 ? 1.0f : -1.0f;
        add_part(m,
                 limb({{{sx * 0.026f, -0.262f, 0.325f}, 0.014f, 0.006f, w1(b.head)},
                       {{sx * 0.029f, -0.26f, 0.35f}, 0.009f, 0.004f, w1(b.head)},
                       {{sx * 0.032f, -0.258f, 0.375f}, 0.001f, 0.001f, w1(b.head)}},
                      {0, -1, 0}, 6, true, true),
                 0, 0);
        add_part(m, ellipsoid({sx * 0.024f, -0.305f, 0.306f}, glm::vec3(0.0065f), 6, 4, w1(b.head)), 1, 1);
    }
    // Bushy tail, hanging down and back.
    add_part(m,
             limb({{{0, 0.195f, 0.215f}, 0.016f, 0.016f, w2(b.pelvis, b.tail1, 0.6f)},
                   {{0, 0.24f, 0.205f}, 0.026f, 0.028f, w1(b.tail1)},
                   {{0, 0.28f, 0.185f}, 0.032f, 0.034f, w2(b.tail1, b.tail2, 0.5f)},
                   {{0, 0.33f, 0.155f}, 0.03f, 0.03f, w1(b.tail2)},
                   {{0, 0.37f, 0.12f}, 0.004f, 0.004f, w1(b.tail2)}},
                  {1, 0, 0}, 10, true, true),
             0, 0);
    for (int l = 0; l < 4; ++l) {
        const float sx = (l % 2 == 0) ? 1.0f : -1.0f;
        const int up = b.upper[l], lo = b.lower[l], pw = b.paw[l];
        const int body = l < 2 ? b.chest : b.pelvis;
        // Each leg's top is a dome inside the body, not a flat cap: where the thigh stands out of
        // the body's side, an upturned cap would catch the light and show as a pale crescent.
        if (l < 2) {
            add_part(m,
                     limb(domed({{{sx * 0.043f, -0.14f, 0.215f}, 0.03f, 0.04f, w2(body, up, 0.4f)},
                                 {{sx * 0.045f, -0.148f, 0.17f}, 0.026f, 0.034f, w1(up)},
                                 {{sx * 0.045f, -0.153f, 0.12f}, 0.02f, 0.024f, w2(up, lo, 0.2f)},
                                 {{sx * 0.045f, -0.155f, 0.1f}, 0.017f, 0.02f, w2(up, lo, 0.5f)},
                                 {{sx * 0.045f, -0.154f, 0.08f}, 0.015f, 0.017f, w2(up, lo, 0.85f)},
                                 {{sx * 0.045f, -0.151f, 0.05f}, 0.013f, 0.014f, w1(lo)},
                                 {{sx * 0.045f, -0.15f, 0.03f}, 0.012f, 0.013f, w2(lo, pw, 0.5f)},
                                 {{sx * 0.045f, -0.158f, 0.018f}, 0.009f, 0.01f, w1(pw)}}),
                          {1, 0, 0}, 10, true, true),
                     0, 0);
        } else {
            add_part(m,
                     limb(domed({{{sx * 0.048f, 0.15f, 0.215f}, 0.035f, 0.05f, w2(body, up, 0.4f)},
                                 {{sx * 0.05f, 0.13f, 0.16f}, 0.03f, 0.042f, w1(up)},
                                 {{sx * 0.05f, 0.114f, 0.115f}, 0.021f, 0.026f, w2(up, lo, 0.3f)},
                                 {{sx * 0.05f, 0.11f, 0.1f}, 0.018f, 0.022f, w2(up, lo, 0.6f)},
                                 {{sx * 0.05f, 0.13f, 0.07f}, 0.014f, 0.016f, w1(lo)},
                                 {{sx * 0.05f, 0.155f, 0.035f}, 0.012f, 0.013f, w2(lo, pw, 0.5f)},
                                 {{sx * 0.05f, 0.147f, 0.018f}, 0.009f, 0.01f, w1(pw)}}),
                          {1, 0, 0}, 10, true, true),
                     0, 0);
        }
        // Each leg ends closed inside its paw and bends with it, so no opening shows at the ankle.
        const glm::vec3 paw_at = l < 2 ? glm::vec3(sx * 0.045f, -0.16f, 0.012f) : glm::vec3(sx * 0.05f, 0.145f, 0.012f);
        add_part(m, ellipsoid(paw_at, {0.016f, 0.025f, 0.013f}, 8, 6, w1(pw)), 0, 1);
    }
    return m;
}

struct gait {
    float period;
    float phase[4]; // front left, front right, hind left, hind right, in cycles
    float swing;
    float bend;
    float flex; // spine flex of a gallop
    float bob;
};

void wolf_gait(double t, const gait& g, const wolf_bones& b, std::vector<bone_pose>& pose) {
    const float p = static_cast<float>(2.0 * glm::pi<double>() * t / g.period);
    for (int l = 0; l < 4; ++l) {
        const float phase = p + 2.0f * pi * g.phase[l];
        const float lift = std::max(0.0f, std::cos(phase));
        pose[b.upper[l]].rotation = axis_angle({1, 0, 0}, -g.swing * std::sin(phase));
        // Fore legs fold their wrist backwards, hind legs their knee forwards.
        pose[b.lower[l]].rotation = axis_angle({1, 0, 0}, (l < 2 ? 1.0f : -1.0f) * g.bend * lift);
        pose[b.paw[l]].rotation = axis_angle({1, 0, 0}, (l < 2 ? 0.8f : 0.6f) * g.bend * lift);
    }
    pose[b.pelvis].offset = {0, 0, g.bob * std::cos(2 * p)};
    pose[b.pelvis].rotation = axis_angle({1, 0, 0}, g.flex * std::sin(p)) * axis_angle({0, 0, 1}, 0.04f * std::sin(p));
    pose[b.chest].rotation = axis_angle({1, 0, 0}, -2.0f * g.flex * std::sin(p));
    pose[b.neck].rotation = axis_angle({1, 0, 0}, 0.05f * std::cos(2 * p) + g.flex * std::sin(p));
    pose[b.head].rotation = axis_angle({1, 0, 0}, -0.04f * std::cos(2 * p));
    pose[b.tail1].rotation = axis_angle({0, 0, 1}, 0.25f * std::sin(p)) * axis_angle({1, 0, 0}, -0.3f * g.flex * 4);
    pose[b.tail2].rotation = axis_angle({0, 0, 1}, 0.3f * std::sin(p - 0.8f));
}

} // namespace

void write_wolf(const std::filesystem::path& root) {
    model_def model;
    const auto bones = wolf_skeleton(model.skeleton);
    mesh_data body = wolf_mesh(bones);
    body.name = "wolf_body";
    model.meshes.push_back(std::move(body));
    material_def fur;
    fur.name = "wolf_fur";
    fur.specular = glm::vec3(0.1f);
    fur.shininess = 8.0f;
    fur.diffuse_texture = "textures/wolf_fur.png";
    model.materials.push_back(fur);
    const auto& sk = model.skeleton;
    // Clip 0: sitting up and looking around.
    model.clips.push_back(sample_clip("look", 3.0, 48, sk, [&](double t, std::vector<bone_pose>& p) {
        const float s = static_cast<float>(std::sin(2.0 * glm::pi<double>() * t / 3.0));
        p[bones.neck].rotation = axis_angle({0, 0, 1}, 0.5f * s) * axis_angle({1, 0, 0}, 0.25f);
        p[bones.head].rotation = axis_angle({0, 0, 1}, 0.3f * s);
        p[bones.tail1].rotation = axis_angle({0, 0, 1}, 0.4f * std::sin(6.0f * pi * static_cast<float>(t) / 3.0f));
    }));
    // Clip 1: a four-beat walk.
    const gait walk{1.0f, {0.25f, 0.75f, 0.0f, 0.5f}, 0.35f, 0.6f, 0.0f, 0.004f};
    model.clips.push_back(
        sample_clip("walk", 1.0, 24, sk, [&](double t, std::vector<bone_pose>& p) { wolf_gait(t, walk, bones, p); }));
    // Clip 2: standing idle, breathing, with a slow look and a wagging tail.
    model.clips.push_back(sample_clip("idle", 2.0, 32, sk, [&](double t, std::vector<bone_pose>& p) {
        const float s = static_cast<float>(std::sin(glm::pi<double>() * t));
        p[bones.chest].rotation = axis_angle({1, 0, 0}, 0.02f * s);
        p[bones.neck].rotation = axis_angle({0, 0, 1}, 0.15f * s);
        p[bones.head].rotation = axis_angle({1, 0, 0}, 0.05f * s);
        p[bones.tail1].rotation =
            axis_angle({0, 0, 1}, 0.35f * static_cast<float>(std::sin(4.0 * glm::pi<double>() * t)));
        p[bones.tail2].rotation =
            axis_angle({0, 0, 1}, 0.3f * static_cast<float>(std::sin(4.0 * glm::pi<double>() * t - 1.0)));
    }));
    // Clip 3: a gallop.
    const gait run{0.5f, {0.0f, 0.08f, 0.5f, 0.58f}, 0.75f, 1.1f, 0.08f, 0.012f};
    model.clips.push_back(
        sample_clip("run", 0.5, 16, sk, [&](double t, std::vector<bone_pose>& p) { wolf_gait(t, run, bones, p); }));
    // The paws 0.03 below the origin: under the show's S(5) they stand on the base plate.
    stand_at(model, plate_top / 5.0f);
    const auto dir = root / "models/wolf";
    write_png(make_image(512, 512,
                         [](float u, float v) {
                             const int cx = u < 0.5f ? 0 : 1, cy = v < 0.5f ? 0 : 1;
                             const float lu = std::fmod(u, 0.5f) * 2.0f, lv = std::fmod(v, 0.5f) * 2.0f;
                             const float n = fbm(lu, lv, 8, 5, 41 + static_cast<uint32_t>(cx + 2 * cy));
                             // Fur strands: fine streaks along the tube direction.
                             const float streak = 0.85f + 0.3f * value_noise(lu * 128.0f, lv * 16.0f, 128, 5);
                             glm::vec3 c;
                             if (cx == 0 && cy == 0) {
                                 const glm::vec3 dark(0.25f, 0.23f, 0.22f), light(0.62f, 0.58f, 0.52f);
                                 c = glm::mix(dark, light, n) * streak;
                             } else if (cx == 1 && cy == 0) {
                                 c = glm::vec3(0.75f, 0.72f, 0.66f) * (0.8f + 0.3f * n) * streak;
                             } else if (cx == 0) {
                                 c = glm::vec3(0.08f, 0.07f, 0.07f) * (0.8f + 0.4f * n);
                             } else {
                                 c = glm::vec3(0.85f, 0.6f, 0.15f) * (0.8f + 0.3f * n);
                             }
                             return glm::vec4(c, 1.0f);
                         }),
              dir / "textures/wolf_fur.png");
    write_model(model, model_format::fbx_text, dir / "Wolf.fbx");
}

} // namespace kav::assets

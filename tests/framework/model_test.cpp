// Models read through lmr::model_t: vertex attributes with their defaults and
// warnings, index lists over selections, and the skinning streams with their
// bone-matrix offsets. The fixtures are written with the importer's exporters.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include <glm/glm.hpp>

#include "lmr/lmx_exceptions.hpp"
#include "lmr/model.hpp"
#include "scene_fixture.hpp"
#include "scratch_folder.hpp"
#include "tsk/errors.hpp"

namespace {

using namespace lmr_test;
using testing::internal::CaptureStdout;
using testing::internal::GetCapturedStdout;

// The function-local static keeps one scratch folder for the whole run, so the paths cached by
// attributes_file and bones_file stay usable from test to test. Since the tests share the folder,
// a new fixture needs a file name of its own.
const std::filesystem::path& folder() {
    static const kav_test::scratch_folder scratch("lmr_model_fixtures");
    return scratch.path();
}

// Meshes: 0 a quad with normals and (y, x) texture coordinates, 1 a bare
// triangle, 2 one-component and 3 three-component coordinates, 4 a triangle
// with a line and a point.
const std::string& attributes_file() {
    // The lambda runs on the first call and the path is kept, so the scene is built and exported
    // once however many tests load it. Those tests read the same file, so none may change it.
    static const std::string file = [] {
        std::vector<aiMesh*> meshes;
        const std::vector<glm::vec3> quad = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}};
        std::vector<glm::vec3> swapped;
        for (const auto& p : quad) {
            // Swapping x and y makes u run along +y and v along +x. The tangent frame derived from
            // that is tangent (0,1,0) and bitangent (1,0,0), the reverse of the defaults, so a
            // default returned by mistake would show.
            swapped.emplace_back(p.y, p.x, 0.0f);
        }
        meshes.push_back(make_mesh({.positions = quad,
                                    .faces = {{0, 1, 2}, {0, 2, 3}},
                                    .normals = std::vector<glm::vec3>(4, {0, 0, -1}),
                                    .uv_components = 2,
                                    .uvs = swapped}));
        // Starting at x = 5 sets this triangle apart from the quad, which lets the index test tell
        // from the first position which mesh was gathered first.
        meshes.push_back(make_mesh({.positions = {{5, 0, 0}, {6, 0, 0}, {5, 1, 0}}, .faces = {{0, 1, 2}}}));
        // The 0.5 in second place lies outside the one declared component. The expected rows have
        // 0 there, so a reader that ignored the component count would be caught.
        meshes.push_back(make_mesh({.positions = {{0, 0, 2}, {1, 0, 2}, {0, 1, 2}},
                                    .faces = {{0, 1, 2}},
                                    .normals = std::vector<glm::vec3>(3, {0, 1, 0}),
                                    .uv_components = 1,
                                    .uvs = {{0.25f, 0.5f, 0}, {0.5f, 0.5f, 0}, {0.75f, 0.5f, 0}}}));
        meshes.push_back(make_mesh({.positions = {{0, 0, 3}, {1, 0, 3}, {0, 1, 3}},
                                    .faces = {{0, 1, 2}},
                                    .normals = std::vector<glm::vec3>(3, {0, 1, 0}),
                                    .uv_components = 3,
                                    .uvs = {{0.1f, 0.2f, 0.9f}, {0.3f, 0.4f, 0.9f}, {0.5f, 0.6f, 0.9f}}}));
        // Vertices 3 and 4 belong to the line and the point alone. They still count as positions,
        // so this mesh contributes five positions but just three triangle indices.
        meshes.push_back(make_mesh(
            {.positions = {{0, 0, 4}, {1, 0, 4}, {0, 1, 4}, {3, 3, 4}, {4, 4, 4}}, .faces = {{0, 1, 2}, {3, 4}, {4}}}));
        auto* root = make_node("root", aiMatrix4x4(), {0, 1, 2, 3, 4});
        auto scene = make_scene(meshes, {}, root);
        return write_scene(*scene, "assbin", folder() / "attributes.assbin");
    }();
    return file;
}

// Meshes: A with six bones, B without bones, C with two bones.
const std::string& bones_file() {
    // Built once and cached in the same way as attributes_file. The mesh order matters: A, B and C
    // own 6, 1 and 2 bone matrices, and the expected offsets are running sums of these counts.
    static const std::string file = [] {
        const std::vector<glm::vec3> tri = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
        mesh_spec a{.positions = tri, .faces = {{0, 1, 2}}};
        // Vertex 0: six influences with two ties; vertex 1: two; vertex 2: none.
        const float w0[] = {0.1f, 0.3f, 0.2f, 0.3f, 0.05f, 0.2f};
        // A weight entry is a vertex index followed by its weight, so this loop ties vertex 0 to
        // six bones, two more than the four influences a vertex can carry in the output.
        for (unsigned b = 0; b < 6; ++b) {
            a.bones.push_back({.name = "a" + std::to_string(b), .weights = {{0, w0[b]}}});
        }
        // On vertex 1 the higher bone number has the larger weight: 0.7 on bone 4, 0.3 on bone 2.
        // The expected order 4, 2 therefore shows sorting by weight; plain bone order would give
        // 2, 4.
        a.bones[4].weights.push_back({1, 0.7f});
        a.bones[2].weights.push_back({1, 0.3f});
        mesh_spec b{.positions = tri, .faces = {{0, 1, 2}}};
        mesh_spec c{.positions = tri, .faces = {{0, 1, 2}}};
        // Vertex 0 is split 0.4 to c0 and 0.6 to c1, so its stronger influence is again the later
        // bone. Vertex 1 hangs on c0 and vertex 2 on c1 with full weight.
        c.bones = {{.name = "c0", .weights = {{0, 0.4f}, {1, 1.0f}}},
                   {.name = "c1", .weights = {{0, 0.6f}, {2, 1.0f}}}};
        auto* root = make_node("root", aiMatrix4x4(), {0, 1, 2});
        auto scene = make_scene({make_mesh(a), make_mesh(b), make_mesh(c)}, {}, root);
        return write_scene(*scene, "assbin", folder() / "bones.assbin");
    }();
    return file;
}

// Works for glm vectors of two, three or four components through T::length(). The size check comes
// first because the loop indexes both lists; when it fails it leaves this helper, while the
// calling test goes on.
template <typename T> void expect_near_lists(const std::vector<T>& actual, const std::vector<T>& expected) {
    ASSERT_EQ(actual.size(), expected.size());
    for (std::size_t i = 0; i < actual.size(); ++i) {
        for (glm::length_t c = 0; c < T::length(); ++c) {
            EXPECT_NEAR(actual[i][c], expected[i][c], 1e-5f) << "element " << i << " component " << c;
        }
    }
}

TEST(model_attributes, each_mesh_gives_its_attributes_or_the_defaults_with_one_warning) {
    auto model = lmr::model_t::load_from_file(attributes_file());
    using v3 = std::vector<glm::vec3>;
    using v2 = std::vector<glm::vec2>;
    struct row {
        lmr::mesh_index_t mesh;
        v3 normals;
        std::optional<v3> tangents, bitangents; // checked where the importer's result is known
        v2 uvs, flipped;
        // One tangent count serves both tangents and bitangents, and one texture coordinate count
        // serves both the plain and the flipped getter, as these pairs fall back under the same
        // condition.
        int normal_warnings, tangent_warnings, uv_warnings;
    };
    // Flipping turns (u, v) into (u, 1 - v): the quad's first corner (0, 0) becomes (0, 1), and
    // (0.1, 0.2) on mesh 3 becomes (0.1, 0.8). The default of mesh 1 is not flipped.
    const row rows[] = {
        // The importer derives the tangent frame from the (y, x) coordinates.
        {0, v3(4, {0, 0, -1}), v3(4, {0, 1, 0}), v3(4, {1, 0, 0}), v2{{0, 0}, {0, 1}, {1, 1}, {1, 0}},
         v2{{0, 1}, {0, 0}, {1, 0}, {1, 1}}, 0, 0, 0},
        // Nothing but positions: every default, each with its warning; the
        // flipped coordinates are (0, 0) too.
        {1, v3(3, {0, 0, 1}), v3(3, {1, 0, 0}), v3(3, {0, 1, 0}), v2(3, {0, 0}), v2(3, {0, 0}), 1, 1, 1},
        // One component: (u, 0), flipped (u, 1).
        {2, v3(3, {0, 1, 0}), std::nullopt, std::nullopt, v2{{0.25f, 0}, {0.5f, 0}, {0.75f, 0}},
         v2{{0.25f, 1}, {0.5f, 1}, {0.75f, 1}}, 0, 0, 0},
        // Three components: the third is dropped.
        {3, v3(3, {0, 1, 0}), std::nullopt, std::nullopt, v2{{0.1f, 0.2f}, {0.3f, 0.4f}, {0.5f, 0.6f}},
         v2{{0.1f, 0.8f}, {0.3f, 0.6f}, {0.5f, 0.4f}}, 0, 0, 0},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE("mesh " + std::to_string(r.mesh));
        const auto selection = lmr::select_mesh(model, static_cast<std::int32_t>(r.mesh));
        const std::string m = std::to_string(r.mesh);
        // The getter is passed in as a callable so that it runs inside the capture, and the
        // warning count belongs to that single call. The capture ends before the comparisons, as
        // googletest allows one stdout capture at a time.
        const auto check = [&m](auto get, const auto& expected, int warnings, const std::string& text) {
            CaptureStdout();
            const auto actual = get();
            const std::string out = GetCapturedStdout();
            expect_near_lists(actual, expected);
            EXPECT_EQ(count_warnings(out), warnings) << out;
            if (warnings > 0) {
                EXPECT_NE(out.find("The mesh at index " + m + " does not contain " + text), std::string::npos) << out;
            }
        };
        check([&] { return lmr::get_normals(selection); }, r.normals, r.normal_warnings,
              "normals. Will return (0,0,1) normals for each vertex.");
        // Meshes 2 and 3 hold no expected frame, so their tangents and bitangents are not read
        // here at all.
        if (r.tangents) {
            check([&] { return lmr::get_tangents(selection); }, *r.tangents, r.tangent_warnings,
                  "tangents. Will return (1,0,0) tangents for each vertex.");
            check([&] { return lmr::get_bitangents(selection); }, *r.bitangents, r.tangent_warnings,
                  "bitangents. Will return (0,1,0) bitangents for each vertex.");
        }
        // The flipped getter warns with the same text as the plain one, so both checks below share
        // this string.
        const std::string uvText = "a texture coordinates at index 0. Will return (0,0) for each vertex.";
        check([&] { return lmr::get_2d_texture_coordinates(selection); }, r.uvs, r.uv_warnings, uvText);
        check([&] { return lmr::get_2d_texture_coordinates_flipped(selection); }, r.flipped, r.uv_warnings, uvText);
    }
}

TEST(model_attributes, texture_coordinates_of_an_unusable_width_are_refused) {
    auto* mesh = make_mesh({.positions = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}},
                            .faces = {{0, 1, 2}},
                            .uv_components = 2,
                            .uvs = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}});
    // The count is overwritten after the mesh is built, because aiMesh stores a texture coordinate
    // as a three-component vector and so has no data for a fourth.
    mesh->mNumUVComponents[0] = 4;
    auto scene = make_scene({mesh}, {}, make_node("root", aiMatrix4x4(), {0}));
    // Loading stays outside the try block: the file itself must load, and the refusal has to come
    // from the getter that reads the coordinates.
    auto model = lmr::model_t::load_from_file(write_scene(*scene, "assbin", folder() / "wide_uv.assbin"));
    CaptureStdout();
    try {
        lmr::get_2d_texture_coordinates(lmr::select_mesh(model, 0));
        ADD_FAILURE() << "no error for four components";
    } catch (const lmr::logic_error& e) {
        EXPECT_STREQ(e.what(), "Can't handle a number of 4 uv components for mesh at index 0, set 0.");
    }
    // Reached whether or not the getter threw, since ADD_FAILURE does not leave the test. It
    // closes the capture so that the next test can open one.
    GetCapturedStdout();
}

TEST(model_attributes, indices_are_shifted_by_the_positions_gathered_before_each_mesh) {
    auto model = lmr::model_t::load_from_file(attributes_file());
    struct row {
        lmr::mesh_selection selection;
        std::size_t positions;
        std::vector<std::uint32_t> indices;
    };
    const auto& m = model.get();
    // The quad has four positions, so a triangle after it is shifted by 4 and becomes 4, 5, 6.
    // With the triangle first the quad is shifted by 3: 0, 2, 3 turns into 3, 5, 6. A mesh listed
    // twice has its positions repeated, giving 6 positions and a second triangle at 3, 4, 5.
    const row rows[] = {
        {{{m, {0, 1}}}, 7, {0, 1, 2, 0, 2, 3, 4, 5, 6}},
        {{{m, {1}}, {m, {0}}}, 7, {0, 1, 2, 3, 4, 5, 3, 5, 6}},
        {{{m, {1, 1}}}, 6, {0, 1, 2, 3, 4, 5}},
    };
    for (std::size_t i = 0; i < std::size(rows); ++i) {
        SCOPED_TRACE("row " + std::to_string(i));
        const auto [positions, indices] = lmr::get_vertices_and_indices(rows[i].selection);
        EXPECT_EQ(positions.size(), rows[i].positions);
        EXPECT_EQ(indices, rows[i].indices);
    }
    // The positions keep the meshes' order: the quad's first corner follows the triangle's three.
    const auto [positions, indices] = lmr::get_vertices_and_indices({{m, {1}}, {m, {0}}});
    EXPECT_EQ(positions[0], glm::vec3(5, 0, 0));
    EXPECT_EQ(positions[3], glm::vec3(0, 0, 0));
}

TEST(model_attributes, points_and_lines_are_left_out_of_the_triangle_list_with_one_warning) {
    auto model = lmr::model_t::load_from_file(attributes_file());
    CaptureStdout();
    // Mesh 1 brings three positions and mesh 4 five, which makes 8. Leaving out the short faces
    // drops their indices but not their vertices, so the positions used for the shift still match
    // the gathered list.
    const auto [positions, indices] = lmr::get_vertices_and_indices({{model.get(), {1, 4}}});
    const std::string out = GetCapturedStdout();
    EXPECT_EQ(positions.size(), 8u);
    EXPECT_EQ(indices, (std::vector<std::uint32_t>{0, 1, 2, 3, 4, 5}));
    // The line and the point share one warning that states their number. Mesh 1 lacks normals and
    // texture coordinates, but these are not read here and so add no warning.
    EXPECT_EQ(count_warnings(out), 1) << out;
    EXPECT_NE(out.find("The mesh at index 4 contains 2 faces with fewer than three indices"), std::string::npos) << out;
}

TEST(model_skinning, the_four_strongest_influences_in_stable_order_with_offsets_per_mesh) {
    auto model = lmr::model_t::load_from_file(bones_file());
    EXPECT_EQ(model->num_bone_matrices(0), 6u);
    // A mesh without bones still takes up one matrix. Its vertices point to that slot with full
    // weight, and meshes gathered after it are shifted by one.
    EXPECT_EQ(model->num_bone_matrices(1), 1u);
    EXPECT_EQ(model->num_bone_matrices(2), 2u);
    using w = std::vector<glm::vec4>;
    using b = std::vector<glm::uvec4>;
    struct row {
        std::vector<lmr::mesh_index_t> meshes;
        w weights;
        b indices;
    };
    // Mesh A's vertex 0 has weights 0.1, 0.3, 0.2, 0.3, 0.05, 0.2 on bones 0 to 5:
    // the ties keep ascending bone order.
    const w a_weights = {{0.3f, 0.3f, 0.2f, 0.2f}, {0.7f, 0.3f, 0, 0}, {0, 0, 0, 0}};
    // The default puts the whole weight on the first of the four influences, so the three others,
    // which name the same matrix, add nothing.
    const w b_weights(3, {1, 0, 0, 0});
    const w c_weights = {{0.6f, 0.4f, 0, 0}, {1, 0, 0, 0}, {1, 0, 0, 0}};
    // Joins the per-mesh weight lists in the order given, so a row can follow its own mesh order
    // without repeating the numbers.
    const auto cat = [](std::initializer_list<w> parts) {
        w all;
        for (const auto& p : parts) {
            all.insert(all.end(), p.begin(), p.end());
        }
        return all;
    };
    // An index is the mesh's offset plus the bone's number in that mesh. In order A, B, C the
    // offsets are 0, 6 and 7, so bone 1 of C becomes 8. In order C, B, A they are 0, 2 and 3, so
    // A's bones 1, 3, 2, 5 become 4, 6, 5, 8. Unused influences hold the mesh's offset with weight
    // 0.
    const row rows[] = {
        {{0, 1, 2},
         cat({a_weights, b_weights, c_weights}),
         {{1, 3, 2, 5},
          {4, 2, 0, 0},
          {0, 0, 0, 0},
          {6, 6, 6, 6},
          {6, 6, 6, 6},
          {6, 6, 6, 6},
          {8, 7, 7, 7},
          {7, 7, 7, 7},
          {8, 7, 7, 7}}},
        {{2, 1, 0},
         cat({c_weights, b_weights, a_weights}),
         {{1, 0, 0, 0},
          {0, 0, 0, 0},
          {1, 0, 0, 0},
          {2, 2, 2, 2},
          {2, 2, 2, 2},
          {2, 2, 2, 2},
          {4, 6, 5, 8},
          {7, 5, 3, 3},
          {3, 3, 3, 3}}},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE("first mesh " + std::to_string(r.meshes[0]));
        // Both streams are read within one capture, which is why two warnings are expected below.
        // The order of meshes passed to the two calls must be the same, or weights and indices
        // would describe different vertices.
        CaptureStdout();
        const auto weights = model->bone_weights_for_meshes(r.meshes);
        const auto indices = model->bone_indices_for_meshes(r.meshes);
        const std::string out = GetCapturedStdout();
        expect_near_lists(weights, r.weights);
        EXPECT_EQ(indices, r.indices);
        // One warning per stream for the mesh without bones, naming its default.
        EXPECT_EQ(count_warnings(out), 2) << out;
        EXPECT_NE(out.find("Will return (1,0,0,0) bone weights"), std::string::npos) << out;
        // The default index of mesh B is its own offset: 6 when the six bones of A come before it,
        // 2 when the two bones of C do.
        const std::string offset = std::to_string(r.meshes[0] == 0 ? 6 : 2);
        EXPECT_NE(out.find("Will return (" + offset + "," + offset + "," + offset + "," + offset + ") bone indices"),
                  std::string::npos)
            << out;
    }
}

TEST(model_loading, path_is_cleaned_while_the_importer_reads_the_path_as_written) {
    // On this system a backslash is part of a file name, so the importer finds
    // the file only under the name as written.
    const auto written = folder() / "sub\\char.assbin";
    // Overwriting lets the copy succeed when a file of that name is already in the folder.
    std::filesystem::copy_file(bones_file(), written, std::filesystem::copy_options::overwrite_existing);
    auto model = lmr::model_t::load_from_file(written.string());
    // The stored path has the backslash turned into a separator. Opening that cleaned path would
    // fail here, as the file was copied under the single name with the backslash.
    EXPECT_EQ(model->path(), (folder() / "sub" / "char.assbin").string());
    EXPECT_EQ(model->num_meshes(), 3u);
}

TEST(model_loading, unreadable_files_raise_a_runtime_error_naming_the_path) {
    const auto garbage = folder() / "garbage.obj.txt";
    std::ofstream(garbage) << "this is no model";
    // Covers two ways to fail, a file that does not exist and one that exists but holds no model.
    // Both must end in the same error with the path as it was passed in.
    for (const std::string& path : {(folder() / "missing.assbin").string(), garbage.string()}) {
        CaptureStdout();
        try {
            lmr::model_t::load_from_file(path);
            ADD_FAILURE() << "no error for " << path;
        } catch (const lmr::runtime_error& e) {
            EXPECT_EQ(std::string(e.what()), "Loading model from '" + path + "' failed.");
        }
        GetCapturedStdout();
    }
}

// A scene without meshes has to load without an error, and selecting from it gives an empty list.
// The full model then shows that the selection is in ascending mesh order.
TEST(model_loading, a_model_without_meshes_selects_nothing) {
    auto scene = make_scene({}, {}, make_node("empty"));
    const auto file = write_scene(*scene, "assbin", folder() / "empty.assbin");
    auto model = lmr::model_t::load_from_file(file);
    EXPECT_TRUE(model->select_all_meshes().empty());
    auto full = lmr::model_t::load_from_file(attributes_file());
    EXPECT_EQ(full->select_all_meshes(), (std::vector<lmr::mesh_index_t>{0, 1, 2, 3, 4}));
}

TEST(model_loading, mesh_names_come_from_the_file_and_empty_holders_are_refused) {
    auto* root = make_node("root", aiMatrix4x4(), {0});
    auto scene = make_scene(
        {make_mesh({.positions = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, .faces = {{0, 1, 2}}, .name = "Wolf_body"})}, {},
        root);
    auto model = lmr::model_t::load_from_file(write_scene(*scene, "gltf2", folder() / "named.gltf"));
    EXPECT_EQ(model->name_of_mesh(0), "Wolf_body");

    // A default-constructed holder owns no model, so select_mesh must throw before it looks at the
    // mesh index, which would be valid for a real model.
    tsk::owning_resource<lmr::model_t> empty;
    CaptureStdout();
    EXPECT_THROW(lmr::select_mesh(empty, 0), tsk::logic_error);
    // The model has one mesh, so index 1 is the first one out of range. This error is of the lmr
    // type, whereas the empty holder raises the tsk type.
    EXPECT_THROW(model->positions_for_mesh(1), lmr::logic_error);
    GetCapturedStdout();
}

} // namespace

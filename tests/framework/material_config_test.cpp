// Materials of model files read into lmr::material_config: defaults, colours,
// scalars, shading models, blending, texture slots and their paths, and the
// per-mesh cache.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <glm/glm.hpp>

#include "lmr/material_config.hpp"
#include "lmr/model.hpp"
#include "scene_fixture.hpp"
#include "scratch_folder.hpp"

namespace lmr {
// Tests how the materials of a model file become material_config records, and how texture paths
// are cleaned and joined. Each row of one table pairs a function that writes properties into an
// Assimp material with one that applies the expected changes to a default record. materials_file()
// writes all rows into a single model file once, so row, mesh and material share an index, and the
// tests load that file and compare whole records. GoogleTest finds PrintTo through the namespace
// of its argument and uses it to show a record when a comparison fails.
void PrintTo(const material_config& c, std::ostream* os) {
    *os << fmt::format("{{name '{}', shading '{}', wireframe {}, two-sided {}, blending {} ({}, {}), diffuse ({}, {}, "
                       "{}, {}), ambient ({}, {}, {}, {}), opacity {}, shininess {}, paths [",
                       c.mName, c.mShadingModel, c.mWireframeMode, c.mTwosided, c.mColorBlending.mEnabled,
                       static_cast<int>(c.mColorBlending.mIncomingColorFactor),
                       static_cast<int>(c.mColorBlending.mExistingColorFactor), c.mDiffuseColor.r, c.mDiffuseColor.g,
                       c.mDiffuseColor.b, c.mDiffuseColor.a, c.mAmbientColor.r, c.mAmbientColor.g, c.mAmbientColor.b,
                       c.mAmbientColor.a, c.mOpacity, c.mShininess);
    for (std::size_t slot = 0; slot < material_config::texture_slot_count; ++slot) {
        *os << "'" << c.texture_path(slot) << "' ";
    }
    *os << "]}";
}
} // namespace lmr

namespace {

using namespace lmr_test;
using tsk::blending_factor;

// One scratch folder for all tests here, created on the first call. The expected paths in the
// table and the model files are both built from it, so they agree.
const std::filesystem::path& folder() {
    static const kav_test::scratch_folder scratch("lmr_material_fixtures");
    return scratch.path();
}

struct row {
    const char* what;
    // Called once, while the shared model file is being built; expect is called later, in the test
    // that reads the file back. A row whose expect does nothing says that its properties must
    // leave the defaults untouched.
    std::function<void(aiMaterial&)> fill;
    std::function<void(lmr::material_config&)> expect; // applied to a default configuration
};

// The macro supplies the key, the texture type and the index 0, which is the first texture of that
// type. Only the path is stored: none of the images named in this table is written to disk.
void add_texture(aiMaterial& m, aiTextureType type, const char* path) {
    const aiString value(path);
    m.AddProperty(&value, AI_MATKEY_TEXTURE(type, 0));
}

// Takes a plain int so that the rows can store any number. Of those used, 3, 9 and 10 give a name,
// while 0 and 11 keep the default one.
void set_shading(aiMaterial& m, int value) {
    m.AddProperty(&value, 1, "$mat.shadingm", 0, 0);
}

// The position of a row is also its mesh and material index. The cache test counts on row 0 having
// no properties and row 1 being the painted material, so add new rows after these two.
const std::vector<row>& rows() {
    static const std::vector<row> table = {
        {"no properties", [](aiMaterial&) {}, [](lmr::material_config&) {}},
        {"name, colours and scalars",
         [](aiMaterial& m) {
             const aiString name("painted");
             m.AddProperty(&name, "?mat.name", 0, 0);
             // Diffuse and emissive are stored with four floats and the other colours with three,
             // so both widths are covered.
             const aiColor4D diffuse(0.5f, 0.25f, 1.0f, 1.0f);
             m.AddProperty(&diffuse, 1, "$clr.diffuse", 0, 0);
             const aiColor3D ambient(0.1f, 0.2f, 0.3f);
             m.AddProperty(&ambient, 1, "$clr.ambient", 0, 0);
             // Black differs from the white default, so this shows that a stored zero colour is
             // taken over and not treated as absent.
             const aiColor3D specular(0.0f, 0.0f, 0.0f);
             m.AddProperty(&specular, 1, "$clr.specular", 0, 0);
             const aiColor4D emissive(1.0f, 0.5f, 0.0f, 1.0f);
             m.AddProperty(&emissive, 1, "$clr.emissive", 0, 0);
             const aiColor3D transparent(0.2f, 0.2f, 0.2f);
             m.AddProperty(&transparent, 1, "$clr.transparent", 0, 0);
             const aiColor3D reflective(0.7f, 0.8f, 0.9f);
             m.AddProperty(&reflective, 1, "$clr.reflective", 0, 0);
             // Values and keys are matched by position: 0.5 goes to the opacity, 2 to the bump
             // scaling, and so on up to 0.25 for the reflectivity. Change both arrays together.
             const float scalars[] = {0.5f, 2.0f, 32.0f, 0.7f, 1.5f, 0.25f};
             const char* keys[] = {"$mat.opacity",     "$mat.bumpscaling", "$mat.shininess",
                                   "$mat.shinpercent", "$mat.refracti",    "$mat.reflectivity"};
             for (int k = 0; k < 6; ++k) {
                 m.AddProperty(&scalars[k], 1, keys[k], 0, 0);
             }
             const int on = 1;
             const int off = 0;
             m.AddProperty(&on, 1, "$mat.wireframe", 0, 0);
             m.AddProperty(&off, 1, "$mat.twosided", 0, 0);
         },
         [](lmr::material_config& c) {
             c.mName = "painted";
             // A colour from the file ends in 0, whatever alpha it stores.
             c.mDiffuseColor = {0.5f, 0.25f, 1.0f, 0.0f};
             c.mAmbientColor = {0.1f, 0.2f, 0.3f, 0.0f};
             c.mSpecularColor = {0.0f, 0.0f, 0.0f, 0.0f};
             c.mEmissiveColor = {1.0f, 0.5f, 0.0f, 0.0f};
             c.mTransparentColor = {0.2f, 0.2f, 0.2f, 0.0f};
             c.mReflectiveColor = {0.7f, 0.8f, 0.9f, 0.0f};
             c.mOpacity = 0.5f;
             c.mBumpScaling = 2.0f;
             c.mShininess = 32.0f;
             c.mShininessStrength = 0.7f;
             c.mRefractionIndex = 1.5f;
             c.mReflectivity = 0.25f;
             c.mWireframeMode = true;
             c.mTwosided = false;
         }},
        {"two-sided",
         [](aiMaterial& m) {
             // The value is 2 and not 1, so that the flag has to be read as "not zero".
             const int two = 2;
             m.AddProperty(&two, 1, "$mat.twosided", 0, 0);
         },
         [](lmr::material_config& c) { c.mTwosided = true; }},
        {"shading model 0", [](aiMaterial& m) { set_shading(m, 0); }, [](lmr::material_config&) {}},
        {"shading model 3", [](aiMaterial& m) { set_shading(m, 3); },
         [](lmr::material_config& c) { c.mShadingModel = "Phong"; }},
        {"shading model 9", [](aiMaterial& m) { set_shading(m, 9); },
         [](lmr::material_config& c) { c.mShadingModel = "NoShading"; }},
        {"shading model 10", [](aiMaterial& m) { set_shading(m, 10); },
         [](lmr::material_config& c) { c.mShadingModel = "Fresnel"; }},
        {"shading model 11", [](aiMaterial& m) { set_shading(m, 11); }, [](lmr::material_config&) {}},
        {"blend mode 0 as raw bytes",
         [](aiMaterial& m) {
             // The mode has to be stored as four raw bytes of type aiPTI_Buffer. The same number
             // stored as an integer property is ignored, as a later row shows.
             const std::int32_t mode = 0;
             m.AddBinaryProperty(&mode, 4, "$mat.blend", 0, 0, aiPTI_Buffer);
         },
         [](lmr::material_config& c) {
             c.mColorBlending.mEnabled = true;
             // The usual transparency formula: with an alpha of 0.25, a quarter of the incoming
             // colour is added to three quarters of the existing one.
             c.mColorBlending.mIncomingColorFactor = blending_factor::src_alpha;
             c.mColorBlending.mExistingColorFactor = blending_factor::one_minus_src_alpha;
             c.mColorBlending.mIncomingAlphaFactor = blending_factor::one;
             c.mColorBlending.mExistingAlphaFactor = blending_factor::one_minus_src_alpha;
         }},
        {"blend mode 1 (additive) as raw bytes",
         [](aiMaterial& m) {
             const std::int32_t mode = 1;
             m.AddBinaryProperty(&mode, 4, "$mat.blend", 0, 0, aiPTI_Buffer);
         },
         [](lmr::material_config& c) {
             c.mColorBlending.mEnabled = true;
             // Both factors are one, so the incoming colour is added to the existing one: 0.25
             // over 0.5 gives 0.75.
             c.mColorBlending.mIncomingColorFactor = blending_factor::one;
             c.mColorBlending.mExistingColorFactor = blending_factor::one;
             c.mColorBlending.mIncomingAlphaFactor = blending_factor::one;
             c.mColorBlending.mExistingAlphaFactor = blending_factor::one;
         }},
        {"blend mode 0 as an integer",
         [](aiMaterial& m) {
             // This overload marks the property as an integer and not as a buffer. The value is
             // the same as in the accepted row, so the type alone decides that blending stays off.
             const int mode = 0;
             m.AddProperty(&mode, 1, "$mat.blend", 0, 0);
         },
         [](lmr::material_config&) {}},
        {"blend data shorter than four bytes",
         [](aiMaterial& m) {
             // The type is right but there are only two bytes, too few for a 32-bit mode, so the
             // property must be passed over.
             const std::uint16_t mode = 0;
             m.AddBinaryProperty(&mode, 2, "$mat.blend", 0, 0, aiPTI_Buffer);
         },
         [](lmr::material_config&) {}},
        {"texture slots",
         [](aiMaterial& m) {
             // One texture for each of the first eleven slots, in slot order. The last type,
             // unknown, belongs to none of them, and its path must not turn up anywhere in the
             // record.
             add_texture(m, aiTextureType_DIFFUSE, "diffuse.png");
             add_texture(m, aiTextureType_SPECULAR, "specular.png");
             add_texture(m, aiTextureType_AMBIENT, "ambient.png");
             add_texture(m, aiTextureType_EMISSIVE, "emissive.png");
             add_texture(m, aiTextureType_HEIGHT, "height.png");
             add_texture(m, aiTextureType_NORMALS, "normals.png");
             add_texture(m, aiTextureType_SHININESS, "shininess.png");
             add_texture(m, aiTextureType_OPACITY, "opacity.png");
             add_texture(m, aiTextureType_DISPLACEMENT, "displacement.png");
             add_texture(m, aiTextureType_REFLECTION, "reflection.png");
             add_texture(m, aiTextureType_LIGHTMAP, "lightmap.png");
             add_texture(m, aiTextureType_UNKNOWN, "unknown.png");
         },
         [](lmr::material_config& c) {
             const char* names[] = {"diffuse",   "specular", "ambient",      "emissive",   "height",  "normals",
                                    "shininess", "opacity",  "displacement", "reflection", "lightmap"};
             // Stops at 11 and not at texture_slot_count, because the extra slot after the
             // lightmap has to stay empty.
             for (std::size_t slot = 0; slot < 11; ++slot) {
                 c.texture_path(slot) = (folder() / (std::string(names[slot]) + ".png")).string();
             }
         }},
        {"a normal map and a lightmap",
         [](aiMaterial& m) {
             // Backslashes count as folder separators. In the next path the leading slash is
             // dropped and the double one collapsed, so it also ends up below the model's folder.
             add_texture(m, aiTextureType_NORMALS, "textures\\wolf_n.png");
             add_texture(m, aiTextureType_LIGHTMAP, "/light//map.png");
         },
         [](lmr::material_config& c) {
             // Joined piece by piece, since operator/ with an absolute right-hand side such as
             // "/light" would discard the folder.
             c.mNormalsTex = (folder() / "textures" / "wolf_n.png").string();
             c.mLightmapTex = (folder() / "light" / "map.png").string();
         }},
    };
    return table;
}

// One triangle per material, mesh i using material i.
const std::string& materials_file() {
    // The static initialiser runs once per process, so the tests load the same file and only the
    // first call pays for the export.
    static const std::string file = [] {
        std::vector<aiMesh*> meshes;
        std::vector<aiMaterial*> materials;
        for (unsigned i = 0; i < rows().size(); ++i) {
            meshes.push_back(
                make_mesh({.positions = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, .faces = {{0, 1, 2}}, .material = i}));
            // Not deleted here: the raw pointers go into the scene together with the meshes.
            materials.push_back(new aiMaterial());
            rows()[i].fill(*materials.back());
        }
        // The root node refers to all meshes, with index i at position i.
        std::vector<unsigned> all(meshes.size());
        for (unsigned i = 0; i < all.size(); ++i) {
            all[i] = i;
        }
        auto scene = make_scene(meshes, materials, make_node("root", aiMatrix4x4(), all));
        // The assbin format is Assimp's own binary dump and keeps the type of each material
        // property, which the blend rows depend on.
        return write_scene(*scene, "assbin", folder() / "materials.assbin");
    }();
    return file;
}

// These defaults are also the base of each expected record in the table. The final check adds up
// 28 colour floats, 12 scalars and the 4 floats of the first free vector: 44 floats, so the second
// free vector starts 176 bytes after the diffuse colour.
TEST(material_config, defaults_of_a_new_record) {
    const lmr::material_config c;
    EXPECT_EQ(c.mName, "some material");
    EXPECT_TRUE(c.mEnabled);
    EXPECT_EQ(c.mDiffuseColor, glm::vec4(1, 1, 1, 1));
    EXPECT_EQ(c.mAmbientColor, glm::vec4(1, 1, 1, 1));
    EXPECT_EQ(c.mSpecularColor, glm::vec4(1, 1, 1, 1));
    // Emissive is black where the colours above are white, so a material without this property
    // does not glow.
    EXPECT_EQ(c.mEmissiveColor, glm::vec4(0, 0, 0, 0));
    EXPECT_EQ(c.mOpacity, 1.0f);
    EXPECT_EQ(c.mBumpScaling, 1.0f);
    EXPECT_EQ(c.mShininess, 0.0f);
    EXPECT_FALSE(c.mColorBlending.mEnabled);
    EXPECT_FALSE(c.mColorBlending.mTargetAttachment.has_value());
    EXPECT_EQ(c.mColorBlending.mAffectedColorChannels, tsk::color_channel::rgba);
    // One and zero keep the incoming colour as it is and drop the existing one, so these factors
    // change nothing.
    EXPECT_EQ(c.mColorBlending.mIncomingColorFactor, blending_factor::one);
    EXPECT_EQ(c.mColorBlending.mExistingColorFactor, blending_factor::zero);
    for (std::size_t slot = 0; slot < lmr::material_config::texture_slot_count; ++slot) {
        EXPECT_TRUE(c.texture_path(slot).empty());
        // An offset of zero and a tiling of one leave texture coordinates unchanged.
        EXPECT_EQ(c.texture_offset_tiling(slot), glm::vec4(0, 0, 1, 1));
    }
    // The floats from the diffuse colour to the second free vector are one
    // packed block, in the order the shaders read them.
    EXPECT_EQ(reinterpret_cast<const char*>(&c.mCustomData1) - reinterpret_cast<const char*>(&c.mDiffuseColor),
              static_cast<std::ptrdiff_t>(sizeof(float) * (7 * 4 + 12 + 4)));
}

TEST(material_config, each_material_of_the_file_by_table) {
    auto model = lmr::model_t::load_from_file(materials_file());
    for (std::size_t i = 0; i < rows().size(); ++i) {
        // Names the row in each failure message, since the comparison itself only knows an index.
        SCOPED_TRACE(rows()[i].what);
        lmr::material_config expected;
        rows()[i].expect(expected);
        EXPECT_EQ(model->material_config_for_mesh(i), expected);
        // Matters most for the texture row, where the texture of unknown type could have landed in
        // this slot.
        EXPECT_TRUE(model->material_config_for_mesh(i).mExtraTex.empty());
    }
}

TEST(material_config, a_second_request_is_served_from_the_cache) {
    auto model = lmr::model_t::load_from_file(materials_file());
    // Mesh 1 is the painted material, whose values differ from the defaults, so a cache returning
    // an empty record would be noticed.
    const lmr::material_config first = model->material_config_for_mesh(1);
    // Change the material behind the model's back: the cached record stays.
    auto* material = const_cast<aiMaterial*>(model->scene()->mMaterials[1]);
    const aiColor3D green(0.0f, 1.0f, 0.0f);
    // Adding a property under an existing key replaces it. A second read of the material would
    // therefore give green and not the stored (0.5, 0.25, 1, 0).
    material->AddProperty(&green, 1, "$clr.diffuse", 0, 0);
    lmr::material_config second = model->material_config_for_mesh(1);
    EXPECT_EQ(second, first);
    // A returned record is a copy.
    second.mName = "changed";
    EXPECT_EQ(model->material_config_for_mesh(1).mName, "painted");
    // Another mesh is read on its own first request.
    EXPECT_EQ(model->material_config_for_mesh(0), lmr::material_config{});
}

TEST(material_config, texture_paths_resolve_against_the_model_folder) {
    // Finds the row by its text, so rows may be added without changing this test. An unknown text
    // gives row 0, which has no textures, and the path comparisons then fail.
    const auto row_of = [](const char* what) {
        for (std::size_t i = 0; i < rows().size(); ++i) {
            if (std::string(what) == rows()[i].what) {
                return i;
            }
        }
        return std::size_t{0};
    };
    const std::size_t maps = row_of("a normal map and a lightmap");
    struct path_row {
        std::string load_as;
        std::string normals, lightmap;
    };
    // The expected paths are put together as plain strings, because the exact spelling is
    // compared. In the second row the double slashes collapse but the "." stays, so the cleaning
    // does not resolve dot segments.
    const std::string dir = folder().string();
    const path_row paths[] = {
        {materials_file(), dir + "/textures/wolf_n.png", dir + "/light/map.png"},
        {dir + "//.//materials.assbin", dir + "/./textures/wolf_n.png", dir + "/./light/map.png"},
        // A bare file name: the textures are relative to the working directory.
        {"materials.assbin", "textures/wolf_n.png", "light/map.png"},
    };
    const auto previous = std::filesystem::current_path();
    // Needed for the bare file name, which can only be opened from inside the folder.
    std::filesystem::current_path(folder());
    for (const auto& p : paths) {
        SCOPED_TRACE(p.load_as);
        auto model = lmr::model_t::load_from_file(p.load_as);
        const auto config = model->material_config_for_mesh(maps);
        EXPECT_EQ(config.mNormalsTex, p.normals);
        EXPECT_EQ(config.mLightmapTex, p.lightmap);
    }
    // The working directory belongs to the whole process, so it is put back for the tests that
    // follow. A failed EXPECT does not leave the loop and still gets here.
    std::filesystem::current_path(previous);
}

// Goes through a format that keeps its materials in a separate text file, so name, colour and path
// must survive being written and parsed again.
TEST(material_config, names_and_textures_of_an_obj_material_file) {
    auto* material = new aiMaterial();
    const aiString name("brick");
    material->AddProperty(&name, "?mat.name", 0, 0);
    const aiColor3D diffuse(0.75f, 0.5f, 0.25f);
    material->AddProperty(&diffuse, 1, "$clr.diffuse", 0, 0);
    add_texture(*material, aiTextureType_DIFFUSE, "tex/brick.png");
    auto scene = make_scene({make_mesh({.positions = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, .faces = {{0, 1, 2}}})},
                            {material}, make_node("root", aiMatrix4x4(), {0}));
    // Written to a subfolder, so the texture has to resolve against the folder of this model and
    // not against the scratch folder itself.
    const auto file = write_scene(*scene, "obj", folder() / "obj" / "brick.obj");
    auto model = lmr::model_t::load_from_file(file);
    const auto config = model->material_config_for_mesh(0);
    EXPECT_EQ(config.mName, "brick");
    // The colour was stored with three floats, and the fourth is again 0 and not the default 1.
    EXPECT_EQ(config.mDiffuseColor, glm::vec4(0.75f, 0.5f, 0.25f, 0.0f));
    EXPECT_EQ(config.mDiffuseTex, (folder() / "obj" / "tex" / "brick.png").string());
}

TEST(material_config, combine_paths_joins_and_cleans) {
    struct path_row {
        const char* first;
        const char* second;
        const char* combined;
    };
    // Between them the rows cover a first part with and without a trailing slash, a second part
    // with a leading slash, backslashes on either side, a doubled slash, and spaces at the outer
    // ends. For instance "models\wolf" and "a//b.png " give "models/wolf/a/b.png".
    const path_row rows[] = {
        {"models/wolf/", "textures\\wolf.png", "models/wolf/textures/wolf.png"},
        {"models/wolf/", "/wolf.png", "models/wolf/wolf.png"},
        {"models\\wolf", "a//b.png ", "models/wolf/a/b.png"},
        {" models", "wolf.png", "models/wolf.png"},
    };
    for (const auto& r : rows) {
        EXPECT_EQ(lmr::combine_paths(r.first, r.second), r.combined) << r.first << " + " << r.second;
    }
}

} // namespace

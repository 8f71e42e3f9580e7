// What the model importer reports while it reads a file reaches the log as
// warning lines that name the file: a model whose material library is missing
// loads untextured, and the log says why.
#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "lmr/model.hpp"
#include "scratch_folder.hpp"

namespace {

using kav_test::scratch_folder;

std::size_t occurrences(const std::string& text, const std::string& part) {
    std::size_t n = 0;
    for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) {
        ++n;
    }
    return n;
}

TEST(model_importer_messages, a_missing_material_library_is_logged_once_as_a_warning_naming_the_model) {
    scratch_folder folder("kav_importer_messages");
    const std::string path = folder.file("triangle.obj");
    // Normals and texture coordinates, so that the tangents can be computed.
    std::ofstream(path) << "mtllib triangle.mtl\nv 0 0 0\nv 1 0 0\nv 0 1 0\nvt 0 0\nvt 1 0\nvt 0 1\nvn 0 0 1\n"
                           "usemtl red\nf 1/1/1 2/2/1 3/3/1\n";

    testing::internal::CaptureStdout();
    const auto model = lmr::model_t::load_from_file(path);
    const std::string out = testing::internal::GetCapturedStdout();

    EXPECT_EQ(model->num_meshes(), 1u);
    EXPECT_EQ(occurrences(out, "WARN: The model importer reports for '" + path +
                                   "': OBJ: Unable to locate material file triangle.mtl"),
              1u)
        << out;

    // A file the importer reads without complaint adds nothing to the log.
    std::ofstream(folder.file("triangle.mtl")) << "newmtl red\nKd 1 0 0\n";
    testing::internal::CaptureStdout();
    (void)lmr::model_t::load_from_file(path);
    const std::string quiet = testing::internal::GetCapturedStdout();
    EXPECT_EQ(occurrences(quiet, "The model importer reports"), 0u) << quiet;

    // Nor does a note on which the importer carries on with nothing lost: texture
    // coordinates written with a third, zero component are read as 2D.
    std::ofstream(path) << "mtllib triangle.mtl\nv 0 0 0\nv 1 0 0\nv 0 1 0\nvt 0 0 0\nvt 1 0 0\nvt 0 1 0\n"
                           "vn 0 0 1\nusemtl red\nf 1/1/1 2/2/1 3/3/1\n";
    testing::internal::CaptureStdout();
    (void)lmr::model_t::load_from_file(path);
    const std::string noted = testing::internal::GetCapturedStdout();
    EXPECT_EQ(occurrences(noted, "The model importer reports"), 0u) << noted;
}

} // namespace

// Linked into every test of the sanitized build, and into the program there. The Vulkan loader unloads the
// validation layer and the driver when the last instance is destroyed, before
// the leak check at exit runs; the leak checker can then no longer name their
// frames, and its suppressions by library cannot match. Loading them once more
// here, never to be unloaded, keeps their names.
#include <dlfcn.h>

#include <initializer_list>

namespace {

struct keep_loaded {
    keep_loaded() {
        for (const char* library : {"libVkLayer_khronos_validation.so", "libvulkan_lvp.so"}) {
            // A missing library is not an error: a test without it never loads it.
            dlopen(library, RTLD_NOW | RTLD_NODELETE);
        }
    }
};

const keep_loaded kept;

} // namespace

/*
 * Turns a type's runtime info into a readable name through the C++ ABI demangler, falling back to
 * the raw name when demangling fails.
 */
#include <cstdlib>
#include <cxxabi.h>
#include <memory>

#include "tsk/owning_resource.hpp"

namespace tsk {

std::string type_name(const std::type_info& info) {
    int status = 0;
    std::unique_ptr<char, void (*)(void*)> demangled(abi::__cxa_demangle(info.name(), nullptr, nullptr, &status),
                                                     std::free);
    return status == 0 && demangled ? std::string(demangled.get()) : std::string(info.name());
}

} // namespace tsk

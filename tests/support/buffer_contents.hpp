// What a host-visible buffer of the layer holds, read through a mapping as
// elements of one type (as many whole elements as fit in the buffer).
#pragma once

#include <cstddef>
#include <cstring>
#include <vector>

#include "tsk/buffer.hpp"

namespace kav_test {

template <typename T> std::vector<T> contents(tsk::buffer_t& buffer) {
    std::vector<T> elements(static_cast<std::size_t>(buffer.size()) / sizeof(T));
    tsk::scoped_mapping mapping(buffer.memory(), tsk::mapping_access::read);
    std::memcpy(static_cast<void*>(elements.data()), mapping.get(), elements.size() * sizeof(T));
    return elements;
}

} // namespace kav_test

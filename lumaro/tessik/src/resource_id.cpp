#include "tsk/resource_id.hpp"

#include <atomic>

namespace tsk {

std::uint64_t resource_id::next() noexcept {
    // 64 bits do not wrap in the life of a process.
    static std::atomic<std::uint64_t> counter{1};
    return counter.fetch_add(1, std::memory_order_relaxed);
}

} // namespace tsk

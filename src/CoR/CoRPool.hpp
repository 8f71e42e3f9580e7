#pragma once

// Internal to the center-of-rotation computation: one process-wide set of
// worker threads, sized to the machine, that every computation shares, so a
// computation starts no threads of its own.

#include <cstddef>
#include <functional>
#include <limits>

namespace kav::cor {

/// The number of threads that work on a batch of parts: the pool's workers
/// and the calling thread.
std::size_t poolThreadCount();

/// Runs part(0) .. part(count - 1) on the pool's workers and the calling
/// thread, each part once, and returns when all have finished. When parts
/// throw, the exception of the lowest-numbered one is rethrown. The calling
/// thread works on its own batch, so a batch always finishes, even when every
/// worker is busy with other batches. At most `maxThreads` threads, the
/// calling one included, work on the batch. A batch of one part, or for one
/// thread, runs on the calling thread alone and does not start the pool.
void runParts(std::size_t count, const std::function<void(std::size_t)>& part,
              std::size_t maxThreads = std::numeric_limits<std::size_t>::max());

} // namespace kav::cor

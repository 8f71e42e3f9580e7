#include "CoR/CoRPool.hpp"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <exception>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

namespace kav::cor {

namespace {

// A computation runs a few batches in a row with short serial steps between
// them, and its callers wait for batches that end a few microseconds after
// the last part is taken. Waking a sleeping thread costs tens of microseconds
// (a system call for the waker, the scheduler for the sleeper), which is as
// long as a short batch: so a worker looks for the next batch, and a caller
// for its batch's end, for a short while before it sleeps.
constexpr auto workerSpin = std::chrono::microseconds(200);
constexpr auto callerSpin = std::chrono::microseconds(100);

void pause() {
#if defined(__x86_64__) || defined(__i386__)
    _mm_pause();
#endif
}

// Polls `ready` until it is true or `limit` has passed; whether it became true.
// After a first burst the poll yields between looks: on a busy machine the
// processor goes to a thread that has work, which may be one of this batch's.
template <typename Ready> bool spinUntil(Ready&& ready, std::chrono::microseconds limit) {
    for (int k = 0; k < 64; ++k) {
        if (ready()) {
            return true;
        }
        pause();
    }
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!ready()) {
        if (std::chrono::steady_clock::now() >= end) {
            return false;
        }
        std::this_thread::yield();
    }
    return true;
}

// The parts of one runParts call; whoever takes a part number runs it.
struct Batch {
    Batch(std::size_t partCount, const std::function<void(std::size_t)>& work, std::size_t threads)
        : count(partCount), part(work), errors(partCount), maxThreads(threads) {}

    // Whether one more thread may work on this batch; the caller always does.
    bool join() { return joined.fetch_add(1, std::memory_order_relaxed) < maxThreads; }

    // Runs the next part not yet taken; false when every part is taken.
    bool runNext() {
        const std::size_t i = next.fetch_add(1, std::memory_order_relaxed);
        if (i >= count) {
            return false;
        }
        try {
            part(i);
        } catch (...) {
            errors[i] = std::current_exception();
        }
        if (finished.fetch_add(1, std::memory_order_acq_rel) + 1 == count) {
            const std::lock_guard lock(mutex);
            done.notify_all();
        }
        return true;
    }

    bool allTaken() const { return next.load(std::memory_order_relaxed) >= count; }

    bool isFinished() const { return finished.load(std::memory_order_acquire) == count; }

    void waitUntilFinished() {
        if (spinUntil([this] { return isFinished(); }, callerSpin)) {
            return;
        }
        std::unique_lock lock(mutex);
        done.wait(lock, [this] { return isFinished(); });
    }

    const std::size_t count;
    const std::function<void(std::size_t)>& part;
    std::vector<std::exception_ptr> errors; // one slot per part: parts never share one
    std::atomic<std::size_t> next{0};
    std::atomic<std::size_t> finished{0};
    const std::size_t maxThreads;
    std::atomic<std::size_t> joined{1};
    std::mutex mutex;
    std::condition_variable done;
};

class Pool {
public:
    Pool() {
        // The calling thread of a batch works too: one worker fewer than cores.
        const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
        mWorkers.reserve(cores - 1);
        for (unsigned k = 1; k < cores; ++k) {
            mWorkers.emplace_back([this] { work(); });
        }
    }
    Pool(const Pool&) = delete;
    Pool& operator=(const Pool&) = delete;
    ~Pool() {
        {
            const std::lock_guard lock(mMutex);
            mStopping = true;
        }
        mWake.notify_all();
        for (auto& worker : mWorkers) {
            worker.join();
        }
    }

    std::size_t threadCount() const { return mWorkers.size() + 1; }

    void run(const std::shared_ptr<Batch>& batch) {
        if (batch->count > 1 && batch->maxThreads > 1 && !mWorkers.empty()) {
            bool sleepers = false;
            {
                const std::lock_guard lock(mMutex);
                mBatches.push_back(batch);
                mPosted.fetch_add(1, std::memory_order_release);
                sleepers = mSleepers > 0;
            }
            // Workers still looking for work see the batch without a wake-up.
            if (sleepers) {
                mWake.notify_all();
            }
        }
        while (batch->runNext()) {
        }
        batch->waitUntilFinished();
    }

private:
    void work() {
        std::unique_lock lock(mMutex);
        for (;;) {
            if (mBatches.empty() && !mStopping) {
                const std::uint64_t posted = mPosted.load(std::memory_order_relaxed);
                lock.unlock();
                spinUntil([&] { return mPosted.load(std::memory_order_acquire) != posted; }, workerSpin);
                lock.lock();
                ++mSleepers;
                mWake.wait(lock, [this] { return mStopping || !mBatches.empty(); });
                --mSleepers;
            }
            if (mBatches.empty()) {
                return; // stopping, and nothing is left to help with
            }
            const std::shared_ptr<Batch> batch = mBatches.front();
            if (batch->allTaken() || !batch->join()) {
                mBatches.pop_front();
                continue;
            }
            lock.unlock();
            while (batch->runNext()) {
            }
            lock.lock();
            if (!mBatches.empty() && mBatches.front() == batch) {
                mBatches.pop_front();
            }
        }
    }

    std::mutex mMutex;
    std::condition_variable mWake;
    std::deque<std::shared_ptr<Batch>> mBatches;
    std::atomic<std::uint64_t> mPosted{0}; // batches ever posted
    int mSleepers = 0;                     // workers waiting on mWake
    bool mStopping = false;
    std::vector<std::thread> mWorkers;
};

Pool& pool() {
    static Pool instance;
    return instance;
}

} // namespace

std::size_t poolThreadCount() {
    return pool().threadCount();
}

void runParts(std::size_t count, const std::function<void(std::size_t)>& part, std::size_t maxThreads) {
    if (count == 0) {
        return;
    }
    if (count == 1 || maxThreads <= 1) {
        // Nothing to share: run on the calling thread, without starting the pool.
        std::exception_ptr first;
        for (std::size_t i = 0; i < count; ++i) {
            try {
                part(i);
            } catch (...) {
                if (!first) {
                    first = std::current_exception();
                }
            }
        }
        if (first) {
            std::rethrow_exception(first);
        }
        return;
    }
    const auto batch = std::make_shared<Batch>(count, part, std::max<std::size_t>(maxThreads, 1));
    pool().run(batch);
    for (const std::exception_ptr& error : batch->errors) {
        if (error) {
            std::rethrow_exception(error);
        }
    }
}

} // namespace kav::cor

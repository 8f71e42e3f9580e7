// A number that names one resource object for the life of the process. Drivers
// reuse the handle of a destroyed object for the next one at once, so a handle
// cannot tell a new buffer from the destroyed one before it; this number can.
// It moves with the resource: a moved-from object gets a fresh number.
#pragma once

#include <cstdint>
#include <utility>

namespace tsk {

class resource_id {
public:
    resource_id() noexcept : mValue(next()) {}
    resource_id(resource_id&& other) noexcept : mValue(std::exchange(other.mValue, next())) {}
    resource_id& operator=(resource_id&& other) noexcept {
        if (this != &other) {
            mValue = std::exchange(other.mValue, next());
        }
        return *this;
    }
    resource_id(const resource_id&) = delete;
    resource_id& operator=(const resource_id&) = delete;
    ~resource_id() = default;

    std::uint64_t value() const noexcept { return mValue; }

private:
    static std::uint64_t next() noexcept;

    std::uint64_t mValue;
};

} // namespace tsk

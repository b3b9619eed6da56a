/*
 * Hands out byte buffers, giving null instead of an exception on failure, under one shared size
 * limit that a test can lower.
 */
#include <algorithm>
#include <atomic>
#include <limits>
#include <new>

#include "engine/archive_ops.h"

namespace tarvelo::engine {

namespace {

std::atomic<std::size_t> gAllocationLimit{std::numeric_limits<std::size_t>::max()};

}  // namespace

std::unique_ptr<std::uint8_t[]> TryAllocate(std::size_t size) {
    if (size > gAllocationLimit.load()) return nullptr;
    // Size 0 still takes one byte; the bytes are not initialised.
    return std::unique_ptr<std::uint8_t[]>(new (std::nothrow) std::uint8_t[std::max<std::size_t>(size, 1)]);
}

void SetAllocationLimitForTesting(std::size_t maxBytes) { gAllocationLimit.store(maxBytes); }

}  // namespace tarvelo::engine

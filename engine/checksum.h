// A fast 64-bit checksum of a byte stream, to recognise a file that was not
// written whole (a torn journal). Not a defence against deliberate change.
#pragma once

#include <cstddef>
#include <cstdint>

namespace tarvelo::engine {

class Checksum {
public:
    void Add(const void* data, std::size_t size) noexcept;
    std::uint64_t Value() const noexcept;

private:
    void Stripe(const std::uint8_t* p) noexcept;

    std::uint64_t lanes_[4] = {0x60EA27EEADC0B5D6ull, 0xC2B2AE3D27D4EB4Full, 0ull, 0x61C8864E7A143579ull};
    std::uint8_t pending_[32] = {};
    std::size_t pendingSize_ = 0;
    std::uint64_t total_ = 0;
};

}  // namespace tarvelo::engine

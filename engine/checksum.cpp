/*
 * Folds a byte stream into four 64-bit lanes, 32 bytes at a time, and condenses them into one
 * number on request. Add holds back a tail shorter than a stripe, so the result depends on the
 * bytes and their order, not on how the calls divide them. Value leaves the state alone, so adding
 * can go on after it.
 */
#include "engine/checksum.h"

#include <algorithm>
#include <bit>
#include <cstring>

namespace tarvelo::engine {

namespace {

constexpr std::uint64_t kP1 = 0x9E3779B185EBCA87ull;
constexpr std::uint64_t kP2 = 0xC2B2AE3D27D4EB4Full;
constexpr std::uint64_t kP3 = 0x165667B19E3779F9ull;
constexpr std::uint64_t kP4 = 0x85EBCA77C2B2AE63ull;

// s must lie between 1 and 63; with 0 the right shift would be by 64, which is undefined.
constexpr std::uint64_t Rotl(std::uint64_t v, int s) noexcept { return (v << s) | (v >> (64 - s)); }

std::uint64_t Load64(const std::uint8_t* p) noexcept {
    std::uint64_t v;
    std::memcpy(&v, p, sizeof v);
    // Words count as little-endian on either byte order: the bytes 01 00 00 00 00 00 00 00 give 1.
    if constexpr (std::endian::native == std::endian::big) {
        v = ((v & 0x00000000FFFFFFFFull) << 32) | (v >> 32);
        v = ((v & 0x0000FFFF0000FFFFull) << 16) | ((v >> 16) & 0x0000FFFF0000FFFFull);
        v = ((v & 0x00FF00FF00FF00FFull) << 8) | ((v >> 8) & 0x00FF00FF00FF00FFull);
    }
    return v;
}

std::uint64_t Round(std::uint64_t acc, std::uint64_t input) noexcept {
    acc += input * kP2;
    acc = Rotl(acc, 31);
    return acc * kP1;
}

std::uint64_t Mix(std::uint64_t h) noexcept {
    h ^= h >> 33;
    h *= kP2;
    h ^= h >> 29;
    h *= kP3;
    h ^= h >> 32;
    return h;
}

}  // namespace

void Checksum::Stripe(const std::uint8_t* p) noexcept {
    for (int i = 0; i < 4; ++i) lanes_[i] = Round(lanes_[i], Load64(p + 8 * i));
}

void Checksum::Add(const void* data, std::size_t size) noexcept {
    const auto* p = static_cast<const std::uint8_t*>(data);
    total_ += size;
    if (pendingSize_ > 0) {
        // With 20 bytes pending, an Add of 30 takes 12 to fill the stripe and leaves 18 as the new
        // tail.
        const std::size_t take = std::min(size, sizeof pending_ - pendingSize_);
        std::memcpy(pending_ + pendingSize_, p, take);
        pendingSize_ += take;
        p += take;
        size -= take;
        if (pendingSize_ < sizeof pending_) return;
        Stripe(pending_);
        pendingSize_ = 0;
    }
    while (size >= sizeof pending_) {
        Stripe(p);
        p += sizeof pending_;
        size -= sizeof pending_;
    }
    std::memcpy(pending_, p, size);
    pendingSize_ = size;
}

std::uint64_t Checksum::Value() const noexcept {
    std::uint64_t h = Rotl(lanes_[0], 1) + Rotl(lanes_[1], 7) + Rotl(lanes_[2], 12) + Rotl(lanes_[3], 18);
    for (const std::uint64_t lane : lanes_) h = (h ^ Round(0, lane)) * kP1 + kP4;
    h += total_;
    for (std::size_t i = 0; i < pendingSize_; ++i) h = Rotl(h ^ (pending_[i] * kP3), 11) * kP1;
    return Mix(h);
}

}  // namespace tarvelo::engine

// The named temporary files that a forced end removes (see StopCleanup in
// platform/stop.h), shared by the POSIX and the Windows stop handlers:
// fixed slots, no allocation and no lock, so that a signal handler or the
// console's handler thread can read them at any moment.
#pragma once

#include <atomic>
#include <cstddef>
#include <string>

namespace tarvelo::platform::internal {

template <typename Char, std::size_t PathMax>
class StopTable {
public:
    static constexpr int kSlots = 8;

    // The slot now holding path, or -1 when the path is too long or every
    // slot is taken (the file is then not removed by a forced end).
    int Register(const std::basic_string<Char>& path) noexcept {
        if (path.size() >= PathMax) return -1;
        for (int i = 0; i < kSlots; ++i) {
            bool expected = false;
            if (used_[i].compare_exchange_strong(expected, true)) {
                path.copy(names_[i], path.size());
                names_[i][path.size()] = Char{};
                ready_[i].store(true);
                return i;
            }
        }
        return -1;
    }

    void Unregister(int slot) noexcept {
        if (slot < 0) return;
        ready_[slot].store(false);
        used_[slot].store(false);
    }

    // Calls remove with each registered name; safe inside a signal handler
    // when remove is.
    template <typename Remove>
    void RemoveAll(Remove remove) noexcept {
        for (int i = 0; i < kSlots; ++i) {
            if (ready_[i].load()) remove(names_[i]);
        }
    }

private:
    Char names_[kSlots][PathMax];
    std::atomic<bool> used_[kSlots];
    std::atomic<bool> ready_[kSlots];
};

}  // namespace tarvelo::platform::internal

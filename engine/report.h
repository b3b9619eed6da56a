// Progress reports of the operations, for a sink that may be absent.
#pragma once

#include <cstdint>

#include "engine/archive_ops.h"

namespace tarvelo::engine {

inline void Report(ProgressSink* p, void (ProgressSink::*fn)(std::int64_t), std::int64_t value) {
    if (p) (p->*fn)(value);
}

}  // namespace tarvelo::engine

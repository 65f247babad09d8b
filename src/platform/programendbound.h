#pragma once

#include <chrono>

namespace platform {

// How long the program's end waits for the work it stops, everywhere it waits:
// core::kProgramEndBound is this one.
inline constexpr std::chrono::milliseconds kProgramEndBound{10000};

} // namespace platform

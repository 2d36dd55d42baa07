#pragma once
// The engine's time unit is the millisecond: TimeUnitsPerSecond converts
// seconds (and timer ticks divided by the timer frequency) into it. Every
// module that reports or converts elapsed time uses this one constant.

namespace core {

inline constexpr float TimeUnitsPerSecond = 1000.0f;

}  // namespace core

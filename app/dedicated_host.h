#pragma once
// A headless run that plays with other processes (session.mode host or
// join) paces its frames to the session's tick rate instead of running
// them as fast as it can; a host also logs a status line every minute,
// draws nothing (`render.device record`, unless the settings name a
// device) with one job worker, sleeps out
// each frame to the nanosecond and lets its idle threads spin only briefly
// before they sleep.
#include <string>
#include <vector>

namespace engine {

inline constexpr float kSessionTickRate = 30.0f;
inline constexpr double kHostStatusSeconds = 60.0;

// Before the run: true when the run is headless and plays with others;
// it then paces itself (unless MaxFrameRate is set) and, hosting, logs
// its status.
bool StartSessionPacing(const std::vector<std::string>& entryArguments);
void StopSessionPacing();

}  // namespace engine

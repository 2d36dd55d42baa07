#include "app/dedicated_host.h"

#include <algorithm>

#include "core/globals/startup_globals.h"
#include "core/jobs/frame_tick.h"
#include "core/jobs/job_globals.h"
#include "engine/log.h"
#include "engine/string.h"
#include "engine/time.h"
#include "gameobjects/world/world_session.h"
#include "render/scenedraw/run_frames.h"

namespace engine {

namespace {

constexpr LogSite kStatus(3, "host", "{}");
constexpr LogSite kPaced(3, "host", "headless {}: {} frames a second");
constexpr int32_t kStatusKey = 0x5e55a7;

int64_t g_windowStart = 0;
WorldSessionStatus g_before;

void StatusEachFrame() {
  const int64_t now = GetTimerTicks();
  if (g_windowStart == 0) {
    g_windowStart = now;
    return;
  }
  const double seconds = static_cast<double>(now - g_windowStart) / static_cast<double>(GetTimerFrequency());
  if (seconds < kHostStatusSeconds) return;
  const WorldSessionStatus status = GetWorldSessionStatus();
  kStatus.Log({DescribeHostStatus(status, g_before, seconds)});
  ResetWorldSessionRoundTrip();
  g_before = status;
  g_windowStart = now;
}

}  // namespace

bool StartSessionPacing(const std::vector<std::string>& entryArguments) {
  EnsureStartupGlobals();
  const bool headless = std::find(entryArguments.begin(), entryArguments.end(), "--headless") != entryArguments.end();
  const WorldSessionMode mode = WorldSessionModeSetting();
  if (!headless || (mode != WorldSessionMode::Host && mode != WorldSessionMode::Join)) return false;
  // A frame rate the settings chose stands; otherwise the tick rate, and
  // the frames between sleep instead of spinning.
  if (MaxFrameRate.Value() <= 0.0f) MaxFrameRate.SetValue(kSessionTickRate);
  if (mode == WorldSessionMode::Host) {
    // A dedicated host shows nothing: its frames are recorded, not drawn,
    // and one worker does the frame's jobs (idle workers wait by spinning),
    // unless the settings chose otherwise.
    if (RenderDeviceSetting.Value().View() == RenderDeviceSetting.DefaultValue().View())
      RenderDeviceSetting.SetValue("record");
    if (JobWorkerThreads.Value() == 0) JobWorkerThreads.SetValue(1);
  }
  kPaced.Log({mode == WorldSessionMode::Host ? "host" : "client",
              std::to_string(static_cast<int>(MaxFrameRate.Value()))});
  if (mode == WorldSessionMode::Host) {
    g_windowStart = 0;
    g_before = {};
    FrameBeginCallbacks().AddWithKey(kStatusKey, &StatusEachFrame);
  }
  return true;
}

void StopSessionPacing() { FrameBeginCallbacks().Remove(kStatusKey); }

}  // namespace engine

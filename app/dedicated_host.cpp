#include "app/dedicated_host.h"

#include <algorithm>
#include <cerrno>
#include <ctime>

#include "audio/audio_settings.h"
#include "core/globals/startup_globals.h"
#include "core/jobs/frame_pacing.h"
#include "core/jobs/frame_tick.h"
#include "core/jobs/job_globals.h"
#include "core/startup/dedicated_host_run.h"
#include "engine/jobs/core_job.h"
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
// Idle workers and waiting threads of a host spin this long at most before
// they sleep: its frames leave the processor idle most of the time.
constexpr int64_t kHostSpinNanos = 20'000;

int64_t g_windowStart = 0;
WorldSessionStatus g_before;

// Sleeps out the rest of the frame before the frame's pacing, to the
// nanosecond: the pacing then finds its time passed and spins for none of
// it (it sleeps whole milliseconds and spins the rest).
void SleepOutFrame() {
  const float rate = MaxFrameRate.Value();
  if (LastFrameTicks == 0 || !(rate > 0.0f)) return;
  const int64_t frequency = GetTimerFrequency();
  const int64_t due = LastFrameTicks + static_cast<int64_t>(static_cast<double>(frequency) / rate + 0.5);
  const int64_t left = due - GetTimerTicks();
  if (left <= 0) return;
  const int64_t nanos = static_cast<int64_t>(static_cast<double>(left) * 1e9 / static_cast<double>(frequency));
  timespec wait{static_cast<time_t>(nanos / 1'000'000'000), static_cast<long>(nanos % 1'000'000'000)};
  while (nanosleep(&wait, &wait) != 0 && errno == EINTR) {
  }
}

void HostEachFrame() {
  SleepOutFrame();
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
    // A device the settings name (even the default's own `vulkan`) is the
    // one asked for, and draws.
    if (!RenderDeviceSetting.WasWritten()) RenderDeviceSetting.SetValue("record");
    if (JobWorkerThreads.Value() == 0) JobWorkerThreads.SetValue(1);
    // Nobody listens to it either: a loopback output would mix every frame
    // for no one (and write the mix file), so the events are recorded only.
    // A real device, when chosen, stays.
    StringVariable& device = GetAudioSettings().device;
    if (device.Value().View() == "loopback") device.SetValue("");
    SetDedicatedHostRun(true);
  }
  kPaced.Log({mode == WorldSessionMode::Host ? "host" : "client",
              std::to_string(static_cast<int>(MaxFrameRate.Value()))});
  if (mode == WorldSessionMode::Host) {
    g_windowStart = 0;
    g_before = {};
    ThreadPool::SetSpinBound(kHostSpinNanos);
    FrameBeginCallbacks().AddWithKey(kStatusKey, &HostEachFrame);
  }
  return true;
}

void StopSessionPacing() {
  SetDedicatedHostRun(false);
  FrameBeginCallbacks().Remove(kStatusKey);
  ThreadPool::SetSpinBound(0);
}

}  // namespace engine

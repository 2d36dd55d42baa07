#pragma once
// Console debug graphs: live values plotted as time-series curves into the
// process's console window. A panel of up to five named, coloured series
// with a label row each, and free-standing traces drawn into any
// rectangle. A picture is composed in an off-screen bitmap (Clear, then
// DrawPanel) and copied to the console window in one step (Present).
//
// Samples carry their own times (the graphs keep no clock) and go into
// fixed rings of 2048: no allocation and no lock per sample. A window or
// ceiling that is not finite and positive is refused (the old one stays),
// and plot coordinates are clamped before they become integers, so no
// value can convert out of range. Series indices outside 0..4 are ignored.
//
// One thread (the one that draws) at a time.
#include <cstdint>

#include "engine/string.h"
#include "platform/os/gdi.h"

namespace engine {

inline constexpr int32_t GraphRingSize = 2048;
inline constexpr int32_t GraphSeriesCount = 5;
inline constexpr int32_t GraphMinWindowSize = 100;

struct GraphSample {
  float time = 0.0f;
  float value = 0.0f;
};

class GraphTrace {
 public:
  void SetRange(float window, float ceiling);
  // The count after the sample went in.
  int32_t AddSample(float time, float value);
  void Draw(platform::GdiHandle dc, const platform::WindowRect& rect, platform::GdiColour colour) const;

  GraphSample samples[GraphRingSize];
  int32_t head = 0;
  int32_t count = 0;
  float window = 1.0f;
  float ceiling = 1.0f;
};

struct GraphSeries {
  bool visible = false;
  float lastValue = 0.0f;
  float shownMaximum = 1.0f;
  EngineString name;
  GraphTrace trace;
  platform::GdiColour colour = 0;  // 0x00BBGGRR
};

class GraphPanel {
 public:
  void SetVisible(int32_t index, bool visible);
  // `colour` as 0xRRGGBB.
  void SetupSeries(int32_t index, const EngineString& name, float window, float ceiling, uint32_t colour);
  void AddSample(int32_t index, float time, float value);
  void Draw(platform::GdiHandle dc, int32_t width, int32_t height) const;

  GraphSeries series[GraphSeriesCount];
};

class ConsoleGraphWindow {
 public:
  // The console window's context and an off-screen bitmap of its client
  // size; a console under 100 x 100 pixels is warned about and not used.
  // 0 without a console window.
  int32_t Init();
  void Shutdown();
  void Clear();
  void DrawPanel();
  void Present();
  bool Ready() const { return ready; }

  platform::Window* window = nullptr;
  platform::GdiHandle windowDc = 0;
  platform::GdiHandle memoryDc = 0;
  platform::GdiHandle bitmap = 0;
  int32_t width = 0;
  int32_t height = 0;
  platform::GdiHandle previousBitmap = 0;
  bool ready = false;
};

// The console text cleared and its cursor hidden.
void ClearConsoleText();

GraphPanel& GetGraphPanel();
ConsoleGraphWindow& GetConsoleGraphWindow();
// The module's start-up (never fails) and shutdown.
bool InitConsoleGraphs();
void ShutdownConsoleGraphs();

}  // namespace engine

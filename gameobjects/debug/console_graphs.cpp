/*
 * Plots sampled values as scrolling curves over the console window. Samples enter a trace's ring
 * through AddSample, and DrawWalk later turns them into line segments, newest first, for both a
 * lone trace and the panel. One shared panel holds the series, and one shared window owns the GDI
 * objects. Init must have succeeded before a frame is drawn; a frame is then Clear, DrawPanel,
 * Present, and Shutdown gives the objects back.
 */
#include "gameobjects/debug/console_graphs.h"

#include <cmath>
#include <cstdio>

#include "engine/log.h"
#include "platform/os/console.h"
#include "platform/os/window.h"

namespace engine {

namespace {

using platform::GdiHandle;
using platform::WindowRect;

// Masking wraps an index both ways because the ring size is a power of two: 2047 + 1 becomes 0,
// and 0 - 1 becomes 2047.
constexpr int32_t RingMask = GraphRingSize - 1;
constexpr float CoordinateLimit = 1.0e6f;
constexpr platform::GdiColour LabelTextColour = 0xC8C8C8u;
constexpr int32_t LabelRowHeight = 15;
constexpr int32_t LabelHeight = 14;
constexpr int32_t SwatchLeft = 300;
constexpr int32_t SwatchRight = 320;
constexpr int32_t PlotMargin = 10;
constexpr int32_t PlotSpan = 15;

constexpr LogSite kSmallConsoleSite(4, "graphs", "the console window is too small for graphs");

bool Usable(float x) { return std::isfinite(x) && x > 0.0f; }

// A plot coordinate: base - trunc(offset), the offset clamped while still
// a float (NaN counts as 0).
int32_t ToPixel(float base, float offset) {
  // Needed before the clamp: fmin and fmax pass over a NaN operand, so a NaN would come out as the
  // limit and draw a line far off the plot.
  if (!(offset == offset)) offset = 0.0f;
  offset = std::fmax(-CoordinateLimit, std::fmin(CoordinateLimit, offset));
  return static_cast<int32_t>(base) - static_cast<int32_t>(offset);
}

// Offsets are subtracted from right and bottom, so older samples go left and larger values go up.
struct PlotArea {
  float right;   // x of the newest sample
  float spanX;   // pixels for one window
  float bottom;  // y of value 0
  float spanY;   // pixels for one ceiling
};

// The walk from the newest sample back: a line to each older one, stopping
// at the ring's start, after count - 1 segments, or after the first sample
// at or beyond the window.
void DrawWalk(const GraphTrace& trace, GdiHandle dc, const PlotArea& area) {
  if (trace.count <= 0) return;
  // head is the slot written next, so the newest sample sits one behind it.
  int32_t index = (trace.head - 1) & RingMask;
  const float newest = trace.samples[index].time;
  // The age is capped at the window, so an older sample lands on the left edge. With a window of
  // 10, spanX 485 and right 490, an age of 5 gives 490 - 242 = 248.
  auto x = [&](const GraphSample& s) {
    return ToPixel(area.right, std::fmin(newest - s.time, trace.window) / trace.window * area.spanX);
  };
  auto y = [&](const GraphSample& s) { return ToPixel(area.bottom, s.value / trace.ceiling * area.spanY); };
  platform::GdiMoveTo(dc, x(trace.samples[index]), y(trace.samples[index]));
  for (int32_t drawn = 0; drawn < trace.count - 1;) {
    const int32_t next = (index - 1) & RingMask;
    if (next == trace.head && trace.count < GraphRingSize) break;
    index = next;
    const GraphSample& sample = trace.samples[index];
    platform::GdiLineTo(dc, x(sample), y(sample));
    ++drawn;
    // Tested after the line is drawn, so the curve reaches the left edge instead of ending at the
    // last sample inside the window.
    if (sample.time <= newest - trace.window) break;
  }
}

GraphPanel g_panel;
ConsoleGraphWindow g_window;

}  // namespace

// Both values are divisors in DrawWalk, hence the check. Each is judged alone: a bad window does
// not stop a good ceiling.
void GraphTrace::SetRange(float newWindow, float newCeiling) {
  if (Usable(newWindow)) window = newWindow;
  if (Usable(newCeiling)) ceiling = newCeiling;
}

// Once the ring is full, the oldest sample is overwritten and count stays at 2048.
int32_t GraphTrace::AddSample(float time, float value) {
  samples[head] = {time, value};
  head = (head + 1) & RingMask;
  if (count < GraphRingSize) ++count;
  return count;
}

void GraphTrace::Draw(GdiHandle dc, const WindowRect& rect, platform::GdiColour colour) const {
  const GdiHandle pen = platform::GdiCreatePen(platform::GdiSolidPen, 1, colour);
  const GdiHandle before = platform::GdiSelectObject(dc, pen);
  DrawWalk(*this, dc,
           {static_cast<float>(rect.right), static_cast<float>(rect.right - rect.left), static_cast<float>(rect.bottom),
            static_cast<float>(rect.bottom - rect.top)});
  // A GDI object must not be deleted while it is selected into a context, so the former pen goes
  // back first.
  platform::GdiSelectObject(dc, before);
  platform::GdiDeleteObject(pen);
}

void GraphPanel::SetVisible(int32_t index, bool visible) {
  if (index < 0 || index >= GraphSeriesCount) return;
  series[index].visible = visible;
}

void GraphPanel::SetupSeries(int32_t index, const EngineString& name, float window, float ceiling, uint32_t colour) {
  if (index < 0 || index >= GraphSeriesCount) return;
  GraphSeries& s = series[index];
  s.trace.SetRange(window, ceiling);
  // Read back from the trace, so the label shows the ceiling in use even when the new one was
  // refused.
  s.shownMaximum = s.trace.ceiling;
  s.name = name;
  // Swaps red and blue for GDI: 0xFF8000 becomes 0x0080FF.
  s.colour = ((colour >> 16) & 0xFFu) | (colour & 0xFF00u) | ((colour & 0xFFu) << 16);
}

void GraphPanel::AddSample(int32_t index, float time, float value) {
  if (index < 0 || index >= GraphSeriesCount) return;
  GraphSeries& s = series[index];
  // A new sample shows the series again, even after SetVisible hid it.
  s.visible = true;
  s.trace.AddSample(time, value);
  s.lastValue = value;
}

void GraphPanel::Draw(GdiHandle dc, int32_t width, int32_t height) const {
  const GdiHandle brushBefore = platform::GdiSelectObject(dc, platform::GdiGetStockObject(platform::GdiBlackBrush));
  const GdiHandle penBefore = platform::GdiSelectObject(dc, platform::GdiGetStockObject(platform::GdiWhitePen));
  platform::GdiSetTextColor(dc, LabelTextColour);
  platform::GdiSetBkColor(dc, 0);
  char label[96];
  for (int32_t i = 0; i < GraphSeriesCount; ++i) {
    const GraphSeries& s = series[i];
    if (!s.visible) continue;
    // Rows go by series index, so a hidden series leaves a gap and the others keep their place.
    // Series 3 takes y 45 to 59.
    const int32_t top = LabelRowHeight * i;
    const GdiHandle swatch = platform::GdiCreateSolidBrush(s.colour);
    platform::GdiFillRect(dc, {SwatchLeft, top, SwatchRight, top + LabelHeight}, swatch);
    platform::GdiDeleteObject(swatch);
    platform::GdiDrawText(dc, std::string(s.name.View()), {0, top, SwatchLeft, top + LabelHeight},
                          platform::GdiTextRight | platform::GdiTextNoClip);
    std::snprintf(label, sizeof label, " %.3f (%.1f .. %.1f)", static_cast<double>(s.lastValue), 0.0,
                  static_cast<double>(s.shownMaximum));
    platform::GdiDrawText(dc, label, {SwatchRight, top, width, top + LabelHeight}, platform::GdiTextNoClip);
  }
  // Leaves a border of 5 pixels at the left and top and 10 at the right and bottom: a width of 500
  // gives right 490 and a left edge at 5.
  const PlotArea area{static_cast<float>(width - PlotMargin), static_cast<float>(width - PlotSpan),
                      static_cast<float>(height - PlotMargin), static_cast<float>(height - PlotSpan)};
  // A second pass, so the curves lie over all the labels.
  for (const GraphSeries& s : series) {
    if (!s.visible) continue;
    const GdiHandle pen = platform::GdiCreatePen(platform::GdiSolidPen, 1, s.colour);
    const GdiHandle before = platform::GdiSelectObject(dc, pen);
    DrawWalk(s.trace, dc, area);
    platform::GdiSelectObject(dc, before);
    platform::GdiDeleteObject(pen);
  }
  platform::GdiSelectObject(dc, brushBefore);
  platform::GdiSelectObject(dc, penBefore);
}

void ClearConsoleText() {
  void* output = platform::GetStandardHandle(platform::StandardOutputHandleNumber);
  platform::ConsoleCoord size;
  if (!platform::GetConsoleScreenBufferSize(output, &size)) return;
  // Fills every cell of the screen buffer, including those scrolled out of view, starting from the
  // top left.
  platform::FillConsoleOutputCharacter(output, ' ', static_cast<uint32_t>(size.x) * static_cast<uint32_t>(size.y), {});
  platform::SetConsoleCursorPosition(output, {});
  platform::SetConsoleCursorInfo(output, 1, false);
}

int32_t ConsoleGraphWindow::Init() {
  // A second start-up lets go of what the first one took.
  Shutdown();
  window = platform::GetConsoleWindow();
  if (window == nullptr) return 0;
  windowDc = platform::GdiGetDc(window);
  WindowRect client;
  // From here a failure leaves windowDc held with ready still false; Shutdown releases it in its
  // second branch.
  if (!platform::GdiGetClientRect(window, &client)) return 0;
  width = client.right - client.left;
  height = client.bottom - client.top;
  if (width < GraphMinWindowSize || height < GraphMinWindowSize) {
    kSmallConsoleSite.Log();
    return 0;
  }
  memoryDc = platform::GdiCreateCompatibleDc(windowDc);
  // Made from the window's context, since a fresh memory context holds a monochrome bitmap and
  // would give a monochrome copy.
  bitmap = platform::GdiCreateCompatibleBitmap(windowDc, width, height);
  previousBitmap = platform::GdiSelectObject(memoryDc, bitmap);
  ClearConsoleText();
  // Set last, because it tells Shutdown that the memory context and bitmap exist.
  ready = true;
  return 1;
}

// May be called repeatedly or after a failed Init. The former bitmap is selected back first, so
// that ours is free to be deleted.
void ConsoleGraphWindow::Shutdown() {
  if (ready) {
    platform::GdiSelectObject(memoryDc, previousBitmap);
    platform::GdiDeleteDc(memoryDc);
    platform::GdiDeleteObject(bitmap);
    memoryDc = bitmap = 0;
    platform::GdiReleaseDc(window, windowDc);
    windowDc = 0;
    ready = false;
  } else if (windowDc != 0) {
    platform::GdiReleaseDc(window, windowDc);
    windowDc = 0;
  }
  window = nullptr;
}

void ConsoleGraphWindow::Clear() {
  platform::GdiFillRect(memoryDc, {0, 0, width, height}, platform::GdiGetStockObject(platform::GdiBlackBrush));
}

void ConsoleGraphWindow::DrawPanel() { g_panel.Draw(memoryDc, width, height); }

// Copies pixel for pixel at the client size measured in Init.
void ConsoleGraphWindow::Present() {
  platform::GdiBitBlt(windowDc, 0, 0, width, height, memoryDc, 0, 0, platform::GdiSourceCopy);
}

GraphPanel& GetGraphPanel() { return g_panel; }
ConsoleGraphWindow& GetConsoleGraphWindow() { return g_window; }

bool InitConsoleGraphs() {
  // The result is dropped, so a start without a usable console shows only in Ready().
  g_window.Init();
  return true;
}

void ShutdownConsoleGraphs() { g_window.Shutdown(); }

}  // namespace engine

/*
 * Checks the debug graphs from the sample ring up to the pixels on the console. The first two
 * tests work on GraphTrace and GraphPanel objects of their own, while the fixture tests go through
 * the shared window and panel. There the order is fixed: a console window is set, Init makes the
 * window ready, Clear and DrawPanel draw off screen, and Present shows the result. Window, panel
 * and console outlive a single test, so the fixture puts them back after each one.
 */
#include "gameobjects/debug/console_graphs.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>

#include "engine/log_capture.h"
#include "platform/os/console.h"
#include "platform/os/window.h"

namespace engine {
namespace {

using namespace platform;

TEST(GraphTraceTest, RingsKeepTheNewest2048) {
  auto trace = std::make_unique<GraphTrace>();
  for (int32_t i = 0; i < GraphRingSize; ++i) trace->AddSample(static_cast<float>(i), 1.0f);
  // The loop has filled the ring, so this sample overwrites slot 0, which held time 0. The result
  // stays at GraphRingSize, head moves to 1, and slot 1 with time 1 is now the oldest.
  EXPECT_EQ(trace->AddSample(5000.0f, 2.0f), GraphRingSize);
  EXPECT_EQ(trace->head, 1);
  EXPECT_EQ(trace->samples[0].time, 5000.0f);
  EXPECT_EQ(trace->samples[1].time, 1.0f);
  // Ranges that are not finite and positive keep the old ones.
  trace->SetRange(4.0f, 8.0f);
  for (float bad : {0.0f, -1.0f, std::numeric_limits<float>::infinity(), std::nanf("")}) trace->SetRange(bad, bad);
  EXPECT_EQ(trace->window, 4.0f);
  EXPECT_EQ(trace->ceiling, 8.0f);
}

TEST(GraphPanelTest, SeriesTakeColoursAndIgnoreBadIndices) {
  auto panel = std::make_unique<GraphPanel>();
  panel->SetupSeries(0, EngineString("fps"), 2.0f, 60.0f, 0x0000FFu);
  // The lowest and the third byte of the colour change places on the way in, so 0x0000FF is stored
  // as 0xFF0000. A pure green reads the same both ways.
  EXPECT_EQ(panel->series[0].colour, 0x00FF0000u);
  EXPECT_EQ(panel->series[0].shownMaximum, 60.0f);
  // The copy is taken before the bad calls, so a write through index 5 or -1 that reached a real
  // series would show up as a difference.
  const auto before = std::make_unique<GraphPanel>(*panel);
  for (int32_t index : {5, -1}) {
    panel->SetupSeries(index, EngineString("x"), 1.0f, 1.0f, 0xFFFFFFu);
    panel->AddSample(index, 1.0f, 1.0f);
    panel->SetVisible(index, true);
  }
  for (int32_t i = 0; i < GraphSeriesCount; ++i) {
    EXPECT_EQ(panel->series[i].visible, before->series[i].visible);
    EXPECT_EQ(panel->series[i].trace.count, before->series[i].trace.count);
  }
}

class ConsoleGraphsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    SetParentConsoleAvailable(true);
    ASSERT_TRUE(AttachConsole(AttachParentProcess));
    ResetConsoleBuffer({20, 4});
  }
  void TearDown() override {
    // The graph window is shut down while its console still exists. The shared panel is reset as
    // well, or its series would carry over into the next test.
    GetConsoleGraphWindow().Shutdown();
    SetConsoleWindow(nullptr);
    FreeConsole();
    SetParentConsoleAvailable(false);
    GetGraphPanel() = GraphPanel();
  }
  uint32_t PixelAt(const std::vector<uint32_t>& pixels, int32_t width, int32_t x, int32_t y) {
    return pixels[static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x)];
  }
};

TEST_F(ConsoleGraphsTest, APanelIsComposedOffScreenAndShownOnTheConsole) {
  Window console("console", 400, 200);
  SetConsoleWindow(&console);
  // Counted before Init, so the last check shows that Shutdown gives back as many GDI handles as
  // setting up and drawing took.
  const int32_t handles = GdiLiveHandleCount();
  ConsoleGraphWindow& window = GetConsoleGraphWindow();
  ASSERT_EQ(window.Init(), 1);
  EXPECT_TRUE(window.Ready());
  EXPECT_EQ(ConsoleCells(), std::string(80, ' '));
  EXPECT_FALSE(ConsoleCursorVisible());

  GraphPanel& panel = GetGraphPanel();
  panel.SetupSeries(1, EngineString("speed"), 10.0f, 100.0f, 0x00FF00u);
  // The samples span the full 10 unit window at one value, which makes a flat line that must cross
  // x = 200.
  for (int32_t t = 0; t <= 10; ++t) panel.AddSample(1, static_cast<float>(t), 50.0f);
  window.Clear();
  window.DrawPanel();
  window.Present();
  const std::vector<uint32_t> shown = GdiWindowPixels(&console);
  ASSERT_EQ(shown.size(), 400u * 200u);
  // The swatch of row 1 and the flat curve at half the ceiling, in green.
  EXPECT_EQ(PixelAt(shown, 400, 310, 20), 0x0000FF00u);
  // The product is 92.5, cut to 92 by the cast, so the curve lies at 200 - 10 - 92 = 98. Three
  // rows further down the background must still be black.
  const int32_t curveY = 200 - 10 - static_cast<int32_t>(50.0f / 100.0f * 185.0f);
  EXPECT_EQ(PixelAt(shown, 400, 200, curveY), 0x0000FF00u);
  EXPECT_EQ(PixelAt(shown, 400, 200, curveY + 3), 0u);
  const std::vector<GdiTextRecord> texts = GdiDrawnTexts(window.memoryDc);
  ASSERT_EQ(texts.size(), 2u);
  EXPECT_EQ(texts[0].text, "speed");
  EXPECT_EQ(texts[0].format, GdiTextRight | GdiTextNoClip);
  EXPECT_EQ(texts[0].colour, 0xC8C8C8u);
  EXPECT_EQ(texts[0].rect.top, 15);

  window.Shutdown();
  EXPECT_EQ(GdiLiveHandleCount(), handles);
}

TEST_F(ConsoleGraphsTest, ExtremeValuesAndZeroWindowsStayInRange) {
  Window console("console", 120, 120);
  SetConsoleWindow(&console);
  ConsoleGraphWindow& window = GetConsoleGraphWindow();
  ASSERT_EQ(window.Init(), 1);
  GraphPanel& panel = GetGraphPanel();
  panel.SetupSeries(0, EngineString("wild"), 0.0f, 0.0f, 0xFF0000u);  // refused: the defaults stay
  // NaN and 1e30 have no valid int value, so they cannot be turned into pixel positions unchecked.
  // No pixel is compared here; getting through the drawing is the result.
  for (float v : {1e30f, -1e30f, std::nanf(""), 0.5f}) panel.AddSample(0, 1.0f, v);
  window.Clear();
  window.DrawPanel();
  SUCCEED();
}

TEST_F(ConsoleGraphsTest, ASmallConsoleIsNotUsed) {
  // One pixel short in width is enough to be refused, whatever the height; the 100 by 100 console
  // of the next test is accepted.
  Window console("console", 99, 300);
  SetConsoleWindow(&console);
  LogCapture log;
  EXPECT_EQ(GetConsoleGraphWindow().Init(), 0);
  EXPECT_FALSE(GetConsoleGraphWindow().Ready());
  ASSERT_EQ(log.Count(), 1u);
  EXPECT_EQ(log.Entries()[0].level, 4u);
  // Without a console window nothing happens at all.
  SetConsoleWindow(nullptr);
  GetConsoleGraphWindow().Shutdown();
  EXPECT_EQ(GetConsoleGraphWindow().Init(), 0);
  EXPECT_TRUE(InitConsoleGraphs());
}

TEST_F(ConsoleGraphsTest, TracesDrawOneSegmentPerOlderSample) {
  Window console("console", 100, 100);
  SetConsoleWindow(&console);
  ConsoleGraphWindow& window = GetConsoleGraphWindow();
  ASSERT_EQ(window.Init(), 1);
  GraphTrace trace;
  trace.SetRange(10.0f, 10.0f);
  for (int32_t t = 0; t < 5; ++t) trace.AddSample(static_cast<float>(t), static_cast<float>(t));
  // Calls made by Init must not be counted. Times 0 to 4 all lie inside the window of 10, so five
  // samples give 5 - 1 = 4 segments.
  ClearGdiCallLog();
  trace.Draw(window.memoryDc, {0, 0, 100, 100}, 0xFFFFFFu);
  const std::vector<std::string> calls = GdiCallLog();
  EXPECT_EQ(std::count(calls.begin(), calls.end(), "LineTo"), 4);
}

}  // namespace
}  // namespace engine

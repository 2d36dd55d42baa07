#pragma once
// The run's test bench as a setting: "set testBench true" shows the
// demonstrations that exist to exercise a path of the runtime rather than
// to be looked at (a row of flares where no light is, the lamp flare's
// ring and spot, an aim arc from the floor's corner, the sample video in
// the UI's frame, a flash of the view at the start, marks on an unseen
// moving box, a vignette over every frame). Off unless set: the start
// world shows the game alone.
namespace engine {

inline constexpr const char* TestBenchSettingName = "testBench";

bool TestBenchShown();
// Changes the value only (a test's own runs).
void SetTestBenchShown(bool shown);

}  // namespace engine

#pragma once
// The effects part of the program's headless run: a group of a mesh effect
// and a flare on a demo entity, advanced every frame; after the last frame
// the run prints the instances playing and the flare's visibility.
#include <cstdint>
#include <string_view>

namespace engine {
class Application;
}

namespace engine {

// Adds the demo's hooks to the run (BeforeFrames starts it, AfterFrames
// prints and stops it). False when a hook could not be added.
bool InstallEffectsDemo(Application& app);

// The same steps by hand; Stop returns the number of instances that were
// playing (0 without a demo).
bool StartEffectsDemo();
void StepEffectsDemo(float frameTime);
int StopEffectsDemo(bool print);

// Where the running scene's effects are: the farthest of the lamp's
// emitters from its light and of the smoke's from its fire (-1 without
// them), and the test bench's row of flares.
struct EffectsDemoPlaces {
  float sparksFromLamp = -1.0f;
  float smokeFromFire = -1.0f;
  int32_t rowFlares = 0;
};
EffectsDemoPlaces EffectsDemoState();

// Reads an emitter set from `stem` + .txt (node tree), .json (member
// document) and .bin (tagged stream) and prints one line: the entries read,
// how many forms were read and whether they agree. Stop prints it for the
// program's own asset (and, through PrintRibbonAssetForms, its ribbon asset).
void PrintEffectAssetForms(std::string_view stem);
// The same for a module set: the records read (the set, its modules and the
// records they hold), the forms read and whether they agree.
void PrintModuleSetForms(std::string_view stem);

}  // namespace engine

#pragma once
// Start-up and shutdown of the secondary motion of bones, in order: the
// track player's class handlers (two), the typed-descriptor handlers, the
// transform watcher's and the sway controller's handlers, the spring part
// (its class handler, the settings type, the spring manager), the cloth
// part (its module and class handler) and the two jiggle-bone classes.
// A failing step stops the start-up with its fatal message (2: typed
// descriptors, 3: springs, 4: cloth); the later parts are not started.
// Shutdown takes everything down in reverse; class handlers are removed
// from the script environment when there is one, and the class handles are
// released in every case. Run by the game-object modules' start-up.
//
// The class handlers reach script environments as kept registrations: the
// environment of the time and every later one.
#include <cstdint>

namespace engine {

namespace SecondaryMotionModule {
bool Init();
void Shutdown();
}  // namespace SecondaryMotionModule

// The same steps under the start-up's own names.
inline bool InitSecondaryMotionModule() { return SecondaryMotionModule::Init(); }
inline void ShutdownSecondaryMotionModule() { SecondaryMotionModule::Shutdown(); }

// The typed-descriptor part: the typed descriptor listed as a descriptor
// type of the module class descriptor. False when it could not be listed
// (or a test made it fail).
bool RegisterTypedDescriptorHandlers();
void UnregisterTypedDescriptorHandlers();
void SetTypedDescriptorRegistrationFault(bool fails);

// The two jiggle-bone classes' handlers (parameter set, component); true.
namespace JiggleBoneModule {
bool Init();
void Shutdown();
}  // namespace JiggleBoneModule

namespace SpringPart {
// The class handler, the settings type in the UI class descriptor (a
// listed name stays as it is) and the spring manager (null when memory
// runs out; true in every case).
bool Init();
void Shutdown();
}  // namespace SpringPart

// The run's look at the secondary motion: a small model with a 4 x 4 cloth
// grid and a three-node spring chain whose root sways for `frames` frames;
// how far the simulated bones ended from their animated places.
struct BoneDynamicsDemoResult {
  int32_t frames = 0;
  int32_t clothParticles = 0;
  int32_t springNodes = 0;
  float clothOffset = 0.0f;
  float springOffset = 0.0f;
};
BoneDynamicsDemoResult RunBoneDynamicsDemo(int32_t frames);

}  // namespace engine

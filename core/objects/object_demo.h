#pragma once
// The object scene of the program's headless run: a few composite objects
// built from object descriptors with parts, each showing a model. After the
// last frame the run prints how many objects, parts and shown models it had
// and how many mesh nodes the scene drew.
#include <cstdint>
#include <vector>

namespace engine {

class Application;

// BeforeFrames builds the objects, AfterFrames prints the counts and takes
// them down. False when a hook could not be added.
bool InstallObjectDemo(Application& app, int32_t objects = 4);

// One object made from a descriptor with a model, an animated model that
// plays a clip at once and an effect list of two effects, then torn down:
// how many animated models its set-up bound, how many effects it created,
// and how many of the objects ended their components (of how many made).
struct ComponentDemoCounts {
  int32_t bound = 0;
  int32_t effects = 0;
  int32_t ended = 0;
  int32_t objects = 0;
};
ComponentDemoCounts RunComponentDemo();

// The same steps by hand; Stop returns the number of parts there were.
bool StartObjectDemo(int32_t objects);
int32_t StopObjectDemo();
int32_t ObjectDemoObjectCount();
// Model instances, and their mesh nodes, that a frame of the scene drew
// through the render device once the objects were made.
int32_t ObjectDemoShownModels();
int32_t ObjectDemoDrawnNodes();
// The visible mesh nodes of the first object's variation, -1 when none applied.
int32_t ObjectDemoVariationMeshes();
// One frame of the model update job for the demo's objects (their levels
// seen from a view at the origin appended); the models in the job.
int32_t RunDemoUpdateFrame(std::vector<int32_t>* levels);

}  // namespace engine

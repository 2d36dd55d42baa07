#pragma once
// Particles in frame rendering. The frame calls out to its render modules at
// fixed steps; ParticleRenderModules answers the particle steps with the
// particle render entry points and hands every step on to the modules it
// sits in front of (by default the plain modules, which record the step):
//   start / stop             the shared tables' device resources and the
//                            GPU particle effect's render resources
//   view data (bit 18 views) KickPassJobs on the view's targets
//   opaque draw              RunPass 0, then the sorted list of kind 0 (in
//                            the first view the frame's measured step)
//   lit draw                 the sorted list of kind 1
//   layer draw in marker 54  RunPass 2, then the list of kind 2
//   layer draw in marker 55  RunPass 1
//   layer end                the special list
//   view end                 pass jobs the view left pending are finished
// The frame's lists are released at the end of the frame by ParticleFrameEnd,
// the frame job's particle hook.
#include <cstdint>

#include "render/frame/render_modules.h"

namespace engine {
class RenderFrameJob;
class Renderer;

struct ParticleRenderView;

class ParticleRenderModules : public RenderModules {
 public:
  // `next` gets every step after this object has answered it (null: the
  // plain modules). The renderer reads this object's answers.
  explicit ParticleRenderModules(RenderModules* next = nullptr) : next_(next) {}
  void Step(Renderer& renderer, RenderStep step, const RenderStepArgs& args) override;

  // Steps answered since the last ResetCounts, by kind.
  struct Counts {
    int32_t kicks = 0;
    int32_t passesRun = 0;
    int32_t sortedDraws = 0;
    int32_t specialDraws = 0;
    int32_t strandStates = 0;  // GPU particle states handed to their draw
  };
  const Counts& Answered() const { return counts_; }
  void ResetCounts() { counts_ = Counts{}; }

 private:
  RenderModules plain_;
  RenderModules* next_;
  Counts counts_;
};

// The particle view of a frame view: its slot, its flag word (bit 15 opens
// the secondary pass), the lighting targets as the main colour set and the
// scene colour as the alternative one, the camera's matrices and depth range.
ParticleRenderView ParticleViewOf(const RenderStepArgs& args);

// The frame job's particle hook: the frame's sorted lists go back.
void ParticleFrameEnd(void* context);
// Installs ParticleFrameEnd on the job unless it has a hook already.
bool InstallParticleFrameEnd(RenderFrameJob* job);
void RemoveParticleFrameEnd(RenderFrameJob* job);

// The particles in a renderer that already runs (the program's, made before
// the effects start): ParticleRenderModules go in front of its modules,
// which keep getting every step; their start step runs now (the renderer
// ran its own long before), and the frame job, when given, gets the
// particle hook. False when there is no renderer or the particles are in a
// renderer already.
bool InstallParticleRendering(Renderer* renderer, RenderFrameJob* job);
// The stop step, the renderer's previous modules back, the hook removed.
void RemoveParticleRendering();
// The modules installed, null when none are.
ParticleRenderModules* InstalledParticleModules();

}  // namespace engine

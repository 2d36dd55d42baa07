#include "effects/particles/particle_frame.h"

#include "effects/decals/decal_frame_draws.h"
#include "effects/decals/decal_manager.h"
#include "effects/particles/draw_submission.h"
#include "effects/particles/gpu_particle_system.h"
#include "effects/particles/particle_device_resources.h"
#include "effects/particles/particle_render.h"
#include "effects/particles/upload_tables.h"
#include "effects/runtime/gpu_particle_effect.h"
#include "platform/render/render_device.h"
#include "render/frame/renderer.h"
#include "render/frame/view_culling.h"
#include "render/scenedraw/effect_draws.h"
#include "render/scene/frame_jobs.h"

namespace engine {

namespace {

// The tables the particle shaders read every pass (instances, emitters, the
// constant block).
constexpr TableKind SharedTables[3] = {TableKind::C, TableKind::B, TableKind::E};

constexpr uint32_t LayerMarkerAlwaysPass = 54;
constexpr uint32_t LayerMarkerSecondaryPass = 55;

struct InstalledRendering {
  Renderer* renderer = nullptr;
  RenderFrameJob* job = nullptr;
  RenderModules* previous = nullptr;
  ParticleRenderModules* modules = nullptr;
};
InstalledRendering g_installed;

platform::CommandContext* RecorderContext(platform::RenderDevice* device) {
  return device != nullptr ? device->Context() : nullptr;
}

void FinishPendingPasses() {
  for (int32_t pass = 0; pass < 4; ++pass) {
    RenderPassJob& job = ParticleRender::PassJob(pass);
    if (job.IsPending()) job.Finish();
  }
}

}  // namespace

ParticleRenderView ParticleViewOf(const RenderStepArgs& args) {
  ParticleRenderView out;
  if (const ViewRecord* view = args.view) {
    out.slot = view->slot & 3;
    out.frameFlags = view->viewFlags;
    out.view = view->camera.viewMatrix;
    out.projection = view->camera.projection;
    const float range = view->camera.farDistance - view->camera.nearDistance;
    out.depthRange = range > 0.0f ? range : 1.0f;
  }
  if (const ViewPassContext* pass = args.pass) {
    out.mainTargets.colours[0] = pass->lightingTarget;
    out.mainTargets.colours[1] = pass->lightingAuxTarget;
    out.mainTargets.depth = pass->depthTarget;
    out.alternativeTargets.colours[0] = pass->sceneColorTarget;
    out.alternativeTargets.depth = pass->depthTarget;
  }
  return out;
}

void ParticleRenderModules::Step(Renderer& renderer, RenderStep step, const RenderStepArgs& args) {
  // A run on the drawing device alone has no recorder behind the renderer
  // and may hand no context: the particles' work is the CPU's and the
  // frame's effects target's all the same.
  platform::RenderDevice* device = renderer.Device();
  platform::CommandContext* context = args.context != nullptr ? args.context : RecorderContext(device);
  switch (step) {
    case RenderStep::ParticleStart:
      for (TableKind kind : SharedTables) GetParticleTable(kind).Start();
      ParticleRender::CreateSharedTableBuffers(device);
      CreateParticleDeviceResources();
      CreateGpuParticleRenderResources(device);
      break;
    case RenderStep::ParticleStop:
      FinishPendingPasses();
      ParticleRender::ReleaseSharedTableBuffers();
      ReleaseParticleMeshStreams();
      DestroyParticleDeviceResources();
      ReleaseGpuParticleRenderResources(device);
      break;
    case RenderStep::ParticleViewData: {
      const ParticleRenderView view = ParticleViewOf(args);
      // The strand fields' view table: the camera of this view.
      if (view.slot < StrandViewTable::MaxViews) {
        Matrix4 camera;
        if (Matrix4::Invert(&camera, view.view)) {
          StrandView strandView;
          strandView.position = camera.GetTranslation();
          strandView.forward = Float3{camera.m[2][0], camera.m[2][1], camera.m[2][2]};
          // Bit 3 of the view's flags: a view that is not drawn fills no
          // strand list. Its cells are culled by the volume the scene's
          // meshes are drawn in.
          strandView.flags = view.frameFlags;
          Matrix4 viewProjection;
          Matrix4::Multiply(&viewProjection, view.view, view.projection);
          const ViewFrustum frustum = ViewFrustumOf(viewProjection);
          for (int32_t i = 0; i < 6; ++i) strandView.volume.planes[i] = frustum.planes[i];
          strandView.volume.planeCount = 6;
          SetStrandView(static_cast<int32_t>(view.slot), strandView);
        }
      }
      // The decals' frame cycle runs once, early, in the first view.
      if (DecalManager* decals = GetDecalManager(); decals != nullptr && view.slot == 0) {
        decals->Update();
        // The drawing device draws them from the frame's records (each with
        // its look and atlas rectangle): nothing is bound on the recorder.
        AddDecalsToFrame(*decals, GetEffectDrawTarget());
      }
      ParticleRender::KickPassJobs(view, true);
      ++counts_.kicks;
      break;
    }
    case RenderStep::ParticleOpaque: {
      const ParticleRenderView view = ParticleViewOf(args);
      // The GPU particles: tables up, emit and simulate once per frame (the
      // first view). The device's particle pool draws them from the spawns
      // and tables handed over.
      GpuParticleSystem& gpu = GetGpuParticleSystem();
      if (view.slot == 0) {
        gpu.UploadTables();
        gpu.Simulate();
      }
      counts_.strandStates += DrawGpuParticleStates(view.frameFlags, context, static_cast<int32_t>(view.slot));
      ParticleRender::RunPass(0, context, 0);
      // The frame's measured particle step is not this one: the pixels are
      // drawn by the drawing device's effects pass, which measures them
      // there (samples over its target, its GPU time).
      ParticleRender::DrawSortedPass(context, view, 0);
      ++counts_.passesRun;
      ++counts_.sortedDraws;
      break;
    }
    case RenderStep::ParticleLit:
      ParticleRender::DrawSortedPass(context, ParticleViewOf(args), 1);
      ++counts_.sortedDraws;
      break;
    case RenderStep::ParticleLayerDraw: {
      // The layer pass it draws in is the one whose marker the sequence has open.
      const FrameJournal* journal = renderer.Journal();
      const uint32_t marker = journal != nullptr ? journal->OpenMarker() : 0;
      if (marker == LayerMarkerSecondaryPass) {
        ParticleRender::RunPass(1, context, 1);
        ++counts_.passesRun;
      } else if (marker == LayerMarkerAlwaysPass) {
        ParticleRender::RunPass(2, context, 2);
        ParticleRender::DrawSortedPass(context, ParticleViewOf(args), 2);
        ++counts_.passesRun;
        ++counts_.sortedDraws;
      }
      break;
    }
    case RenderStep::ParticleLayerEnd:
      ParticleRender::DrawSpecialPass(context, ParticleViewOf(args), false);
      ++counts_.specialDraws;
      break;
    case RenderStep::ParticleViewEnd:
      // A pass whose draw step did not come this view (its site did not
      // run) must not stay pending into the next view's kick.
      FinishPendingPasses();
      break;
    default:
      break;
  }
  (next_ != nullptr ? next_ : &plain_)->Step(renderer, step, args);
}

void ParticleFrameEnd(void*) {
  ParticleRender::ReleaseFrameLists(RecorderContext(platform::GetRenderDevice()));
}

bool InstallParticleFrameEnd(RenderFrameJob* job) {
  if (job == nullptr || (job->particleFrameEnd != nullptr && job->particleFrameEnd != &ParticleFrameEnd)) return false;
  job->particleFrameEnd = &ParticleFrameEnd;
  return true;
}

void RemoveParticleFrameEnd(RenderFrameJob* job) {
  if (job != nullptr && job->particleFrameEnd == &ParticleFrameEnd) job->particleFrameEnd = nullptr;
}

bool InstallParticleRendering(Renderer* renderer, RenderFrameJob* job) {
  if (renderer == nullptr || g_installed.modules != nullptr) return false;
  InstalledRendering installed;
  installed.renderer = renderer;
  installed.previous = renderer->Modules();
  installed.modules = new ParticleRenderModules(installed.previous);
  // The answers steer the frame's sequence; the modules in front keep the
  // ones the renderer had.
  installed.modules->answers = installed.previous->answers;
  renderer->SetModules(installed.modules);
  installed.modules->Step(*renderer, RenderStep::ParticleStart, RenderStepArgs{});
  if (InstallParticleFrameEnd(job)) installed.job = job;
  g_installed = installed;
  return true;
}

void RemoveParticleRendering() {
  InstalledRendering installed = g_installed;
  if (installed.modules == nullptr) return;
  g_installed = InstalledRendering{};
  RemoveParticleFrameEnd(installed.job);
  installed.modules->Step(*installed.renderer, RenderStep::ParticleStop, RenderStepArgs{});
  ParticleRender::ReleaseFrameLists(RecorderContext(installed.renderer->Device()));
  if (installed.renderer->Modules() == installed.modules) {
    installed.renderer->SetModules(installed.previous);
    delete installed.modules;
  }
  // Otherwise modules installed after these still hand their steps on to
  // them, so they stay.
}

ParticleRenderModules* InstalledParticleModules() { return g_installed.modules; }

}  // namespace engine

#include "effects/ribbons/ribbon_frame.h"

#include <algorithm>
#include <atomic>
#include <new>

#include "core/jobs/frame_pacing.h"
#include "effects/ribbons/ribbon_renderer.h"
#include "platform/render/render_device.h"
#include "render/frame/renderer.h"
#include "render/frame/view_set.h"
#include "views/view_registry.h"

namespace engine {

namespace {

// The pass of the frame's transparent effects that draws the ribbons.
constexpr int32_t RibbonTransparentPass = 3;

// Views 0 and 1 of the set are the ribbons' two views (their view caches);
// -1 for any other.
int32_t RibbonViewIndex(const Renderer& renderer, const ViewRecord* view) {
  const ViewSet* set = renderer.Views();
  if (set == nullptr || view == nullptr || view < set->views || view >= set->views + ViewSet::Capacity) return -1;
  const int32_t index = static_cast<int32_t>(view - set->views);
  return index < 2 ? index : -1;
}

}  // namespace

RibbonRenderModules::RibbonRenderModules(RenderModules* next, RibbonRenderer* ribbons)
    : next_(next), ribbons_(ribbons) {}

RibbonRenderer& RibbonRenderModules::Ribbons() const {
  return ribbons_ != nullptr ? *ribbons_ : GetRibbonRenderer();
}

void RibbonRenderModules::Step(Renderer& renderer, RenderStep step, const RenderStepArgs& args) {
  if (!detached_) {
    platform::CommandContext* context =
        args.context != nullptr ? args.context : renderer.Device() != nullptr ? renderer.Device()->Context() : nullptr;
    switch (step) {
      case RenderStep::ViewPreparation: {
        RibbonRenderer& ribbons = Ribbons();
        ribbons.BeginFrame();
        // The nearest viewer of each ribbon is sought among the frame's
        // views.
        Float3 positions[ViewSet::Capacity];
        int32_t slots[ViewSet::Capacity];
        int32_t count = 0;
        if (const ViewSet* set = renderer.Views()) {
          count = std::min<int32_t>(static_cast<int32_t>(set->viewCount), ViewSet::Capacity);
          for (int32_t i = 0; i < count; ++i) {
            positions[i] = set->views[i].camera.position;
            slots[i] = set->views[i].slot;
          }
        }
        RibbonFrame frame{positions, count, TotalTime};
        frame.viewSlots = slots;
        // The engine's first view is the one a first-person view model is
        // drawn in: beams from it are corrected for its projection.
        RibbonFirstView first;
        if (const View* view = GetView(0)) {
          first.position = view->Position();
          first.forward = Float3{view->world.m[2][0], view->world.m[2][1], view->world.m[2][2]};
          first.fieldOfView = view->fieldOfView;
          frame.firstView = &first;
        }
        std::atomic<int32_t> counter{0};
        ribbons.UpdateSlots(&counter, frame, FrameDeltaTime);
        ++frames_;
        break;
      }
      case RenderStep::EffectTransparent: {
        if (args.value != RibbonTransparentPass) break;
        const int32_t index = RibbonViewIndex(renderer, args.view);
        if (index < 0) break;
        RibbonRenderer& ribbons = Ribbons();
        RibbonView view;
        view.index = index;
        view.position = args.view->camera.position;
        BoundingBox bounds;
        bool needsLighting = false;
        ribbons.GatherDrawLists(view, &bounds, &needsLighting);
        const RibbonDrawContext draw{context, 0};
        ribbons.DrawList(draw, view, RibbonBoundedList, FrameDeltaTime);
        ribbons.DrawList(draw, view, RibbonPlainList, FrameDeltaTime);
        if (ribbons.HasDrawList(RibbonLateList)) ribbons.DrawList(draw, view, RibbonLateList, FrameDeltaTime);
        // The optional pass's effects last; gathered only while the option is on.
        if (ribbons.HasDrawList(RibbonOptionalList)) ribbons.DrawList(draw, view, RibbonOptionalList, FrameDeltaTime);
        ++viewsDrawn_;
        break;
      }
      case RenderStep::EffectDeviceAcquire:
        Ribbons().OnDeviceCreated(renderer.Device());
        break;
      case RenderStep::EffectDeviceRelease:
        Ribbons().ReleaseBuffers(renderer.Device());
        break;
      default:
        break;
    }
  }
  (next_ != nullptr ? next_ : &plain_)->Step(renderer, step, args);
}

namespace {

struct InstalledRibbons {
  Renderer* renderer = nullptr;
  RenderModules* previous = nullptr;
  RibbonRenderModules* modules = nullptr;
};
InstalledRibbons g_installed;

}  // namespace

bool InstallRibbonRendering(Renderer* renderer) {
  if (renderer == nullptr || g_installed.modules != nullptr) return false;
  InstalledRibbons installed;
  installed.renderer = renderer;
  installed.previous = renderer->Modules();
  installed.modules = new (std::nothrow) RibbonRenderModules(installed.previous);
  if (installed.modules == nullptr) return false;
  // The answers steer the frame; the modules in front keep the renderer's.
  if (installed.previous != nullptr) installed.modules->answers = installed.previous->answers;
  renderer->SetModules(installed.modules);
  g_installed = installed;
  return true;
}

void RemoveRibbonRendering() {
  InstalledRibbons installed = g_installed;
  if (installed.modules == nullptr) return;
  g_installed = InstalledRibbons{};
  if (installed.renderer->Modules() == installed.modules) {
    installed.renderer->SetModules(installed.previous);
    delete installed.modules;
  } else {
    // Modules installed later still hand their steps on to these.
    installed.modules->Detach();
  }
}

RibbonRenderModules* InstalledRibbonModules() { return g_installed.modules; }

}  // namespace engine

/*
 * Runs the sector widget, a view texture client, a named image slot and a load request together
 * and reports what they did. Start builds everything into one heap object held by g_hud, and Step
 * drives one frame of the texture pool and the named images. Stop reads the counters first, then
 * takes the parts down in an order that keeps whatever is still referred to alive. Step and Stop
 * do nothing while no demo is running.
 */
#include "ui/hud/hud_demo.h"

#include <cstdio>
#include <memory>
#include <vector>

#include "core/scene/model_instance.h"
#include "engine/script/script_environment.h"
#include "platform/render/render_device.h"
#include "platform/render/texture_register.h"
#include "script/values/script_containers.h"
#include "ui/elements/ui_movie_view.h"
#include "ui/host/ui_texture.h"
#include "ui/hud/named_images.h"
#include "ui/hud/sector_widget.h"
#include "ui/hud/ui_load_request.h"
#include "ui/hud/view_textures.h"
#include "ui/ui_manager.h"
#include "ui/ui_runtime_hooks.h"
#include "engine/run_report.h"

namespace engine {

namespace {

constexpr int32_t SectorCount = 4;
constexpr const char* DemoImageName = "hud_demo_image";
constexpr const char* DemoMovieName = "hud_demo_movie";

// Everything the demo owns between start and stop. The fields ending in Before hold the running
// totals at the start, so that the report can give differences.
struct HudDemo {
  ScriptVm* vm = nullptr;
  ScriptEnvironment* environment = nullptr;
  ClassRef bandClass, sectorClass, widgetClass, thingClass;
  std::vector<ScriptRef> objects;
  ScriptRef widget;
  int64_t eventsBefore = 0;
  // The view texture client, its node and, when the module has none, a pool
  // of the demo's own.
  SceneNode node;
  ViewTextureClient* client = nullptr;
  ViewTexturePool* ownPool = nullptr;
  int64_t assignedBefore = 0;
  int64_t drawnBefore = 0;
  // The image slot, its target and the image the UI host made for it.
  NamedImageSlot* slot = nullptr;
  ScriptRef target;
  RenderToTextureState targetState;
  UiTexture* image = nullptr;
  int64_t boundBefore = 0;
  AsyncResult* load = nullptr;
};
HudDemo* g_hud = nullptr;

// Answers for the demo's own target object alone and gives null for any other object, or when no
// demo is running.
RenderToTextureState* DemoTarget(ScriptObject* object) {
  return g_hud != nullptr && object == g_hud->target.Get() ? &g_hud->targetState : nullptr;
}

ScriptRef New(HudDemo& d, const ClassRef& scriptClass) {
  ScriptRef ref;
  d.vm->CreateObject(d.environment->ObjectAllocator(), scriptClass, &ref);
  // The list holds a second reference, so an object lives until the demo stops even when the
  // caller drops its own.
  d.objects.push_back(ref);
  return ref;
}

// Gives the script object of the first movie view that has one, or null without a manager or such
// a view. The view lock is held for the whole walk over the list.
ScriptObject* SceneMovieView() {
  UiManager* manager = GetUiManager();
  if (manager == nullptr) return nullptr;
  // The first view of the manager's that a movie view shows.
  MutexLock hold(manager->ViewLock());
  for (UiView* context : manager->AllViews()) {
    if (UiMovieView* view = context != nullptr ? UiMovieView::FindForContext(context) : nullptr) {
      if (ScriptObject* object = view->GetScriptObject()) return object;
    }
  }
  return nullptr;
}

}  // namespace

void StartHudDemo(const ScriptRef& followed, const ScriptRef& heading, const ScriptRef& markers) {
  ScriptEnvironment* environment = GetScriptEnvironment();
  ScriptVm* vm = environment != nullptr ? environment->Vm() : nullptr;
  // A second start before the stop is ignored, as is a start without a script machine, so g_hud is
  // not overwritten while it owns a demo.
  if (g_hud != nullptr || vm == nullptr) return;
  auto* d = new HudDemo();
  g_hud = d;
  d->vm = vm;
  d->environment = environment;
  d->eventsBefore = SectorEventsPosted();

  // The sector indicator over the same markers, weighted 1 each.
  d->bandClass = vm->CreateClass("SectorBand");
  LoadSectorBandClass(d->bandClass.Get());
  d->sectorClass = vm->CreateClass("MapSector");
  LoadMapSectorClass(d->sectorClass.Get());
  d->widgetClass = vm->CreateClass("SectorWidget");
  LoadSectorWidgetClass(d->widgetClass.Get());
  d->thingClass = vm->CreateClass("HudDemoThing");
  d->widget = New(*d, d->widgetClass);
  if (SectorWidget* widget = SectorWidgetOf(d->widget.Get())) {
    widget->followedLink = followed;
    widget->headingSource = heading;
    widget->markers = markers;
    ScriptRef sectors;
    if (NewScriptArray(&sectors, ScriptType::Object("MapSector"))) {
      for (int32_t i = 0; i < SectorCount; ++i) {
        ScriptRef sector = New(*d, d->sectorClass);
        if (MapSector* native = MapSectorOf(sector.Get())) {
          // The sectors are quarter turns, the first centred on zero: i = 0 gives -45 to 45, i = 1
          // gives 45 to 135, i = 2 gives 135 to 225 and i = 3 gives 225 to 315. Each begins where
          // the one before ends, so together they cover the full circle without overlap.
          native->startAngle = 90.0f * static_cast<float>(i) - 45.0f;
          native->endAngle = native->startAngle + 90.0f;
        }
        GetScriptArray(sectors)->PushBack(ScriptValue::FromObject(sector.Get()));
      }
      widget->sectors = sectors;
    }
    if (ScriptArrayPayload* array = GetScriptArray(markers)) {
      for (int32_t i = 0; i < array->Count(); ++i) {
        if (MapMarker* marker = MapMarkerOf(array->At(i).AsObject())) marker->weight = 1.0f;
      }
    }
  }

  // A view texture client showing the scene's movie view on a node.
  if (CurrentViewTexturePool() == nullptr) {
    // A pool is made only when none is set. ownPool stays null otherwise, which tells the stop to
    // leave the pool it found alone.
    d->ownPool = new ViewTexturePool(platform::GetTextureRegister());
    SetViewTexturePool(d->ownPool);
  }
  if (ViewTexturePool* pool = CurrentViewTexturePool()) {
    // Read after the pool is in place, so that a pool of the demo's own gives its starting totals
    // too.
    d->assignedBefore = pool->AssignedTotal();
    d->drawnBefore = pool->DrawnTotal();
  }
  d->node.hasMesh = true;
  d->client = new ViewTextureClient();
  // The node is a member of the demo object, so the client has to be released before that object
  // is deleted.
  d->client->node = &d->node;
  d->client->width = d->client->height = 256;
  d->client->SetSource(SceneMovieView());
  d->client->SetEnabled(true);

  // A named image slot whose name the UI host has an image for.
  SetRenderToTextureFunction(&DemoTarget);
  d->boundBefore = NamedImagesBound();
  d->target = New(*d, d->thingClass);
  d->slot = new NamedImageSlot();
  d->slot->target = d->target;
  d->slot->width = d->slot->height = 128;
  d->slot->SetName(EngineString(DemoImageName));
  d->slot->SetEnabled(true);
  const int32_t size[2] = {128, 128};
  d->image = new UiTexture(nullptr, size, 0, 0, nullptr);
  // This texture has no manager and no source image, so the name is set by hand. It must equal the
  // slot's name and be in place before the host's image hook below is told of the texture.
  d->image->name = EngineString(DemoImageName);
  OnUiImageCreated(d->image);

  // A load request for a movie, as a view asks for one.
  UiRuntimeHooks& hooks = GetUiRuntimeHooks();
  // The runtime's maker is used when one is installed, otherwise the request is made directly from
  // the name. The stop allows for a null result.
  d->load = hooks.movieObjectMaker ? hooks.movieObjectMaker(DemoMovieName) : NewLoadRequestFromName(DemoMovieName);
}

void StepHudDemo() {
  HudDemo* d = g_hud;
  if (d == nullptr) return;
  // One frame of the pool: attach, one pass, draw, reset.
  ViewTextureAttachment attachment{&d->node, 1};
  PoolAttachHook(&attachment);
  PoolAssignHook(1);
  PoolRenderHook(0);
  PoolResetHook();
  ProcessNamedImages();
}

// The report comes first because it reads the widget, the pool and the load request, which the
// lines after it release.
void StopHudDemo() {
  HudDemo* d = g_hud;
  if (d == nullptr) return;
  int32_t sectors = 0;
  if (SectorWidget* widget = SectorWidgetOf(d->widget.Get())) {
    if (ScriptArrayPayload* array = GetScriptArray(widget->sectors)) sectors = array->Count();
  }
  // Without a current pool both differences are reported as zero.
  ViewTexturePool* pool = CurrentViewTexturePool();
  const int64_t assigned = pool != nullptr ? pool->AssignedTotal() - d->assignedBefore : 0;
  const int64_t drawn = pool != nullptr ? pool->DrawnTotal() - d->drawnBefore : 0;
  const bool settled = d->load != nullptr && d->load->IsSettled();
  AddRunReportF("hud",
                "map: %d sectors, %lld band events, %lld view textures (%lld movies drawn into their UI layers), "
                "%lld images bound, load request %s",
                sectors, static_cast<long long>(SectorEventsPosted() - d->eventsBefore),
                static_cast<long long>(assigned), static_cast<long long>(drawn),
                static_cast<long long>(NamedImagesBound() - d->boundBefore), settled ? "settled" : "pending");
  if (d->load != nullptr) d->load->Release();
  // The hook is told while the demo still holds its reference, so the texture it is given is
  // alive.
  OnUiImageReleased(d->image);
  d->image->Release();
  NamedImageSlot::Release(d->slot);
  // One more pass over the named images runs after the slot's reference is dropped and while
  // DemoTarget is still installed, so a lookup of the target made during it can still be answered.
  ProcessNamedImages();
  SetRenderToTextureFunction(nullptr);
  ViewTextureClient::Release(d->client);
  if (d->ownPool != nullptr) {
    // The current pool is cleared before the delete, so nobody can fetch a pointer to the deleted
    // one. The client has been released by then.
    SetViewTexturePool(nullptr);
    delete d->ownPool;
  }
  // The script references go before the native classes of those objects are released below.
  d->widget.Reset();
  d->objects.clear();
  d->target.Reset();
  // Cleared before the delete, so Step and DemoTarget find no demo instead of a dangling pointer.
  g_hud = nullptr;
  ReleaseSectorWidgetClass();
  ReleaseMapSectorClass();
  ReleaseSectorBandClass();
  delete d;
}

}  // namespace engine

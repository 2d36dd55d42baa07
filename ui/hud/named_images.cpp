/*
 * Ties render textures to UI images by name. Script calls on a slot and the UI host's image hooks
 * do not free or create textures themselves; they queue releases, requests and bindings in shared
 * tables under hudLock. ProcessNamedImages takes the three queues as one batch per frame and works
 * through them in that order, so a slot has its texture id before an image is pointed at it.
 * Queued requests and bindings hold their slots weakly, and a slot that died in the meantime is
 * passed over.
 */
#include "ui/hud/named_images.h"

#include <atomic>
#include <cstdio>
#include <map>
#include <vector>

#include "views/view_registry.h"
#include "engine/hash_map.h"
#include "platform/render/texture_register.h"
#include "render/frame/ui_pass.h"
#include "ui/elements/ui_thunks.h"
#include "ui/host/ui_texture.h"
#include "ui/hud/map_constants.h"
#include "ui/hud/ui_frame_jobs.h"

namespace engine {

namespace {

// The id is -1 for a slot that got no texture and the name is empty for one that was not bound, so
// ProcessNamedImages tests the two separately.
struct PendingRelease {
  int32_t id;
  EngineString name;
};
struct PendingRequest {
  int32_t viewSlot;
  int32_t width, height;
  WeakRef slot;
};

// All under hudLock.
struct NamedImageTables {
  EngineStringMapOf<UiTexture*> images;
  std::vector<PendingRelease> releases;
  std::vector<PendingRequest> requests;
  std::vector<WeakRef> bindings;
};
NamedImageTables& Tables() {
  static NamedImageTables tables;
  return tables;
}

std::atomic<RenderToTextureFunction> g_renderToTexture{nullptr};
std::atomic<int64_t> g_bound{0};

// The frame's render textures by id.
std::map<int32_t, platform::Texture*>& RenderTextures() {
  // Neither this map nor the id counter below is covered by hudLock, so calls that allocate or
  // free ids must not overlap.
  static std::map<int32_t, platform::Texture*> textures;
  return textures;
}
// Counts up and is not set back, not even by ResetNamedImages, so a stale id queued for release
// cannot hit a newer texture.
int32_t g_nextTextureId = map_hud::NamedImageFirstTextureId;

bool Live(const ScriptRef& ref) { return ref && !ref->IsDestroyed(); }

RenderToTextureState* TargetState(const ScriptRef& target) {
  const RenderToTextureFunction f = g_renderToTexture.load();
  return f != nullptr && Live(target) ? f(target.Get()) : nullptr;
}

// --- script class ----------------------------------------------------------------

bool EnabledGet(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* value) {
  return UiGetter<NamedImageSlot>(vm, self, argc, value,
                                  [](NamedImageSlot* s, ScriptValue* v) { ReturnBool(v, s->IsEnabled()); });
}
bool NameGet(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* value) {
  // This is the bound name: after a script sets a new one, it still reads the old one until the
  // frame pass has found the image.
  return UiGetter<NamedImageSlot>(vm, self, argc, value,
                                  [](NamedImageSlot* s, ScriptValue* v) { ReturnString(v, s->GetName().View()); });
}
bool NameSet(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* value) {
  return UiSetter<NamedImageSlot>(vm, self, argc, value, [](NamedImageSlot* s, ScriptArguments& a) {
    const EngineString& name = a.String(0);
    if (!a.Failed()) s->SetName(name);
  });
}

using SlotTable = ScriptBindingTableOf<5>;
// The five properties take the slots 0 to 4 of a five-row table; a further property needs a larger
// table and a slot number of its own.
void BuildSlotTable(SlotTable& t) {
  t.AddProperty(0x38517703u, &UiObjectFieldGet<&NamedImageSlot::target>, &UiObjectFieldSet<&NamedImageSlot::target>,
                ScriptPropertyPlainField, t.Slot(0));
  t.AddProperty(0x08771759u, &UiIntFieldGet<&NamedImageSlot::width>, &UiIntFieldSet<&NamedImageSlot::width>,
                ScriptPropertyPlainField, t.Slot(1));
  t.AddProperty(0x4e3bdcd2u, &UiIntFieldGet<&NamedImageSlot::height>, &UiIntFieldSet<&NamedImageSlot::height>,
                ScriptPropertyPlainField, t.Slot(2));
  t.AddProperty(0xe14de274u, &EnabledGet, &UiBoolSet<&NamedImageSlot::SetEnabled>, ScriptPropertyNativeAccessors,
                t.Slot(3));
  t.AddProperty(0x47d7c113u, &NameGet, &NameSet, ScriptPropertyNativeAccessors, t.Slot(4));
}

// The class's instance hook keeps nothing: a slot's events go nowhere.
struct SlotTraits : UiCountedClassTraits<NamedImageSlot, NamedImageSlot::ClassHash, &GetNamedImageSlotTable, false> {
  static constexpr InstanceHookKind Hook = InstanceHookKind::Ignore;
};
using SlotScript = NativeScriptClass<SlotTraits>;

}  // namespace

ScriptBindingTable* GetNamedImageSlotTable() {
  static SlotTable table(&BuildSlotTable);
  return &table;
}
NamedImageSlot* NamedImageSlotOf(ScriptObject* object) { return CountedNativeOf<NamedImageSlot>(object); }
void LoadNamedImageSlotClass(ScriptClass* scriptClass) { SlotScript::Register(scriptClass); }
void ReleaseNamedImageSlotClass() { SlotScript::Release(); }
ClassRef NamedImageSlotClass() { return SlotScript::Handle().Get(); }

void SetRenderToTextureFunction(RenderToTextureFunction function) { g_renderToTexture.store(function); }

// --- the texture registry -------------------------------------------------------------

int32_t AllocateTextureId(int32_t width, int32_t height) {
  // The id and its texture (a name and a size in the engine's register)
  // are the view's target whichever device the run has: the drawing device
  // shows the view's picture in an image by the id. The size is a
  // script's: one past what a texture holds gets none.
  if (width <= 0 || height <= 0) return -1;
  if (width > map_hud::NamedImageMaxSide || height > map_hud::NamedImageMaxSide) return -1;
  const int32_t id = g_nextTextureId++;
  char name[48];
  std::snprintf(name, sizeof(name), map_hud::NamedImageTextureFormat, id);
  platform::Texture* texture = platform::GetTextureRegister()->CreateTexture(name, map_hud::ViewTextureUsage, 1, nullptr);
  if (texture == nullptr) return -1;
  texture->SetSize(width, height, 1, 0);
  // A texture that cannot be registered is given back here, because it is not in RenderTextures
  // yet and FreeTextureId would not find it.
  if (!RegisterFrameRenderTarget(id, texture)) {
    platform::GetTextureRegister()->ReleaseTexture(texture);
    return -1;
  }
  RenderTextures()[id] = texture;
  return id;
}

void FreeTextureId(int32_t id) {
  // An id can be queued twice, by its released image and by its slot's destructor; the second call
  // finds nothing and returns.
  const auto it = RenderTextures().find(id);
  if (it == RenderTextures().end()) return;
  UnregisterFrameRenderTarget(id);
  platform::GetTextureRegister()->ReleaseTexture(it->second);
  RenderTextures().erase(it);
}

// --- NamedImageSlot ---------------------------------------------------------------------

WeakRef NamedImageSlot::Weak() {
  WeakRef ref;
  ref.Assign(this, &weakBlock);
  return ref;
}

void NamedImageSlot::Release(NamedImageSlot* slot) {
  // fetch_sub returns the count before the drop, so 1 means this was the last reference. The
  // acquire-release order makes other holders' writes visible before the delete.
  if (slot != nullptr && slot->count.fetch_sub(1, std::memory_order_acq_rel) <= 1) delete slot;
}

NamedImageSlot::~NamedImageSlot() {
  {
    MutexLock hold(hudLock);
    // The id and the name are copied out because the slot is gone by the time the frame pass
    // detaches the image and frees the texture.
    Tables().releases.push_back({textureId, boundName});
  }
  if (RenderToTextureState* state = TargetState(target)) state->mode = -1;
  target.Reset();
  WeakRefBlock::DetachTarget(&weakBlock);
}

void NamedImageSlot::SetEnabled(bool on) {
  if ((enabled != 0) == on) return;
  if (!on) {
    if (RenderToTextureState* state = TargetState(target)) state->mode = -1;
    // The slot keeps its texture id while disabled, so enabling it again gives the view the same
    // texture instead of allocating another.
    enabled = 0;
    return;
  }
  // Without a live target the slot stays disabled, so a script has to set the target first.
  if (!Live(target)) return;
  {
    MutexLock hold(hudLock);
    Tables().requests.push_back({map_hud::NamedImageViewSlot, width, height, Weak()});
    // A name set while the slot had no texture was just stored by SetName; its binding is queued
    // now, together with the request.
    if (!pendingName.Empty()) Tables().bindings.push_back(Weak());
  }
  if (RenderToTextureState* state = TargetState(target)) *state = {1, width, height};
  enabled = 1;
}

void NamedImageSlot::SetName(const EngineString& name) {
  if (textureId >= 0) {
    MutexLock hold(hudLock);
    Tables().bindings.push_back(Weak());
  }
  pendingName = name;
}

// --- hooks and the frame pass ---------------------------------------------------------------

void OnUiImageCreated(void* image) {
  auto* texture = static_cast<UiTexture*>(image);
  if (texture == nullptr || texture->name.Empty()) return;
  MutexLock hold(hudLock);
  Tables().images.InsertOrAssign(texture->name, texture);
}

void OnUiImageReleased(void* image) {
  auto* texture = static_cast<UiTexture*>(image);
  if (texture == nullptr) return;
  MutexLock hold(hudLock);
  if (!texture->name.Empty()) Tables().images.EraseKey(texture->name);
  if (texture->renderTargetId >= 0) Tables().releases.push_back({texture->renderTargetId, texture->name});
}

void ProcessNamedImages() {
  // Taken as a whole: the pass may free textures whose release reports
  // back through the hooks above.
  std::vector<PendingRelease> releases;
  std::vector<PendingRequest> requests;
  std::vector<WeakRef> bindings;
  {
    MutexLock hold(hudLock);
    NamedImageTables& t = Tables();
    releases.swap(t.releases);
    requests.swap(t.requests);
    bindings.swap(t.bindings);
    for (const PendingRelease& r : releases) {
      if (r.name.Empty()) continue;
      // The image is detached under the lock and before the texture is freed below, so it does not
      // keep an id whose texture is gone.
      if (UiTexture** found = t.images.FindValue(r.name)) (*found)->renderTargetId = -1;
    }
  }
  for (const PendingRelease& r : releases) {
    if (r.id >= 0) FreeTextureId(r.id);
  }
  for (const PendingRequest& r : requests) {
    NamedImageSlot* slot = r.slot.GetAs<NamedImageSlot>();
    if (slot == nullptr) continue;
    if (slot->textureId < 0) slot->textureId = AllocateTextureId(r.width, r.height);
    SetViewValue(r.viewSlot, slot->textureId);
  }
  MutexLock hold(hudLock);
  for (const WeakRef& ref : bindings) {
    NamedImageSlot* slot = ref.GetAs<NamedImageSlot>();
    if (slot == nullptr || slot->pendingName.Empty()) continue;
    UiTexture** found = Tables().images.FindValue(slot->pendingName);
    if (found == nullptr) continue;
    (*found)->renderTargetId = slot->textureId;
    slot->boundName = slot->pendingName;
    // Clearing the pending name turns a second queued binding of the same slot into a no-op, so
    // one name is counted once.
    slot->pendingName.Clear();
    g_bound.fetch_add(1, std::memory_order_relaxed);
  }
}

void ResetNamedImages() {
  {
    // The queues can be dropped unprocessed, since the loop below frees the textures whether or
    // not a release was queued. FreeTextureId erases the entry it is given, so taking the first
    // one again and again comes to an end.
    MutexLock hold(hudLock);
    NamedImageTables& t = Tables();
    t.images.Clear();
    t.releases.clear();
    t.requests.clear();
    t.bindings.clear();
  }
  while (!RenderTextures().empty()) FreeTextureId(RenderTextures().begin()->first);
}

int64_t NamedImagesBound() { return g_bound.load(std::memory_order_relaxed); }
int32_t NamedImageCount() {
  MutexLock hold(hudLock);
  return Tables().images.Count();
}

}  // namespace engine

/*
 * Draws UI movies into a fixed set of textures that scene nodes then show on their meshes. A
 * client ties a script source to a scene node and registers that node with the pool while enabled.
 * In a frame, Attach collects the nodes in use, Assign gives each of their movies a texture,
 * Render draws the movies of a pass, and ClearFrame undoes the bindings; each step reads what the
 * one before it stored. The record of drawn layers outlives ClearFrame and lasts until the next
 * Assign. The pool's lock covers its lists, while hudLock covers only the pointer to the current
 * pool.
 */
#include "ui/hud/view_textures.h"

#include <cstdio>
#include <map>
#include <new>
#include <vector>

#include "core/objects/models/model_object.h"
#include "core/objects/object_part.h"
#include "core/scene/model_instance.h"
#include "platform/render/render_device.h"
#include "platform/render/texture_register.h"
#include "platform/scriptvm/script_vm.h"
#include "script/jobbindings/native_class.h"
#include "ui/elements/ui_movie_view.h"
#include "render/scenedraw/frame_inputs.h"
#include "ui/elements/ui_thunks.h"
#include "ui/host/ui_host_module.h"
#include "ui/hud/map_constants.h"
#include "ui/hud/movie_views.h"
#include "ui/hud/ui_frame_jobs.h"
#include "ui/ui_lookups.h"

namespace engine {

namespace {

constexpr uint32_t SceneObjectClassHash = 0x4da166edu;
ViewTexturePool* g_pool = nullptr;  // under hudLock

// The textures bound to nodes (the renderer's view of the bindings).
std::map<const SceneNode*, platform::Texture*>& Bindings() {
  static std::map<const SceneNode*, platform::Texture*> bindings;
  return bindings;
}

// The layer a node's mesh shows in the frame being drawn: the texture the
// pool drew for it this frame.
const void* DrawnLayerOfNode(const SceneNode& node) {
  // The lookup lets go of hudLock before DrawnLayerOf takes the pool's lock, so the two are not
  // held together here.
  ViewTexturePool* pool = CurrentViewTexturePool();
  return pool != nullptr ? pool->DrawnLayerOf(&node) : nullptr;
}

// The movie view behind a source: one of the UI module's or a hosted view.
UiMovieView* MovieViewOf(ScriptObject* object) {
  if (UiMovieView* view = UiMovieViewOf(object)) return view;
  return HostedMovieViewOf(object);
}

// The sort key is the node's address, read from the client at each comparison. A registered
// client's node must therefore not change in place, or the binary search would look in the wrong
// part of the array.
uint64_t NodeKeyOf(const void* client) {
  return reinterpret_cast<uintptr_t>(static_cast<const ViewTextureClient*>(client)->node);
}

// Null once the client has died, since the arrays hold weak references; callers have to test it.
ViewTextureClient* ClientAt(const EngineArray& refs, int32_t index) {
  return ArrayAt<WeakRef>(refs, index).GetAs<ViewTextureClient>();
}

void ReleaseRefs(EngineArray& refs) {
  for (int32_t i = 0; i < refs.count; ++i) ArrayAt<WeakRef>(refs, i).Release();
  // Only the count is reset, so the storage is reused by the next frame; giving it back takes a
  // separate Free.
  refs.count = 0;
}

// The binding is recorded twice, in the client and in the map by node, and the two must change
// together.
void BindTexture(ViewTextureClient* client, platform::Texture* texture) {
  client->binding = texture;
  if (client->node != nullptr) Bindings()[client->node] = texture;
}
void UnbindTexture(ViewTextureClient* client) {
  // Finds the map entry through the client's current node, so unbinding has to happen before the
  // node is replaced.
  if (client->node != nullptr) Bindings().erase(client->node);
  client->binding = nullptr;
}

// --- script class -----------------------------------------------------------------

bool EnabledGet(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* value) {
  return UiGetter<ViewTextureClient>(vm, self, argc, value,
                                     [](ViewTextureClient* c, ScriptValue* v) { ReturnBool(v, c->IsEnabled()); });
}
bool SourceGet(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* value) {
  return UiGetter<ViewTextureClient>(vm, self, argc, value,
                                     [](ViewTextureClient* c, ScriptValue* v) { ReturnObject(v, c->GetSource()); });
}
bool NodeNameGet(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* value) {
  return UiGetter<ViewTextureClient>(vm, self, argc, value,
                                     [](ViewTextureClient* c, ScriptValue* v) { ReturnString(v, c->nodeName.View()); });
}
bool NodeNameSet(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* value) {
  return UiSetter<ViewTextureClient>(vm, self, argc, value, [](ViewTextureClient* c, ScriptArguments& a) {
    const EngineString& name = a.String(0);
    if (!a.Failed()) c->SetNodeName(name);
  });
}

using ClientTable = ScriptBindingTableOf<6>;
// Width and height are plain fields because Assign reads them anew each frame. The other
// properties go through setters, since a change there has to register the client, replace a
// reference or look up the node again.
void BuildClientTable(ClientTable& t) {
  t.AddProperty(0xe14de274u, &EnabledGet, &UiBoolSet<&ViewTextureClient::SetEnabled>, ScriptPropertyNativeAccessors,
                t.Slot(0));
  t.AddProperty(0x08771759u, &UiIntFieldGet<&ViewTextureClient::width>, &UiIntFieldSet<&ViewTextureClient::width>,
                ScriptPropertyPlainField, t.Slot(1));
  t.AddProperty(0x4e3bdcd2u, &UiIntFieldGet<&ViewTextureClient::height>, &UiIntFieldSet<&ViewTextureClient::height>,
                ScriptPropertyPlainField, t.Slot(2));
  t.AddProperty(0x412bc032u, &SourceGet, &UiObjectSet<&ViewTextureClient::SetSource>, ScriptPropertyNativeAccessors,
                t.Slot(3));
  t.AddProperty(0x3f104ecfu, &UiObjectFieldGet<&ViewTextureClient::sceneObject>,
                &UiObjectSet<&ViewTextureClient::SetSceneObject>, ScriptPropertyNativeAccessors, t.Slot(4));
  t.AddProperty(0x87257b42u, &NodeNameGet, &NodeNameSet, ScriptPropertyNativeAccessors, t.Slot(5));
}
using ClientScript = NativeScriptClass<
    UiCountedClassTraits<ViewTextureClient, ViewTextureClient::ClassHash, &GetViewTextureClientTable, false>>;

}  // namespace

ScriptBindingTable* GetViewTextureClientTable() {
  static ClientTable table(&BuildClientTable);
  return &table;
}
ViewTextureClient* ViewTextureClientOf(ScriptObject* object) { return CountedNativeOf<ViewTextureClient>(object); }
void LoadViewTextureClientClass(ScriptClass* scriptClass) { ClientScript::Register(scriptClass); }
void ReleaseViewTextureClientClass() { ClientScript::Release(); }
ClassRef ViewTextureClientClass() { return ClientScript::Handle().Get(); }

platform::Texture* BoundViewTexture(const SceneNode* node) {
  const auto it = Bindings().find(node);
  return it != Bindings().end() ? it->second : nullptr;
}

SceneNode* FindViewTextureNode(ScriptObject* sceneObject, const EngineString& nodeName) {
  if (sceneObject == nullptr || sceneObject->IsDestroyed()) return nullptr;
  ScriptClass* scriptClass = ScriptVm::ClassOfObject(sceneObject);
  // The cast below is unchecked, so the script class is compared first; an object of another class
  // yields no node.
  if (scriptClass == nullptr || scriptClass->NameHash() != SceneObjectClassHash) return nullptr;
  auto* part = static_cast<RefHolderBase*>(WeakHolder::NativeOf(sceneObject));
  if (part == nullptr) return nullptr;
  ModelInstance* model = nullptr;
  // A model object carries its model itself; any other part reaches one through its owner, and a
  // part without an owner has none.
  if (auto* modelObject = dynamic_cast<ModelObject*>(part)) {
    model = modelObject->model;
  } else if (part->Owner() != nullptr) {
    model = part->Owner()->GetModelInstance();
  }
  if (model == nullptr) return nullptr;
  SceneNode* own = model->OwnNode();
  // An empty name selects the model's own node, so a client works without naming a node.
  if (own == nullptr || nodeName.Empty()) return own;
  return model->FindNodeByName(nodeName.View());
}

// --- ViewTextureClient --------------------------------------------------------------

void ViewTextureClient::Release(ViewTextureClient* client) {
  // fetch_sub returns the count before the decrement, so 1 means that this was the last holder.
  // The acquire-release order makes the other holders' earlier writes visible before the delete.
  if (client != nullptr && client->count.fetch_sub(1, std::memory_order_acq_rel) <= 1) delete client;
}

ViewTextureClient::~ViewTextureClient() {
  if (enabled != 0) {
    enabled = 0;
    // The weak block is still attached at this point, so Unregister can find this client through
    // its stored reference and unbind its texture. That is why the detach comes last.
    if (ViewTexturePool* pool = CurrentViewTexturePool()) pool->Unregister(node);
  }
  sceneObject.Reset();
  source.Release();
  // Catches a binding that Unregister did not remove, as when there is no current pool; its map
  // entry would otherwise outlive the client.
  if (binding != nullptr) UnbindTexture(this);
  weakSelf.Release();
  WeakRefBlock::DetachTarget(&weakBlock);
}

// References made here share the one weakBlock, so the single detach in the destructor turns them
// all null.
WeakRef ViewTextureClient::Weak() {
  WeakRef ref;
  ref.Assign(this, &weakBlock);
  return ref;
}

void ViewTextureClient::SetEnabled(bool on) {
  // Without a change nothing happens, so registering and unregistering alternate.
  if ((enabled != 0) == on) return;
  // Recorded even when there is no pool or no node yet. Refresh reads it and registers the client
  // once a node is found.
  enabled = on ? 1 : 0;
  ViewTexturePool* pool = CurrentViewTexturePool();
  if (pool == nullptr) return;
  if (on) {
    pool->Register(this);
  } else {
    pool->Unregister(node);
  }
}

void ViewTextureClient::Refresh() {
  SceneNode* found = FindViewTextureNode(sceneObject.Get(), nodeName);
  if (found == node) return;
  ViewTexturePool* pool = CurrentViewTexturePool();
  // Must come before the node is replaced, because both the search and the unbinding go by the old
  // node. When an enabled client moves from node A to node B, A loses its flags and entry here,
  // and B gains them below.
  if (pool != nullptr) pool->Unregister(node);
  node = found;
  if (enabled != 0 && pool != nullptr) pool->Register(this);
}

// The source is held weakly, so the client does not keep a movie view alive; null simply clears
// it.
void ViewTextureClient::SetSource(ScriptObject* object) {
  WeakRef ref;
  if (object != nullptr) ref.Assign(object, object->WeakBlockSlot());
  source = ref;
}

// Unlike the source, the scene object is held by a ScriptRef. The node depends on it, so it is
// looked up again at once.
void ViewTextureClient::SetSceneObject(ScriptObject* object) {
  sceneObject = ScriptRef(object);
  Refresh();
}

void ViewTextureClient::SetNodeName(const EngineString& name) {
  nodeName = name;
  Refresh();
}

ScriptRef ViewTextureClient::GetSource() const {
  auto* object = source.GetAs<ScriptObject>();
  // An object can still be reachable after scripts have destroyed it, so both conditions are
  // tested.
  return ScriptRef(object != nullptr && !object->IsDestroyed() ? object : nullptr);
}

UiMovieView* ViewTextureClient::SourceView() const { return MovieViewOf(GetSource().Get()); }

// --- ViewTexturePool --------------------------------------------------------------------

ViewTexturePool::ViewTexturePool(platform::TextureRegister* textures) : register_(textures) {
  registered_.Reserve(Capacity, UiWeakRefArrayWord);
  attached_.Reserve(Capacity, UiWeakRefArrayWord);
  // Without a register the pool has no textures to give; clients can still register, but Nearest
  // finds nothing for them.
  if (textures == nullptr) return;
  for (int32_t i = 0; i < TextureCount; ++i) {
    char name[48];
    std::snprintf(name, sizeof(name), map_hud::ViewTextureNameFormat, i);
    platform::Texture* texture = textures->CreateTexture(name, map_hud::ViewTextureUsage, 1, nullptr);
    // A texture that cannot be made leaves a gap, and the others keep their own index and size;
    // Nearest skips the gap.
    if (texture == nullptr) continue;
    texture->SetSize(map_hud::ViewTextureSizes[i][0], map_hud::ViewTextureSizes[i][1], 1, 0);
    textures_[i] = texture;
  }
}

ViewTexturePool::~ViewTexturePool() {
  // The flags live in the scene nodes and would outlast the pool. A later pool's Register would
  // take a leftover flag for a registration and return without adding the client.
  for (int32_t i = 0; i < registered_.count; ++i) {
    if (ViewTextureClient* client = ClientAt(registered_, i); client != nullptr && client->node != nullptr) {
      client->node->SetStateFlags(ViewTextureNodeBit | ViewTextureShowBit, false);
    }
  }
  // Has to run while attached_ still holds its references, as it reaches the clients through them.
  // It also destroys the assignments, so only raw storage is left to free.
  ClearFrame();
  ReleaseRefs(registered_);
  registered_.Free();
  attached_.Free();
  assignments_.Free();
  if (register_ != nullptr) {
    for (platform::Texture*& texture : textures_) {
      if (texture != nullptr) register_->ReleaseTexture(texture);
      texture = nullptr;
    }
  }
}

bool ViewTexturePool::Register(ViewTextureClient* client) {
  if (client == nullptr || client->node == nullptr) return false;
  MutexLock hold(lock_);
  SceneNode* node = client->node;
  // The node's flag stands for an existing entry, so a repeated call succeeds without adding a
  // duplicate. A node thus has at most one registered client.
  if ((node->stateFlags & ViewTextureNodeBit) != 0) return true;
  const bool renderable = node->hasMesh || node->itemCount > 0 || !node->items.empty();
  // Refused when the array is full or the node has neither a mesh nor items to show the texture
  // on; the node's flags stay clear in that case.
  if (registered_.count >= Capacity || !renderable) return false;
  node->SetStateFlags(ViewTextureNodeBit | ViewTextureShowBit, true);
  // Inserted in key order, which the binary searches in Unregister and RegisteredAt rely on.
  SortedInsertByKey(&registered_, client->Weak(), 1, &NodeKeyOf);
  return true;
}

void ViewTexturePool::Unregister(SceneNode* node) {
  // A node without the flag has no entry, so the call ends without taking the lock.
  if (node == nullptr || (node->stateFlags & ViewTextureNodeBit) == 0) return;
  MutexLock hold(lock_);
  node->SetStateFlags(ViewTextureNodeBit | ViewTextureShowBit, false);
  const int32_t at = BinarySearchByKey(registered_, reinterpret_cast<uintptr_t>(node), &NodeKeyOf);
  if (at < 0) return;
  if (ViewTextureClient* client = ClientAt(registered_, at)) UnbindTexture(client);
  ArrayAt<WeakRef>(registered_, at).Release();
  registered_.RemoveAt(at, 1, UiWeakRefArrayWord);
}

// Expects the caller to hold the pool's lock, as Attach does.
ViewTextureClient* ViewTexturePool::RegisteredAt(SceneNode* node) const {
  const int32_t at = BinarySearchByKey(registered_, reinterpret_cast<uintptr_t>(node), &NodeKeyOf);
  return at >= 0 ? ClientAt(registered_, at) : nullptr;
}

void ViewTexturePool::Attach(SceneNode* node, uint64_t mask) {
  if (node == nullptr || (node->stateFlags & ViewTextureNodeBit) == 0) return;
  MutexLock hold(lock_);
  ViewTextureClient* client = RegisteredAt(node);
  if (client == nullptr) return;
  // A node is attached once a frame.
  const uint64_t key = reinterpret_cast<uintptr_t>(node);
  // attached_ is in order of arrival and not of key, hence the linear search. A second attach in
  // the same frame returns here, so the mask of the first one stands.
  if (FindIndexByKey(static_cast<const WeakRef*>(attached_.items), attached_.count, key, &NodeKeyOf) >= 0) return;
  client->mask = mask;
  ::new (attached_.Grow(UiWeakRefArrayWord)) WeakRef(client->Weak());
}

// Picks the free texture with the smallest squared difference in size and returns -1 when none is
// free. Asked for 500 by 300, a 512 by 256 texture scores 144 + 1936 = 2080 and a 256 by 256 one
// scores 59536 + 1936 = 61472, so the first wins. A texture smaller than requested can be chosen.
// It marks nothing; callers set the used bit.
int32_t ViewTexturePool::Nearest(int32_t width, int32_t height) const {
  // A script's size may be any 32-bit value: the differences are taken in
  // 64 bits and the squared distance summed without sign, so the far ends
  // of the range still order by distance instead of wrapping.
  int32_t best = -1;
  uint64_t bestDistance = 0;
  for (int32_t i = 0; i < TextureCount; ++i) {
    if (textures_[i] == nullptr || (usedBits_ & (1u << i)) != 0) continue;
    const int64_t dw = int64_t{width} - textures_[i]->Width(), dh = int64_t{height} - textures_[i]->Height();
    const uint64_t distance = static_cast<uint64_t>(dw * dw) + static_cast<uint64_t>(dh * dh);
    // The strict comparison lets the lower index win a tie.
    if (best < 0 || distance < bestDistance) {
      best = i;
      bestDistance = distance;
    }
  }
  return best;
}

void ViewTexturePool::Assign(int32_t passes) {
  MutexLock hold(lock_);
  usedBits_ = 0;
  // A new frame: the layers the last one drew are no longer shown.
  drawnLayers_.clear();
  // A mask has 64 bits, one for each pass, and shifting by 64 or more would be undefined.
  for (int32_t pass = 0; pass < passes && pass < 64; ++pass) {
    const uint64_t bit = uint64_t{1} << pass;
    // Selects the clients whose first pass is this one, so movies needed earlier get first choice
    // of the textures. For pass 2, bit is 4 and earlier is 3: a mask of 6 is refused because it
    // was handled in pass 1, while a mask of 12 is taken.
    const uint64_t earlier = bit - 1;
    for (int32_t i = 0; i < attached_.count; ++i) {
      ViewTextureClient* client = ClientAt(attached_, i);
      // A client that already has a texture got it by sharing a view with an earlier one, so it
      // must not use up another.
      if (client == nullptr || client->node == nullptr || client->assigned != nullptr) continue;
      UiMovieView* view = client->SourceView();
      if (view == nullptr || (client->mask & bit) == 0 || (client->mask & earlier) != 0) continue;
      const int32_t index = Nearest(client->width, client->height);
      // With all textures in use, the client goes without one for this frame.
      if (index < 0) continue;
      usedBits_ |= 1u << index;
      ++assignedTotal_;
      platform::Texture* texture = textures_[index];
      Assignment assignment{texture, client->source, 0, 0, 0};
      const int32_t size[2] = {texture->Width(), texture->Height()};
      const int32_t origin[2] = {0, 0};
      // The movie is laid out to the chosen texture's size, not to the size the client asked for.
      view->context.SetViewport(size, origin);
      // All attached clients of the same view share this texture, whatever size they asked for.
      // The loop includes the client that started it, which is how its own mask gets in. Masks 1
      // and 4 combine to 5, so the texture is wanted in passes 0 and 2.
      for (int32_t j = 0; j < attached_.count; ++j) {
        ViewTextureClient* other = ClientAt(attached_, j);
        if (other == nullptr || other->node == nullptr || other->SourceView() != view) continue;
        BindTexture(other, texture);
        other->assigned = texture;
        assignment.mask |= other->mask;
      }
      ::new (assignments_.Grow(ElementWordOf<Assignment>())) Assignment(assignment);
    }
  }
  for (int32_t i = 0; i < assignments_.count; ++i) ArrayAt<Assignment>(assignments_, i).skip = 0;
}

void ViewTexturePool::Render(int32_t pass) {
  // Keeps the shift below within the 64 bits of a mask.
  if (pass < 0 || pass >= 64) return;
  struct Draw {
    ScriptRef source;  // held while its movie is drawn
    platform::Texture* texture;
  };
  std::vector<Draw> draws;
  {
    MutexLock hold(lock_);
    for (int32_t i = 0; i < assignments_.count; ++i) {
      Assignment& a = ArrayAt<Assignment>(assignments_, i);
      auto* object = a.source.GetAs<ScriptObject>();
      UiMovieView* view = object != nullptr && !object->IsDestroyed() ? MovieViewOf(object) : nullptr;
      if (view == nullptr || a.skip != 0 || (a.mask & (uint64_t{1} << pass)) == 0) continue;
      // The drawing device draws a texture's movie once a frame, into the
      // UI layer named by the texture, before any view's meshes sample it:
      // a later pass of the same frame finds it drawn.
      if (a.drawn != 0) continue;
      // Marked while the lock is held, so another call for a later pass cannot pick the same movie
      // again.
      a.drawn = 1;
      draws.push_back(Draw{ScriptRef(object), a.texture});
      // The nodes that show it sample that layer in this frame's drawing
      // (asked after the frame's reset has unbound them).
      for (int32_t j = 0; j < attached_.count; ++j) {
        ViewTextureClient* client = ClientAt(attached_, j);
        if (client != nullptr && client->node != nullptr && client->assigned == a.texture) {
          // Goes by the shared texture and not by this pass, so nodes that appear only in a later
          // pass are recorded now too.
          drawnLayers_[client->node] = a.texture;
        }
      }
    }
  }
  // Drawn outside the pool's lock: a movie's draw takes its view's lock,
  // which the script side holds while it registers clients with the pool.
  for (const Draw& draw : draws) {
    // Asked again because a script may destroy the object once the lock is released; the ScriptRef
    // keeps it reachable but not undestroyed.
    UiMovieView* view = !draw.source.Get()->IsDestroyed() ? MovieViewOf(draw.source.Get()) : nullptr;
    if (view == nullptr) continue;
    view->context.Draw();
    UiHostModule::RenderViewInto(&view->context, draw.texture, draw.texture->Width(), draw.texture->Height());
    // Counted outside the lock, hence the atomic; relaxed order is enough for a plain total.
    drawnTotal_.fetch_add(1, std::memory_order_relaxed);
  }
}

// Still answers after ClearFrame, because only the next Assign empties this map.
const void* ViewTexturePool::DrawnLayerOf(const SceneNode* node) const {
  MutexLock hold(lock_);
  const auto it = drawnLayers_.find(node);
  return it != drawnLayers_.end() ? it->second : nullptr;
}

void ViewTexturePool::ClearFrame() {
  MutexLock hold(lock_);
  for (int32_t i = 0; i < attached_.count; ++i) {
    ViewTextureClient* client = ClientAt(attached_, i);
    if (client != nullptr && client->node != nullptr && client->binding != nullptr) UnbindTexture(client);
    // Assign passes over clients that have a texture, so one left set here would keep the client
    // from being assigned in the next frame.
    if (client != nullptr) client->assigned = nullptr;
  }
  ReleaseRefs(attached_);
  // The elements were constructed in place, so they are destroyed by hand to release their source
  // references; the storage stays for reuse.
  for (int32_t i = 0; i < assignments_.count; ++i) ArrayAt<Assignment>(assignments_, i).~Assignment();
  assignments_.count = 0;
}

// Takes a texture out of the same set that Assign draws on. The mark lasts until Free or the next
// Assign, which clears all of them.
platform::Texture* ViewTexturePool::TakeNearest(int32_t width, int32_t height) {
  MutexLock hold(lock_);
  const int32_t index = Nearest(width, height);
  if (index < 0) return nullptr;
  usedBits_ |= 1u << index;
  return textures_[index];
}

void ViewTexturePool::Free(platform::Texture* texture) {
  MutexLock hold(lock_);
  for (int32_t i = 0; i < TextureCount; ++i) {
    // The null test matters because a null argument would otherwise match the slot of a texture
    // that was never created.
    if (textures_[i] == texture && texture != nullptr) usedBits_ &= ~(1u << i);
  }
}

// --- the module's pool and hooks ----------------------------------------------------------

void SetViewTexturePool(ViewTexturePool* pool) {
  {
    MutexLock hold(hudLock);
    g_pool = pool;
  }
  // The renderer asks which layer a node shows as it collects the meshes
  // (outside hudLock: its lock is taken before hudLock).
  SetNodeUiLayerSource(pool != nullptr ? NodeUiLayerSource(&DrawnLayerOfNode) : NodeUiLayerSource());
}

ViewTexturePool* CurrentViewTexturePool() {
  MutexLock hold(hudLock);
  return g_pool;
}

// Copies the node and mask out of the attachment through Attach, so nothing here keeps the
// attachment itself. Like the other hooks, it does nothing while no pool is set.
void PoolAttachHook(void* attachment) {
  auto* a = static_cast<ViewTextureAttachment*>(attachment);
  if (ViewTexturePool* pool = CurrentViewTexturePool(); pool != nullptr && a != nullptr) pool->Attach(a->node, a->mask);
}
void PoolAssignHook(int32_t passes) {
  if (ViewTexturePool* pool = CurrentViewTexturePool()) pool->Assign(passes);
}
void PoolRenderHook(int32_t pass) {
  if (ViewTexturePool* pool = CurrentViewTexturePool()) pool->Render(pass);
}
// Ends the frame's bindings; the layers drawn in it can still be asked for afterwards.
void PoolResetHook() {
  if (ViewTexturePool* pool = CurrentViewTexturePool()) pool->ClearFrame();
}

}  // namespace engine

#pragma once
// The view texture pool: UI movie views drawn into render textures that
// nodes of scene objects show. The pool owns twelve render textures of
// fixed sizes. Clients (script objects) name a source view, a scene object
// and a node, and register the node while they are enabled. Each frame the
// nodes to show a texture are attached with the passes they are drawn in;
// the assign step hands every attached client the free texture nearest to
// the size it asks for (clients of one source share one texture), binds it
// to the client's node, and the render step draws each source into its
// texture. The pool exists only when hudViewTexturesEnabled was on at
// start-up. The textures give the sizes and name the movies' pictures: the
// render step draws each source once a frame into a UI layer of the
// drawing device named by its texture, and the renderer, collecting the
// meshes, asks which layer a node shows (DrawnLayerOf).
#include <atomic>
#include <cstdint>
#include <map>

#include "core/events/engine_hooks.h"
#include "engine/array.h"
#include "engine/script/values/script_class.h"
#include "engine/script/values/script_object.h"
#include "engine/string.h"
#include "engine/sync.h"
#include "engine/weak_ref.h"

namespace engine {

struct SceneNode;
struct ScriptBindingTable;
class UiMovieView;
namespace platform {
class Texture;
class TextureRegister;
}  // namespace platform

// What the attach hook's callers hand over (the node and its pass mask) is
// ViewTextureAttachment, beside the hook lists.

class ViewTextureClient {
 public:
  static constexpr uint32_t ClassHash = 0x3624878eu;

  ViewTextureClient() = default;
  ViewTextureClient(const ViewTextureClient&) = delete;
  ViewTextureClient& operator=(const ViewTextureClient&) = delete;
  virtual ~ViewTextureClient();
  void AddRef() { count.fetch_add(1, std::memory_order_relaxed); }
  static void Release(ViewTextureClient* client);

  void SetEnabled(bool on);
  bool IsEnabled() const { return enabled != 0; }
  // Finds the node again and moves the registration when it changed.
  void Refresh();
  void SetSource(ScriptObject* object);
  void SetSceneObject(ScriptObject* object);
  void SetNodeName(const EngineString& name);
  ScriptRef GetSource() const;
  // The movie view behind the source; null when it is gone.
  UiMovieView* SourceView() const;
  // A counted weak reference to the client.
  WeakRef Weak();

  WeakRefBlock* weakBlock = nullptr;
  std::atomic<int32_t> count{1};
  WeakRef weakSelf;
  int32_t width = 0, height = 0;
  uint64_t mask = 0;
  platform::Texture* binding = nullptr;  // the texture bound to the node
  platform::Texture* assigned = nullptr;
  SceneNode* node = nullptr;
  WeakRef source;
  ScriptRef sceneObject;
  EngineString nodeName;
  uint8_t enabled = 0;
};

class ViewTexturePool {
 public:
  static constexpr int32_t TextureCount = 12;
  static constexpr int32_t Capacity = 128;

  // Makes the twelve textures in the register, as the sizes and names of
  // the UI layers their movies are drawn into (none without a register).
  explicit ViewTexturePool(platform::TextureRegister* textures);
  virtual ~ViewTexturePool();
  ViewTexturePool(const ViewTexturePool&) = delete;
  ViewTexturePool& operator=(const ViewTexturePool&) = delete;

  bool Register(ViewTextureClient* client);
  void Unregister(SceneNode* node);
  void Attach(SceneNode* node, uint64_t mask);
  void Assign(int32_t passes);
  void Render(int32_t pass);
  void ClearFrame();
  platform::Texture* TakeNearest(int32_t width, int32_t height);
  void Free(platform::Texture* texture);

  int32_t RegisteredCount() const { return registered_.count; }
  int32_t AttachedCount() const { return attached_.count; }
  int32_t AssignmentCount() const { return assignments_.count; }
  platform::Texture* TextureAt(int32_t index) const { return textures_[index]; }
  // Textures handed out since start, and their movies drawn.
  int64_t AssignedTotal() const { return assignedTotal_; }
  int64_t DrawnTotal() const { return drawnTotal_.load(std::memory_order_relaxed); }
  // The texture whose movie the render step drew for `node` this frame
  // (the key of the UI layer its mesh shows), kept past the frame's reset
  // until the next assign; null when none.
  const void* DrawnLayerOf(const SceneNode* node) const;

 private:
  struct Assignment {
    platform::Texture* texture;
    WeakRef source;
    uint8_t skip;
    uint64_t mask;
    uint8_t drawn;  // its movie drawn this frame
  };
  int32_t Nearest(int32_t width, int32_t height) const;
  ViewTextureClient* RegisteredAt(SceneNode* node) const;

  EngineArray registered_;  // WeakRef to clients, by node address
  EngineArray attached_;    // WeakRef to clients, in attach order
  mutable Mutex lock_;
  platform::TextureRegister* register_;
  platform::Texture* textures_[TextureCount] = {};
  EngineArray assignments_;  // Assignment
  uint32_t usedBits_ = 0;
  int64_t assignedTotal_ = 0;
  std::atomic<int64_t> drawnTotal_{0};
  std::map<const SceneNode*, platform::Texture*> drawnLayers_;  // under lock_
};

// The flag bits of a node registered with the pool.
inline constexpr uint32_t ViewTextureNodeBit = 1u << 9;
inline constexpr uint32_t ViewTextureShowBit = ViewTextureShowNodeBit;

// The texture the pool bound to a node, null when none.
platform::Texture* BoundViewTexture(const SceneNode* node);

// The node a client shows its texture on: the named node below the scene
// object's own node, or that node itself for an empty name; null when any
// step is missing.
SceneNode* FindViewTextureNode(ScriptObject* sceneObject, const EngineString& nodeName);

// The module's pool (under hudLock) and its hooks.
void SetViewTexturePool(ViewTexturePool* pool);
ViewTexturePool* CurrentViewTexturePool();
void PoolAttachHook(void* attachment);  // a ViewTextureAttachment
void PoolAssignHook(int32_t passes);
void PoolRenderHook(int32_t pass);
void PoolResetHook();

ViewTextureClient* ViewTextureClientOf(ScriptObject* object);
void LoadViewTextureClientClass(ScriptClass* scriptClass);
void ReleaseViewTextureClientClass();
ClassRef ViewTextureClientClass();
ScriptBindingTable* GetViewTextureClientTable();

}  // namespace engine

#pragma once
// Texture requests: scripts and the object model ask that a set of streamed
// textures stay requested at one of seven levels and wait until all of them
// have loaded. The registry counts, per texture and level, the live
// requests that hold it; it tells the texture register when a texture gains
// its first request and loses its last, and its flush (on the engine's
// update list) completes every request whose textures have loaded.
//
// Everything runs on the main thread; the counts are plain. Only the
// completion, which other threads may wait on, counts atomically.
#include <cstddef>
#include <cstdint>
#include <new>
#include <string_view>
#include <vector>

#include "engine/array.h"
#include "engine/future.h"
#include "engine/script/values/script_object.h"

namespace engine {

class ModelInstance;
struct ScriptBindingTable;
class ScriptClass;
class SceneNodeTree;
struct SceneNode;

namespace platform {
class Texture;
class TextureRegister;
}  // namespace platform

constexpr int32_t TextureRequestLevels = 7;
// Requests store 16-bit entry indices.
constexpr int32_t MaxRequestedTextures = 65536;

// The streaming bits the registry reads of a texture.
constexpr uint32_t TextureStreamedBit = 1u << 4;
constexpr uint32_t TextureResidentBit = 1u << 6;
// Still loading: streamed and not yet resident.
bool IsTextureLoading(const platform::Texture* texture);
// Whether a texture can be requested at all: an ordinary, streamed texture.
bool IsRequestableTexture(const platform::Texture* texture);

struct TextureRequestEntry {
  platform::Texture* texture = nullptr;
  // Counts wider than a byte: a popular texture does not wrap.
  uint32_t counts[TextureRequestLevels] = {};
  // The highest level with a nonzero count, -1 when none.
  int32_t ActiveLevel() const;
};

class TextureRequest {
 public:
  // Count 1, unregistered, level 1, a pending completion and a new script
  // promise (none without a promise class).
  TextureRequest();
  ~TextureRequest();
  TextureRequest(const TextureRequest&) = delete;
  TextureRequest& operator=(const TextureRequest&) = delete;
  // Requests live in the engine's secondary heap; a failed allocation gives
  // null, never an exception.
  static void* operator new(size_t size) noexcept;
  static void* operator new(size_t size, const std::nothrow_t&) noexcept { return operator new(size); }
  static void operator delete(void* block) noexcept;

  void AddRef() { ++count_; }
  // Drops one count; destroys the request at zero.
  static void Release(TextureRequest* request);
  int32_t RefCount() const { return count_; }

  // The script's release: the module registry lowers the request's counts.
  void Release();
  // The promise settles with the completion: resolved with a null object,
  // or rejected with the failure's code and message. The continuation holds
  // the promise, not the request, so a request that goes first leaves it
  // pending instead of dangling.
  void BindPromise();
  void GetPromiseObject(ScriptRef* out) const;
  const ScriptRef& Promise() const { return promise_; }
  // "texture request <id> level <level>"
  EngineString Describe() const;

  int32_t Id() const { return id_; }
  int32_t Level() const { return level_; }
  bool Released() const { return released_; }
  // Resolved with 0 when every texture has loaded.
  Future<int32_t>* Completion() const { return completion_.Get(); }
  const EngineArray& Entries() const { return entries_; }  // uint16_t

 private:
  friend class TextureRequestRegistry;
  int32_t count_ = 1;
  int32_t id_ = -1;
  int32_t level_ = 1;
  bool released_ = false;
  FutureRef<int32_t> completion_;
  ScriptRef promise_;
  EngineArray entries_;
};

class TextureRequestRegistry {
 public:
  explicit TextureRequestRegistry(platform::TextureRegister* manager) : manager_(manager) {}
  ~TextureRequestRegistry();
  TextureRequestRegistry(const TextureRequestRegistry&) = delete;
  TextureRequestRegistry& operator=(const TextureRequestRegistry&) = delete;

  // Registers an unregistered request for the textures at `level`. False,
  // and nothing changes, for a null or already registered request, a level
  // outside 0 to 6, or when the registry would pass MaxRequestedTextures
  // (logged). The registry takes its own reference.
  bool Register(TextureRequest* request, platform::Texture* const* textures, int32_t count, int32_t level);
  // Lowers the request's counts; a second release changes nothing. The
  // request is dropped, unresolved, by the next flush.
  void ReleaseRequest(TextureRequest* request);
  // Drops released requests and completes, in pending order, every request
  // none of whose textures is still loading.
  void Flush();

  int32_t EntryCount() const { return entries_.count; }
  const TextureRequestEntry* EntryAt(int32_t index) const;
  int32_t PendingCount() const { return pending_.count; }
  int32_t NextId() const { return nextId_; }
  platform::TextureRegister* Manager() const { return manager_; }
  // The module's registry is made before the module's device may exist.
  void SetManager(platform::TextureRegister* manager) { manager_ = manager; }

  // The module's registry, created at start-up.
  static bool Initialize();
  static void Shutdown();

 private:
  int32_t FindOrAddEntry(platform::Texture* texture);
  void Tell(platform::Texture* texture, bool requested);

  platform::TextureRegister* manager_;
  EngineArray entries_;  // TextureRequestEntry, never removed
  EngineArray pending_;  // TextureRequest*, counted, creation order
  int32_t nextId_ = 0;
};

// The texture streaming manager: the load groups it keeps are the requests.
using TextureStreamer = TextureRequestRegistry;

TextureRequestRegistry* GetTextureRequestRegistry();

// The textures a request can hold, gathered from nodes: each node's own
// textures (the textures named by its draw items' materials) that are
// ordinary (kind 1), not excluded (flag bit 14) and streamed; sorted by
// address, each once. A texture that fails the kind or exclusion test is
// logged by name (level 4); one without flag bit 49 gives the count the
// node's list took back to the manager at once.
class TextureCollection {
 public:
  explicit TextureCollection(platform::TextureRegister* manager) : manager_(manager) {}
  ~TextureCollection();
  TextureCollection(const TextureCollection&) = delete;
  TextureCollection& operator=(const TextureCollection&) = delete;
  void AddNode(const SceneNode* node);
  void AddSubtree(SceneNodeTree& tree, SceneNode* node);
  std::vector<platform::Texture*>& Textures() { return textures_; }

 private:
  void Add(platform::Texture* texture);
  platform::TextureRegister* manager_;
  std::vector<platform::Texture*> textures_;
  std::vector<platform::Texture*> held_;  // counts given back at the end
};
constexpr uint64_t TextureListedBit = uint64_t{1} << 49;

// Script-visible requests: a new object of the texture-request class whose
// native request is registered with the textures at `level` (the list is
// taken and left empty). `out` is null without the class or a VM; a
// request that cannot be made registers nothing. The label is not used.
void CreateTextureRequest(TextureRequestRegistry* registry, ScriptRef* out, std::vector<platform::Texture*>* textures,
                          int32_t level);
void RequestSceneObjectTextures(TextureRequestRegistry* registry, ScriptRef* out, ModelInstance* object,
                                int32_t level, std::string_view label);
void RequestNodeTextures(TextureRequestRegistry* registry, ScriptRef* out, SceneNodeTree& tree, SceneNode* node,
                         bool subtree, int32_t level, std::string_view label);
void RequestNodeListTextures(TextureRequestRegistry* registry, ScriptRef* out, SceneNodeTree& tree,
                             SceneNode* const* nodes, int32_t count, bool subtree, int32_t level,
                             std::string_view label);

// The texture-request class: its native part (a counted TextureRequest with
// its promise bound), the two methods, and the native of a live object.
inline constexpr uint32_t TextureRequestReleaseHash = 0xe6f5479cu;
inline constexpr uint32_t TextureRequestPromiseHash = 0x789cd1cbu;
bool CreateTextureRequestNative(ScriptClass* scriptClass, void* nativePart, ScriptObject* instance);
void LoadTextureRequestClass(ScriptClass* scriptClass);
// Its class handler.
inline void BindTextureRequestClass(ScriptClass* scriptClass) {
  LoadTextureRequestClass(scriptClass);
}
ScriptBindingTable* GetTextureRequestTable();
TextureRequest* TextureRequestOf(ScriptObject* object);

// The object model's node-group factory (installed with the registry): a
// request at the group's kind for the nodes' textures (the group's nodes
// are expanded already). Without the request class the request is native
// only and `out` stays null. False, and no request, for a kind outside 0
// to 6.
bool RequestNodeTextures(TextureRequestRegistry* registry, SceneNode* const* nodes, int32_t count, int32_t kind);
bool CreateNodeGroupRequest(ScriptRef* out, SceneNode* const* nodes, int32_t count, int32_t kind,
                            std::string_view name);
// The update-list function: flushes the module's registry.
void FlushTextureRequests();

}  // namespace engine

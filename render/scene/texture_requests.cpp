/*
 * Counts which textures are wanted at which level, tells the texture manager when one gains its
 * first request or loses its last, and completes a request once none of its textures is loading. A
 * collection gathers the distinct streamed textures of scene nodes, CreateTextureRequest wraps
 * them in a script object and registers them, and Flush settles what has finished. Requests store
 * indices into the registry's entry array, so entries must keep their places. Completion and
 * release are separate: a completed request still holds its counts until ReleaseRequest.
 */
#include "render/scene/texture_requests.h"

#include <algorithm>
#include <cstdio>
#include <new>
#include <string>
#include <utility>

#include "core/objects/models/model_object.h"
#include "core/scene/model_instance.h"
#include "engine/log.h"
#include "engine/memory.h"
#include "engine/script/binding_table.h"
#include "engine/script/values/script_class.h"
#include "platform/render/render_device.h"
#include "platform/render/texture_register.h"
#include "platform/scriptvm/script_vm.h"
#include "render/scene/scene_library.h"
#include "script/binding/signature.h"
#include "script/jobbindings/native_class.h"
#include "script/utility/bound_thunks.h"
#include "script/values/script_promise.h"

namespace engine {
namespace {

constexpr uint32_t EntryWord = ElementWordOf<TextureRequestEntry>();
// Goes with uint16_t elements: Register grows the index array with this word and the loops read it
// through ArrayAt<uint16_t>, so both must change together.
constexpr uint32_t IndexWord = 0x8000002;
constexpr uint32_t PointerWord = ElementWordOf<TextureRequest*>();
constexpr uint32_t UpdateFunctionWord = ElementWordOf<UpdateFunction>();
constexpr uint64_t TextureExcludedBit = uint64_t{1} << 14;

TextureRequestRegistry* g_registry = nullptr;

const char* NameOf(const platform::Texture* texture) { return texture != nullptr ? texture->Name() : ""; }

}  // namespace

bool IsTextureLoading(const platform::Texture* texture) {
  return texture != nullptr && texture->hasStreamingInfo && (texture->streamingFlags & TextureStreamedBit) != 0 &&
         (texture->streamingFlags & TextureResidentBit) == 0;
}

bool IsRequestableTexture(const platform::Texture* texture) {
  return texture != nullptr && texture->kind == 1 && (texture->flags & TextureExcludedBit) == 0 &&
         texture->hasStreamingInfo && (texture->streamingFlags & TextureStreamedBit) != 0;
}

// The highest level with a count wins: with requests at levels 1 and 3 it is 3, and once the one
// at 3 is released it is 1. Register and ReleaseRequest take -1 as "nobody wants this texture".
int32_t TextureRequestEntry::ActiveLevel() const {
  for (int32_t level = TextureRequestLevels - 1; level >= 0; --level) {
    if (counts[level] != 0) return level;
  }
  return -1;
}

TextureRequest::TextureRequest() : completion_(Future<int32_t>::Create()) {
  NewScriptPromise(&promise_);
  LogDirect(0, 1, "render", "TextureRequest", "texture request created");
}

TextureRequest::~TextureRequest() {
  LogDirect(0, 1, "render", "TextureRequest", "texture request %d destroyed", id_);
  entries_.Free();
}

// Being noexcept, it may return null, and the new expression then yields null without running the
// constructor. That is what gives the null checks after new TextureRequest() their effect.
void* TextureRequest::operator new(size_t size) noexcept {
  return EngineAllocSecondary(size, alignof(TextureRequest));
}

void TextureRequest::operator delete(void* block) noexcept { EngineFree(block); }

// Drops one reference. The overload without arguments does something else: it gives back the
// request's texture counts and leaves the reference count alone.
void TextureRequest::Release(TextureRequest* request) {
  if (request != nullptr && --request->count_ <= 0) delete request;
}

void TextureRequest::Release() {
  LogDirect(0, 1, "render", "TextureRequest::Release", "texture request %d released", id_);
  if (g_registry != nullptr) g_registry->ReleaseRequest(this);
}

namespace {

// Settles the request's promise from its completion.
class PromiseSettler final : public FutureContinuation<int32_t> {
 public:
  // Holds its own reference to the promise, so the promise can still be settled if the request's
  // script object is gone by then.
  explicit PromiseSettler(ScriptRef promise) : promise_(std::move(promise)) {}
  void OnValue(const int32_t&) override { ResolveScriptPromise(promise_, ScriptValue::FromObject(nullptr)); }
  void OnError(const FutureError& error) override {
    RejectScriptPromise(promise_, error.code, error.message.View());
  }

 private:
  ScriptRef promise_;
};

}  // namespace

// Called when a script object gets its native part. A request made directly in native code has no
// settler unless it calls this, and is followed through Completion instead.
void TextureRequest::BindPromise() {
  if (!promise_ || !completion_) return;
  auto* settler = new (std::nothrow) PromiseSettler(promise_);
  if (settler == nullptr) return;
  completion_->Then(SharedRef<FutureContinuation<int32_t>>::Adopt(settler));
}

void TextureRequest::GetPromiseObject(ScriptRef* out) const { *out = promise_; }

EngineString TextureRequest::Describe() const {
  // The buffer fits the longest text: 16 and 7 characters of wording plus two numbers of up to 11
  // characters make 45, and the terminator 46.
  char text[64];
  std::snprintf(text, sizeof(text), "texture request %d level %d", id_, level_);
  return EngineString(text);
}

// ---------------------------------------------------------------------------
// Collection

TextureCollection::~TextureCollection() {
  for (platform::Texture* texture : held_) manager_->ReleaseTexture(texture);
}

void TextureCollection::Add(platform::Texture* texture) {
  // The node's list hands out a count of each texture.
  ++texture->references;
  if ((texture->flags & TextureListedBit) == 0) {
    manager_->ReleaseTexture(texture);
  } else {
    // Keeps the count until the collection is destroyed. A texture met twice is held twice and
    // released twice, although textures_ lists it once.
    held_.push_back(texture);
  }
  if (texture->kind != 1 || (texture->flags & TextureExcludedBit) != 0) {
    LogDirect(0, 4, "render", "TextureCollection", "texture %s cannot be requested", texture->Name());
    return;
  }
  // A texture that is not streamed has nothing to wait for, so it is left out without the log line
  // the refusals above get.
  if (!texture->hasStreamingInfo || (texture->streamingFlags & TextureStreamedBit) == 0) return;
  // The list stays sorted by address, so one binary search finds both the duplicate and the
  // insertion point. A texture shared by three nodes is therefore counted once per request.
  // std::less orders unrelated pointers, which a plain < does not guarantee.
  auto at = std::lower_bound(textures_.begin(), textures_.end(), texture, std::less<platform::Texture*>());
  if (at == textures_.end() || *at != texture) textures_.insert(at, texture);
}

void TextureCollection::AddNode(const SceneNode* node) {
  if (node == nullptr || manager_ == nullptr) return;
  for (const DrawItem& item : node->items) {
    if (item.material == nullptr) continue;
    for (uint32_t layer : item.material->layers) {
      // The marker ends the list rather than leaving a gap: ids 4, 7, NoMaterialId, 9 look up 4
      // and 7, and 9 is not reached.
      if (layer == NoMaterialId) break;
      const MaterialEntry* entry = MaterialLibrary::Entry(layer);
      if (entry == nullptr || entry->name.Empty()) continue;
      // Copied into a string because the lookup needs a terminated name, which a view does not
      // promise.
      const std::string name(entry->name.View());
      platform::Texture* texture = manager_->FindTexture(name.c_str());
      if (texture != nullptr) Add(texture);
    }
  }
}

void TextureCollection::AddSubtree(SceneNodeTree& tree, SceneNode* node) {
  if (node == nullptr) return;
  for (SceneNode* n : tree.Subtree(node)) AddNode(n);
}

// ---------------------------------------------------------------------------
// Script-visible requests

void CreateTextureRequest(TextureRequestRegistry* registry, ScriptRef* out, std::vector<platform::Texture*>* textures,
                          int32_t level) {
  out->Reset();
  std::vector<platform::Texture*> list = std::move(*textures);
  textures->clear();
  auto* scriptClass = SceneClassRef(TextureRequestClassHash).GetAs<ScriptClass>();
  ScriptVm* vm = scriptClass != nullptr ? scriptClass->Vm() : nullptr;
  if (vm == nullptr) return;
  vm->CreateObject(vm->ObjectAllocator(), ClassRef::FromClass(scriptClass), out);
  TextureRequest* request = TextureRequestOf(out->Get());
  if (request == nullptr || registry == nullptr) return;
  // Keeps the request alive through registration independently of the script object that holds it.
  request->AddRef();
  registry->Register(request, list.data(), static_cast<int32_t>(list.size()), level);
  TextureRequest::Release(request);
}

void RequestSceneObjectTextures(TextureRequestRegistry* registry, ScriptRef* out, ModelInstance* object,
                                int32_t level, std::string_view) {
  // Without a registry the collection has no manager and stays empty. CreateTextureRequest then
  // still makes the script object but registers nothing.
  TextureCollection collection(registry != nullptr ? registry->Manager() : nullptr);
  if (object != nullptr) collection.AddSubtree(object->Nodes(), object->OwnNode());
  CreateTextureRequest(registry, out, &collection.Textures(), level);
}

void RequestNodeTextures(TextureRequestRegistry* registry, ScriptRef* out, SceneNodeTree& tree, SceneNode* node,
                         bool subtree, int32_t level, std::string_view label) {
  RequestNodeListTextures(registry, out, tree, &node, 1, subtree, level, label);
}

void RequestNodeListTextures(TextureRequestRegistry* registry, ScriptRef* out, SceneNodeTree& tree,
                             SceneNode* const* nodes, int32_t count, bool subtree, int32_t level, std::string_view) {
  TextureCollection collection(registry != nullptr ? registry->Manager() : nullptr);
  // Overlapping subtrees do no harm, as the collection lists a texture once. A null list skips the
  // loop, and null nodes are ignored by the collection.
  for (int32_t i = 0; i < count && nodes != nullptr; ++i) {
    if (subtree) {
      collection.AddSubtree(tree, nodes[i]);
    } else {
      collection.AddNode(nodes[i]);
    }
  }
  CreateTextureRequest(registry, out, &collection.Textures(), level);
}

// ---------------------------------------------------------------------------
// The class

bool CreateTextureRequestNative(ScriptClass*, void*, ScriptObject* instance) {
  auto* request = new TextureRequest();
  if (request == nullptr) return false;
  // Linked before the install, so the promise already follows the completion when the request
  // becomes reachable from its script object.
  request->BindPromise();
  if (!CountedNativeHolder<TextureRequest>::Install(instance, request)) TextureRequest::Release(request);
  return false;
}

TextureRequest* TextureRequestOf(ScriptObject* object) { return CountedNativeOf<TextureRequest>(object); }

namespace {

bool ReleaseThunk(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* argv, ScriptValue*) {
  return script::RunBoundMethod<TextureRequest>(vm, self, argc, 0, argv, &TextureRequestOf,
                                                [](TextureRequest& r, ScriptArguments&) { r.Release(); });
}

bool PromiseThunk(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* argv, ScriptValue* result) {
  return script::RunBoundMethod<TextureRequest>(vm, self, argc, 0, argv, &TextureRequestOf,
                                                [&](TextureRequest& r, ScriptArguments&) {
                                                  ScriptRef promise;
                                                  r.GetPromiseObject(&promise);
                                                  ReturnObject(result, std::move(promise));
                                                });
}

}  // namespace

ScriptBindingTable* GetTextureRequestTable() {
  static ScriptBindingTableOf<2> table([](ScriptBindingTableOf<2>& t) {
    t.AddMethod(TextureRequestReleaseHash, &ReleaseThunk, &CheckSignatureOf<expect::Void>, t.Slot(0));
    t.AddMethod(TextureRequestPromiseHash, &PromiseThunk, &CheckSignatureOf<expect::Class(ScriptPromiseClassHash)>,
                t.Slot(1));
  });
  return &table;
}

void LoadTextureRequestClass(ScriptClass* scriptClass) {
  if (scriptClass == nullptr) return;
  scriptClass->SetNativePartCallbacks(&CreateTextureRequestNative);
  ScriptVm::ApplyBindingTable(GetTextureRequestTable(), scriptClass);
}

TextureRequestRegistry::~TextureRequestRegistry() {
  // Pending requests go without completing.
  for (int32_t i = 0; i < pending_.count; ++i) TextureRequest::Release(ArrayAt<TextureRequest*>(pending_, i));
  pending_.Free();
  entries_.Free();
}

const TextureRequestEntry* TextureRequestRegistry::EntryAt(int32_t index) const {
  return index >= 0 && index < entries_.count ? &ArrayAt<TextureRequestEntry>(entries_, index) : nullptr;
}

void TextureRequestRegistry::Tell(platform::Texture* texture, bool requested) {
  if (manager_ != nullptr && texture != nullptr) manager_->SetTextureRequested(texture->Name(), requested);
}

// A texture whose counts fell to zero finds its old entry again. -1 means the limit is reached or
// the array could not grow. MaxRequestedTextures must stay within what a 16-bit index can address.
int32_t TextureRequestRegistry::FindOrAddEntry(platform::Texture* texture) {
  for (int32_t i = 0; i < entries_.count; ++i) {
    if (ArrayAt<TextureRequestEntry>(entries_, i).texture == texture) return i;
  }
  if (entries_.count >= MaxRequestedTextures) return -1;
  TextureRequestEntry entry;
  entry.texture = texture;
  if (entries_.Grow(EntryWord, &entry) == nullptr) return -1;
  return entries_.count - 1;
}

bool TextureRequestRegistry::Register(TextureRequest* request, platform::Texture* const* textures, int32_t count,
                                      int32_t level) {
  // An id other than -1 marks a request that was registered before, so each request registers at
  // most once. A count of zero is accepted and completes at the next Flush.
  if (request == nullptr || request->id_ != -1 || level < 0 || level >= TextureRequestLevels || count < 0 ||
      (count > 0 && textures == nullptr)) {
    return false;
  }
  // Every entry first, so a refusal part-way leaves the counts untouched
  // (entries made on the way stay at zero, as entries are never removed).
  EngineArray indices;
  for (int32_t i = 0; i < count; ++i) {
    const int32_t index = FindOrAddEntry(textures[i]);
    const auto index16 = static_cast<uint16_t>(index);
    // A failed lookup gives -1, which the cast above turns into 65535. The sign test comes first
    // in the condition, so that value is not stored.
    if (index < 0 || indices.Grow(IndexWord, &index16) == nullptr) {
      LogDirect(0, 4, "render", "TextureRequestRegistry::Register",
                "texture %s cannot be requested: the registry is full", NameOf(textures[i]));
      indices.Free();
      return false;
    }
  }
  TextureRequest* self = request;
  // The last step that can fail. The id, the level and the counts change only after it, so a
  // refusal needs no undoing.
  if (pending_.Grow(PointerWord, &self) == nullptr) {
    indices.Free();
    return false;
  }
  // The pending list's own reference, given back by Flush or by the registry's destructor.
  request->AddRef();
  request->id_ = nextId_++;
  request->level_ = level;
  request->entries_.Free();
  // The request takes over the array's storage, so indices must not be freed from here on.
  request->entries_ = indices;
  for (int32_t i = 0; i < request->entries_.count; ++i) {
    TextureRequestEntry& entry = ArrayAt<TextureRequestEntry>(entries_, ArrayAt<uint16_t>(request->entries_, i));
    // Tested before the increment, since afterwards the level is no longer -1. A first request at
    // level 3 tells the manager; a second one at level 1 finds level 3 active and does not.
    if (entry.ActiveLevel() == -1) Tell(entry.texture, true);
    ++entry.counts[level];
    LogDirect(0, 1, "render", "TextureRequestRegistry::Register", "texture %s level %d count %u",
              NameOf(entry.texture), level, entry.counts[level]);
  }
  return true;
}

void TextureRequestRegistry::ReleaseRequest(TextureRequest* request) {
  if (request == nullptr || request->released_) return;
  // Set before the other checks, so a repeated release does not lower the counts twice. The
  // request stays in the pending list until Flush takes it out.
  request->released_ = true;
  const int32_t level = request->level_;
  if (request->id_ == -1 || level < 0 || level >= TextureRequestLevels) return;
  for (int32_t i = 0; i < request->entries_.count; ++i) {
    TextureRequestEntry& entry = ArrayAt<TextureRequestEntry>(entries_, ArrayAt<uint16_t>(request->entries_, i));
    if (entry.counts[level] == 0) continue;
    --entry.counts[level];
    // Tested after the decrement, the mirror of Register: the manager hears of it when the last
    // count of all levels is gone, not when one level empties.
    if (entry.ActiveLevel() == -1) Tell(entry.texture, false);
    LogDirect(0, 1, "render", "TextureRequestRegistry::ReleaseRequest", "texture %s level %d count %u",
              NameOf(entry.texture), level, entry.counts[level]);
  }
}

void TextureRequestRegistry::Flush() {
  int32_t i = 0;
  // The index moves on only past requests that are kept, because RemoveAt brings the next one into
  // the current place. With A, B and C pending and B done, B goes at index 1 and C is looked at
  // there next.
  while (i < pending_.count) {
    TextureRequest* request = ArrayAt<TextureRequest*>(pending_, i);
    // A request released while still pending is dropped without resolving, so its promise is not
    // settled.
    if (!request->released_) {
      bool loading = false;
      for (int32_t e = 0; e < request->entries_.count && !loading; ++e) {
        loading = IsTextureLoading(ArrayAt<TextureRequestEntry>(entries_, ArrayAt<uint16_t>(request->entries_, e)).texture);
      }
      if (loading) {
        ++i;
        continue;
      }
      request->completion_->Resolve(0);
    }
    // Taken out of the list before the reference is dropped, as that may delete the request. Until
    // then the list's reference keeps it alive through Resolve.
    pending_.RemoveAt(i, 1, PointerWord);
    TextureRequest::Release(request);
  }
}

TextureRequestRegistry* GetTextureRequestRegistry() { return g_registry; }

void FlushTextureRequests() {
  if (g_registry != nullptr) g_registry->Flush();
}

bool TextureRequestRegistry::Initialize() {
  RegisterTextureRequestClass();
  if (g_registry == nullptr) {
    g_registry = new (std::nothrow) TextureRequestRegistry(platform::GetTextureRegister());
  }
  UpdateFunction flush = &FlushTextureRequests;
  UpdateFunctionList().Grow(UpdateFunctionWord, &flush);
  SetNodeGroupFactory(&CreateNodeGroupRequest);
  return true;
}

void TextureRequestRegistry::Shutdown() {
  EngineArray& list = UpdateFunctionList();
  for (int32_t i = 0; i < list.count; ++i) {
    if (ArrayAt<UpdateFunction>(list, i) == &FlushTextureRequests) {
      list.RemoveAt(i, 1, UpdateFunctionWord);
      break;
    }
  }
  // Cleared only while it is still this module's factory, so one installed later by other code
  // stays in place.
  if (GetNodeGroupFactory() == &CreateNodeGroupRequest) SetNodeGroupFactory(nullptr);
  // The flush function has left the update list by now, so the list no longer calls into the
  // registry being deleted.
  delete g_registry;
  g_registry = nullptr;
  UnregisterTextureRequestClass();
}

}  // namespace engine

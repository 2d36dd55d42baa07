#include "render/scene/texture_requests.h"

#include <new>

#include "core/objects/models/model_object.h"
#include "engine/log.h"
#include "engine/memory.h"
#include "platform/render/render_device.h"
#include "render/scene/scene_library.h"

namespace engine {
namespace {

constexpr uint32_t EntryWord = ElementWordOf<TextureRequestEntry>();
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

int32_t TextureRequestEntry::ActiveLevel() const {
  for (int32_t level = TextureRequestLevels - 1; level >= 0; --level) {
    if (counts[level] != 0) return level;
  }
  return -1;
}

TextureRequest::TextureRequest() : completion_(Future<int32_t>::Create()) {
  LogDirect(0, 1, "render", "TextureRequest", "texture request created");
}

TextureRequest::~TextureRequest() {
  LogDirect(0, 1, "render", "TextureRequest", "texture request %d destroyed", id_);
  entries_.Free();
}

void TextureRequest::Release(TextureRequest* request) {
  if (request != nullptr && --request->count_ <= 0) delete request;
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
    if (index < 0 || indices.Grow(IndexWord, &index16) == nullptr) {
      LogDirect(0, 4, "render", "TextureRequestRegistry::Register",
                "texture %s cannot be requested: the registry is full", NameOf(textures[i]));
      indices.Free();
      return false;
    }
  }
  TextureRequest* self = request;
  if (pending_.Grow(PointerWord, &self) == nullptr) {
    indices.Free();
    return false;
  }
  request->AddRef();
  request->id_ = nextId_++;
  request->level_ = level;
  request->entries_.Free();
  request->entries_ = indices;
  for (int32_t i = 0; i < request->entries_.count; ++i) {
    TextureRequestEntry& entry = ArrayAt<TextureRequestEntry>(entries_, ArrayAt<uint16_t>(request->entries_, i));
    if (entry.ActiveLevel() == -1) Tell(entry.texture, true);
    ++entry.counts[level];
    LogDirect(0, 1, "render", "TextureRequestRegistry::Register", "texture %s level %d count %u",
              NameOf(entry.texture), level, entry.counts[level]);
  }
  return true;
}

void TextureRequestRegistry::ReleaseRequest(TextureRequest* request) {
  if (request == nullptr || request->released_) return;
  request->released_ = true;
  const int32_t level = request->level_;
  if (request->id_ == -1 || level < 0 || level >= TextureRequestLevels) return;
  for (int32_t i = 0; i < request->entries_.count; ++i) {
    TextureRequestEntry& entry = ArrayAt<TextureRequestEntry>(entries_, ArrayAt<uint16_t>(request->entries_, i));
    if (entry.counts[level] == 0) continue;
    --entry.counts[level];
    if (entry.ActiveLevel() == -1) Tell(entry.texture, false);
    LogDirect(0, 1, "render", "TextureRequestRegistry::ReleaseRequest", "texture %s level %d count %u",
              NameOf(entry.texture), level, entry.counts[level]);
  }
}

void TextureRequestRegistry::Flush() {
  int32_t i = 0;
  while (i < pending_.count) {
    TextureRequest* request = ArrayAt<TextureRequest*>(pending_, i);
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
    platform::RenderDevice* device = platform::GetRenderDevice();
    g_registry = new (std::nothrow) TextureRequestRegistry(device != nullptr ? device->Textures() : nullptr);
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
  if (GetNodeGroupFactory() == &CreateNodeGroupRequest) SetNodeGroupFactory(nullptr);
  delete g_registry;
  g_registry = nullptr;
  UnregisterTextureRequestClass();
}

}  // namespace engine

/*
 * Lists the external resources of each animation asset and loads their data on demand.
 * BindAnimationResources fills an asset's entry from its root block, fixing kind, name and path
 * once; LoadAnimationResource later finds the resource by asset name and key, reads it from the
 * provider package or from disk, and keeps the block until it is unloaded. The entry list and the
 * provider are shared by all functions here, and the provider set while binding must also be set
 * while loading, since it decides what a stored path means.
 */
#include "anim/resource_cache.h"

#include <cstring>
#include <new>
#include <string>

#include "anim/asset_loader.h"
#include "engine/paths.h"
#include "engine/stream.h"
#include "platform/animation/animation_runtime.h"

namespace engine {

namespace {

// Both the entry list and each entry's resource list store pointers, so the same element word goes
// with every Grow and Free; the two must agree for an array.
constexpr uint32_t PointerWord = ElementWordOf<void*>();

EngineArray g_entries;  // AnimationResourceEntry*
// Borrowed: the cache opens and closes entries in the package but does not free it.
AssetPackage* g_provider = nullptr;

// The kind texts are the resource files' extensions.
struct KindText {
  uint8_t code;
  const char* text;
};
constexpr KindText KindTexts[] = {{0, "clip"}, {2, "pose"}, {3, "mask"}, {4, "curve"}};
constexpr const char* DefaultKindText = "res";

AnimationResourceEntry* EntryAt(int32_t i) { return ArrayAt<AnimationResourceEntry*>(g_entries, i); }

// folder + '/' + name + '.' + extension into a buffer of AssetPathCapacity.
bool JoinResourcePath(char (&buffer)[AssetPathCapacity], std::string_view folder, std::string_view name,
                      std::string_view extension) {
  const size_t length = folder.size() + 1 + name.size() + 1 + extension.size();
  // The two extra characters are the slash and the dot. "a/b", "walk" and "clip" make 3 + 1 + 4 +
  // 1 + 4 = 13 characters, and refusing a length equal to the capacity leaves room for the
  // terminator.
  if (folder.empty() || length >= AssetPathCapacity) return false;
  std::string joined;
  joined.reserve(length);
  joined.append(folder).append("/").append(name).append(".").append(extension);
  std::memcpy(buffer, joined.c_str(), joined.size() + 1);
  return true;
}

// Reads exactly the stream's length (at most MaxResourceBytes) into a
// 16-aligned block padded with zeros to a multiple of 16; the byte count,
// or -1.
int64_t ReadResourceStream(ByteStream* stream, void** data) {
  *data = nullptr;
  const int64_t n = stream->Size();
  if (n <= 0 || n > MaxResourceBytes) return -1;
  // Rounds up to a multiple of 16: 20 bytes take a block of 32, whose last 12 are zeroed below.
  // The size limit checked above keeps the result within 32 bits.
  const int64_t padded = (n + 15) & ~int64_t{15};
  void* block = AnimationRuntime::AllocateAligned(static_cast<uint32_t>(padded), 16);
  if (block == nullptr) return -1;
  // A short read counts as a failure; the block is freed and the caller's pointer stays null.
  if (stream->Read(block, static_cast<size_t>(n)) != static_cast<size_t>(n)) {
    AnimationRuntime::Free(block);
    return -1;
  }
  std::memset(static_cast<uint8_t*>(block) + n, 0, static_cast<size_t>(padded - n));
  *data = block;
  return n;
}

AnimationResource* FindByName(const char* assetName, uint32_t key) {
  if (assetName == nullptr) return nullptr;
  return FindAnimationResource(InternedString::FromCString(assetName), key);
}

}  // namespace

// The reverse of GetResourceKindText for the listed kinds. The default text is not in the table,
// so it maps to UnknownResourceKind.
uint8_t GetResourceKindCode(InternedString kindText) {
  for (const KindText& k : KindTexts) {
    if (InternedString::FromCString(k.text) == kindText) return k.code;
  }
  return UnknownResourceKind;
}

InternedString GetResourceKindText(uint8_t code) {
  for (const KindText& k : KindTexts) {
    if (k.code == code) return InternedString::FromCString(k.text);
  }
  return InternedString::FromCString(DefaultKindText);
}

AnimationResourceEntry* FindAnimationResourceEntry(InternedString assetName) {
  for (int32_t i = 0; i < g_entries.count; ++i) {
    if (EntryAt(i)->assetName == assetName) return EntryAt(i);
  }
  return nullptr;
}

AnimationResource* FindAnimationResource(InternedString assetName, uint32_t key) {
  AnimationResourceEntry* entry = FindAnimationResourceEntry(assetName);
  if (entry == nullptr) return nullptr;
  for (int32_t i = 0; i < entry->resources.count; ++i) {
    AnimationResource* resource = ArrayAt<AnimationResource*>(entry->resources, i);
    if (resource->key == key) return resource;
  }
  return nullptr;
}

int32_t AnimationResourceEntryCount() { return g_entries.count; }

void AddAnimationResourceEntry(InternedString assetName, std::string_view baseFolder) {
  if (FindAnimationResourceEntry(assetName) != nullptr) return;
  auto* entry = new (std::nothrow) AnimationResourceEntry();
  if (entry == nullptr) return;
  entry->assetName = assetName;
  entry->baseFolder = baseFolder;
  // The array stores the pointer and the cache owns the entry from then on; if the array can't
  // grow, the entry is deleted and the asset stays unlisted.
  if (g_entries.Grow(PointerWord, &entry) == nullptr) delete entry;
}

void AddAnimationResource(InternedString assetName, uint32_t key, const void* root, uint32_t rootSize) {
  AnimationResourceEntry* entry = FindAnimationResourceEntry(assetName);
  if (entry == nullptr || FindAnimationResource(assetName, key) != nullptr) return;
  auto* resource = new (std::nothrow) AnimationResource();
  if (resource == nullptr) return;
  // The list slot is taken before the fields are filled, so a failure to grow leaves nothing but
  // the object to delete.
  if (entry->resources.Grow(PointerWord, &resource) == nullptr) {
    delete resource;
    return;
  }
  resource->key = key;
  const char* kind = AnimationRuntime::GetResourceKind(root, rootSize, key);
  resource->kind = GetResourceKindCode(InternedString::FromCString(kind != nullptr ? kind : ""));
  const char* name = AnimationRuntime::GetResourceName(root, rootSize, key);
  resource->resourceName = name != nullptr ? name : "";
  // The name comes from the asset: one that leaves its folder gets no path.
  if (!IsContainedPath(resource->resourceName.View())) return;
  // The form of the path is settled here, while LoadAnimationResource chooses its reader by the
  // provider set at that later time.
  if (g_provider != nullptr) {
    resource->path = resource->resourceName;
    return;
  }
  char path[AssetPathCapacity];
  // A path that is too long leaves the resource listed with an empty path, which
  // LoadAnimationResource answers with null.
  if (JoinResourcePath(path, entry->baseFolder.View(), resource->resourceName.View(),
                       GetResourceKindText(resource->kind).View())) {
    resource->path = path;
  }
}

// May run again for the same asset: an existing entry and keys already listed are kept, along with
// any data they have loaded.
void BindAnimationResources(InternedString assetName) {
  const AnimationAssetContents* contents = FindAnimationAssetContents(assetName);
  if (contents == nullptr) return;
  AddAnimationResourceEntry(assetName, contents->folder.View());
  const uint32_t count = AnimationRuntime::GetResourceCount(contents->root, contents->rootSize);
  for (uint32_t i = 0; i < count; ++i) {
    AddAnimationResource(assetName, AnimationRuntime::GetResourceKey(contents->root, contents->rootSize, i),
                         contents->root, contents->rootSize);
  }
}

void* LoadAnimationResource(uint32_t key, const char* assetName) {
  AnimationResource* resource = FindByName(assetName, key);
  if (resource == nullptr) return nullptr;
  // A second request returns the same block, so the file is read and prepared once until the
  // resource is unloaded.
  if (resource->data != nullptr) return resource->data;
  if (resource->path.Empty()) return nullptr;
  void* data = nullptr;
  int64_t result = -1;
  if (g_provider != nullptr) {
    ByteStream* stream = g_provider->OpenEntry(resource->path.View());
    if (stream == nullptr) return nullptr;
    result = ReadResourceStream(stream, &data);
    g_provider->CloseEntry(stream);
  } else {
    int64_t size = 0;
    // The view is copied into a string because ReadFile takes a terminated C string.
    const std::string path(resource->path.View());
    result = AnimationRuntime::ReadFile(path.c_str(), &data, &size, 16);
  }
  if (result <= 0 || data == nullptr) return nullptr;
  const AnimResourceKind* kind = AnimationRuntime::FindResourceKind(resource->kind);
  if (kind == nullptr) {
    AnimationRuntime::Free(data);
    return nullptr;
  }
  // Stored only after the read and the kind check succeed, so a failed load leaves the pointer
  // null and a later request tries again. The prepare step then works on this block in place.
  resource->data = data;
  if (kind->prepare != nullptr) kind->prepare(data);
  return data;
}

void UnloadAnimationResource(uint32_t key, void*, const char* assetName) {
  AnimationResource* resource = FindByName(assetName, key);
  if (resource == nullptr || resource->data == nullptr) return;
  // The runtime lets go of what it holds for the data while the block is still readable; only then
  // is the memory freed. With the pointer cleared, the next request loads anew.
  AnimationRuntime::ReleaseResourceData(resource->data);
  AnimationRuntime::Free(resource->data);
  resource->data = nullptr;
}

void InstallResourceCallbacks() {
  AnimationRuntime::SetResourceCallbacks(&LoadAnimationResource, &UnloadAnimationResource);
}

void RemoveResourceCallbacks() {
  // Another owner's callbacks are left alone; the load callback stands for the pair.
  if (AnimationRuntime::GetResourceLoadCallback() == &LoadAnimationResource) {
    AnimationRuntime::SetResourceCallbacks(nullptr, nullptr);
  }
}

void SetResourceProvider(AssetPackage* package) { g_provider = package; }
void ClearResourceProvider() { g_provider = nullptr; }
AssetPackage* GetResourceProvider() { return g_provider; }

// Frees from the inside out: data, resource, the entry's list, the entry and at last the entry
// list. Pointers that LoadAnimationResource returned are invalid afterwards.
void ClearAnimationResources() {
  for (int32_t i = 0; i < g_entries.count; ++i) {
    AnimationResourceEntry* entry = EntryAt(i);
    for (int32_t r = 0; r < entry->resources.count; ++r) {
      AnimationResource* resource = ArrayAt<AnimationResource*>(entry->resources, r);
      if (resource->data != nullptr) AnimationRuntime::Free(resource->data);
      delete resource;
    }
    entry->resources.Free(PointerWord);
    delete entry;
  }
  g_entries.Free(PointerWord);
}

}  // namespace engine

/*
 * Loads named textures with their parameter boxes into one fixed table and turns an emitter's
 * resource items into projector records and a feature mask. EmitterResources::Load fills the table
 * under its lock; GetMask and BuildRecords then go through GpuResourceRef::Resolve, which searches
 * by name once and afterwards uses the slot in its cached id. Loading has to come before the first
 * Resolve, because a miss is remembered until the table's generation changes. The table's own
 * find, load and clear methods take no lock; that is left to the caller.
 */
#include "effects/particles/gpu_resources.h"

#include <cmath>
#include <cstring>

#include "engine/log.h"
#include "platform/render/render_device.h"
#include "platform/render/texture_register.h"

namespace engine {

namespace {

// constinit has these sites initialised before any dynamic initialiser runs, so early start-up
// code can already log through them.
constinit LogSite g_noDocument(5, "particles", "GPU resource '{}' has no effect document");
constinit LogSite g_noTextureName(5, "particles", "GPU resource document '{}' names no texture");
constinit LogSite g_noTexture(5, "particles", "GPU resource texture '{}' cannot be made");
constinit LogSite g_tableFull(4, "particles", "GPU resource table is full: '{}' refused");
constinit LogSite g_missing(5, "particles", "GPU resource '{}' is not loaded");
constinit LogSite g_loadFailed(5, "particles", "GPU resource '{}' of emitter '{}' failed to load");
constinit LogSite g_modeTwoOption(4, "particles", "emitter '{}': mode 2 with its second option is not supported");
constinit LogSite g_noKey(5, "particles", "emitter '{}': resource '{}' has no key scale");
constinit LogSite g_flatBox(5, "particles", "emitter '{}': resource '{}' has an empty box");
constinit LogSite g_flatSize(5, "particles", "emitter '{}': resource '{}' has an empty size");

constexpr uint32_t ResourceTextureUsage = 0xa000;

std::vector<GpuResourceDocument>& Documents() {
  static std::vector<GpuResourceDocument> documents;
  return documents;
}

float Volume(const Float3& v) { return v.x * v.y * v.z; }

uint32_t FloatBits(float f) {
  uint32_t bits = 0;
  std::memcpy(&bits, &f, 4);
  return bits;
}

}  // namespace

// The same path, compared exactly, overwrites the document in place, so a pointer to it then reads
// the new contents. A new path may make the vector reallocate, so pointers from
// FindGpuResourceDocument must not be kept across a registration.
void RegisterGpuResourceDocument(const GpuResourceDocument& document) {
  for (GpuResourceDocument& existing : Documents()) {
    if (existing.path == document.path.View()) {
      existing = document;
      return;
    }
  }
  Documents().push_back(document);
}

void ClearGpuResourceDocuments() { Documents().clear(); }

const GpuResourceDocument* FindGpuResourceDocument(std::string_view path) {
  for (const GpuResourceDocument& document : Documents()) {
    if (document.path.EqualsIgnoreCase(path)) return &document;
  }
  return nullptr;
}

EngineString GpuResourceDocumentPath(std::string_view name) {
  EngineString path("effects/resources/");
  path.Append(name);
  return path;
}

bool& GpuResourceLoadingOff() {
  static bool off = false;
  return off;
}

// ----- one resource ---------------------------------------------------------------

bool GpuResource::LoadByName(std::string_view name, uint32_t newId) {
  if (texture != nullptr) return true;
  const GpuResourceDocument* document = FindGpuResourceDocument(GpuResourceDocumentPath(name).View());
  if (document == nullptr) {
    g_noDocument.Log({name});
    return false;
  }
  return LoadFromDocument(document, newId);
}

bool GpuResource::LoadFromDocument(const GpuResourceDocument* document, uint32_t newId) {
  if (texture != nullptr) return true;
  if (document == nullptr) return false;
  if (document->textureName.Empty()) {
    g_noTextureName.Log({document->path.View()});
    return false;
  }
  platform::Texture* made =
      platform::GetTextureRegister()->CreateTexture(document->textureName.CStr(), ResourceTextureUsage, 1, nullptr);
  if (made == nullptr) {
    g_noTexture.Log({document->textureName.View()});
    return false;
  }
  // The entry is written only after the last failure exit, so a failed load leaves it unchanged.
  texture = made;
  paramsA = Float3{document->numbers[0], document->numbers[1], document->numbers[2]};
  paramsB = Float3{document->numbers[3], document->numbers[4], document->numbers[5]};
  id = newId;
  return true;
}

// Resetting the whole entry also clears the texture pointer, so a second call does not give the
// texture back twice.
void GpuResource::Release() {
  if (texture != nullptr) {
    platform::GetTextureRegister()->ReleaseTexture(texture);
  }
  *this = GpuResource{};
}

// ----- the table --------------------------------------------------------------------

GpuResource* GpuResourceTable::Find(std::string_view name) {
  for (int32_t i = 0; i < count_; ++i) {
    const platform::Texture* texture = entries_[i].texture;
    if (texture != nullptr && EqualsIgnoreCase(texture->Name(), name)) return &entries_[i];
  }
  return nullptr;
}

GpuResource* GpuResourceTable::Get(uint32_t index) {
  // The mask test comes first: an index above 255 is refused before the signed cast could turn a
  // huge one negative and let it pass the count test.
  return (index & 0xffu) == index && static_cast<int32_t>(index) < count_ ? &entries_[index] : nullptr;
}

bool GpuResourceTable::Append(const GpuResource& entry) {
  if (count_ >= Capacity) return false;
  entries_[count_++] = entry;
  return true;
}

bool GpuResourceTable::FindOrLoad(std::string_view name) {
  if (Find(name) != nullptr) return true;
  // Tested before loading, so a refused resource never creates a texture that no entry would hold.
  // NextId below encodes count_ as the slot, which is right only while Append follows with no
  // other append in between.
  if (count_ >= Capacity) {
    g_tableFull.Log({name});
    return false;
  }
  GpuResource entry;
  if (!entry.LoadByName(name, NextId())) return false;
  return Append(entry);
}

// A null document counts as success and adds nothing. Unlike FindOrLoad, this does not search for
// an entry that is already there.
bool GpuResourceTable::LoadFromDocument(const GpuResourceDocument* document) {
  if (document == nullptr) return true;
  if (count_ >= Capacity) {
    g_tableFull.Log({document->path.View()});
    return false;
  }
  GpuResource entry;
  if (!entry.LoadFromDocument(document, NextId())) return false;
  return Append(entry);
}

void GpuResourceTable::Clear(bool advance) {
  for (int32_t i = 0; i < count_; ++i) entries_[i].Release();
  count_ = 0;
  // The generation wraps at 24 bits because that is all an id has room for above its slot byte.
  // For example slot 5 in generation 3 has id 0x305; after an advance to 4, 0x305 >> 8 is still 3
  // and the id reads as stale. Without the advance, old ids stay current and address whatever
  // fills their slots next.
  if (advance) generation_ = (generation_ + 1) & 0xffffffu;
}

GpuResourceTable& GetGpuResourceTable() {
  static GpuResourceTable table;
  return table;
}

// ----- references -------------------------------------------------------------------

bool GpuResourceRef::IsStale(uint32_t generation) const {
  if (cached == Unresolved) return false;
  // Missing has no real generation in its upper bits, so a miss is compared through
  // missGeneration. Slots end at 63, so a real id never has the low byte 0xfe or 0xff and cannot
  // equal either marker.
  return cached == Missing ? missGeneration != generation : (cached >> 8) != generation;
}

GpuResource* GpuResourceRef::Resolve() {
  GpuResourceTable& table = GetGpuResourceTable();
  if (IsStale(table.Generation())) {
    MutexLock lock(table.Lock());
    // Asked again under the lock, since another thread may have refreshed this reference while
    // this one waited. The lock ends with the block, before the one below is taken.
    if (IsStale(table.Generation())) cached = Unresolved;
  }
  if (cached != Unresolved) return cached == Missing ? nullptr : table.Get(cached & 0xffu);
  MutexLock lock(table.Lock());
  if (cached != Unresolved) return cached == Missing ? nullptr : table.Get(cached & 0xffu);
  GpuResource* found = table.Find(name.View());
  if (found != nullptr) {
    cached = found->id;
  } else {
    g_missing.Log({name.View()});
    // The miss is cached too, so the search and the log message are not repeated for each call in
    // this generation.
    cached = Missing;
    missGeneration = table.Generation();
  }
  return found;
}

// ----- emitter resources --------------------------------------------------------------

bool EmitterResources::Load(const ResourceList& list, float activation, bool modeTwoOption,
                            std::string_view emitterName) {
  // Written as a negated >= so that a NaN activation is refused as well.
  if (!(activation >= ResourceEps)) return false;
  if (modeTwoOption) g_modeTwoOption.Log({emitterName});
  if (GpuResourceLoadingOff()) return true;
  GpuResourceTable& table = GetGpuResourceTable();
  MutexLock lock(table.Lock());
  // One lock spans the whole list. An item that fails is logged and the rest still load, so the
  // result stays true.
  for (const ResourceItem& item : list.items) {
    if (!item.enabled) continue;
    if (table.Find(item.ref.name.View()) != nullptr) continue;
    if (!table.FindOrLoad(item.ref.name.View())) g_loadFailed.Log({item.ref.name.View(), emitterName});
  }
  return true;
}

uint32_t EmitterResources::GetMask(ResourceList& list) {
  uint32_t mask = 0;
  for (ResourceItem& item : list.items) {
    if (!item.enabled) continue;
    // The bit comes from the low five bits of the slot, so slots 32 apart share one: ids 0x103 and
    // 0x123 both set bit 3.
    if (GpuResource* resource = item.ref.Resolve()) mask |= static_cast<uint32_t>(GpuFeatureBit(resource->id));
  }
  return mask;
}

void EmitterResources::BuildRecords(ResourceList& list, const ProjectorSource& source, float globalTime,
                                    ProjectorBlock& block) {
  // The scale applies to a, b, c, size and key, but not to the offsets, the fourth scalar or the
  // resource's box.
  const float s = source.scale * ProjectorGlobalScale;
  const float age = globalTime - source.startTime;
  for (ResourceItem& item : list.items) {
    if (!item.enabled) continue;
    GpuResource* resource = item.ref.Resolve();
    if (resource == nullptr) continue;
    if (std::fabs(item.key) < ResourceEps) {
      g_noKey.Log({source.emitterName, item.ref.name.View()});
      continue;
    }
    // The product is tested, so one flat axis is enough to drop the item: a box of 2 by 2 by 0 has
    // volume 0. A cube of side 0.005 goes too, at 1.25e-7. The absolute value lets a box with
    // swapped corners through.
    if (std::fabs(Volume(resource->paramsB - resource->paramsA)) < ResourceEps) {
      g_flatBox.Log({source.emitterName, item.ref.name.View()});
      continue;
    }
    if (std::fabs(Volume(item.size)) < ResourceEps) {
      g_flatSize.Log({source.emitterName, item.ref.name.View()});
      continue;
    }
    if (block.count >= 2) continue;  // a third resolved item is dropped
    // The count is not reset here, so records are added after those the block already holds.
    uint32_t* r = block.records[block.count++];
    float ox = item.offset.x, oy = item.offset.y, fourth = item.fourth;
    if (item.animated) {
      // With an offset of 0.25, a rate of 0.5 and an age of 2, the record gets 1.25.
      ox += age * item.rates.x;
      oy += age * item.rates.y;
      fourth += age * item.rates.z;
    }
    // The stand-in's textures are not animated: frame 0 of one frame; the
    // 16-bit value is the texture's width.
    const platform::Texture* texture = resource->texture;
    const float frame = 0.0f;
    const float frames = 1.0f;
    const float sixteen = texture != nullptr ? static_cast<float>(texture->Width() & 0xffff) : 0.0f;
    const float words[22] = {0.0f,
                             resource->paramsA.x, resource->paramsA.y, resource->paramsA.z,
                             resource->paramsB.x, resource->paramsB.y, resource->paramsB.z,
                             s * item.a, s * item.b, s * item.c, s * item.size.x, s * item.size.y,
                             s * item.size.z, ox, oy, fourth,
                             s * item.key, 0.0f, frame, frames, sixteen, 0.0f};
    for (int32_t w = 0; w < 22; ++w) r[w] = FloatBits(words[w]);
    // Words 0, 17 and 21 hold integers. They are stored after the loop because passing them
    // through float would change their bits.
    r[0] = resource->id & 0xffu;
    r[17] = item.value;
    // The first channel goes in the lowest byte: {255, 128, 0} packs to 0x0080ff.
    r[21] = uint32_t{item.colour[0]} | uint32_t{item.colour[1]} << 8 | uint32_t{item.colour[2]} << 16;
    const Matrix4 transform = source.transform != nullptr ? *source.transform : Matrix4::Identity();
    // The matrix fills words 22 to 37, the end of the 38-word record.
    std::memcpy(r + 22, &transform, 16 * sizeof(float));
  }
}

}  // namespace engine

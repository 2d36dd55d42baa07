// Static decals: generation jobs and their passes, which count the
// triangles of the receivers they clip into the ring, the collection of
// those counts a frame later (placing each decal in the ring, or dropping
// it when it clips nothing), the decal records, their batches, expiry and
// eviction.
#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>

#include "core/scene/model_instance.h"
#include "core/scene/scene_materials.h"
#include "effects/decals/decal_manager.h"
#include "engine/log.h"
#include "engine/random.h"
#include "render/frame/frame_journal.h"

namespace engine {

namespace {

constexpr const char* WildcardMaterialName = "*";

bool MaterialNameMatches(InternedString spawnName, InternedString material) {
  return !spawnName.IsSet() || spawnName.View().empty() || spawnName.View() == WildcardMaterialName ||
         spawnName == material;
}

// An empty list accepts every material, and so does a single unset, empty or wildcard entry
// anywhere in the list.
bool MaterialListMatches(const std::vector<InternedString>& list, InternedString material) {
  if (list.empty()) return true;
  for (InternedString entry : list) {
    if (entry == material || !entry.IsSet() || entry.View().empty() || entry.View() == WildcardMaterialName) {
      return true;
    }
  }
  return false;
}

// Keeps the list ordered by address, which lets the binary search drop duplicates. Once
// MaxDecalReceivers nodes are in, further ones are left out without notice.
void InsertSorted(std::vector<DecalReceiverNode*>& list, DecalReceiverNode* node) {
  auto at = std::lower_bound(list.begin(), list.end(), node);
  if (at != list.end() && *at == node) return;
  if (static_cast<int32_t>(list.size()) >= MaxDecalReceivers) return;
  list.insert(at, node);
}

const render::TextureRef& FixedDecalTexture() {
  static const render::TextureRef texture = render::TextureManager::CreateTexture("decal_fixed", 0, 1, nullptr);
  return texture;
}

// The word tests of a receiver (the node's kind word, first and second flag
// words), before its bounds are looked at.
bool ReceiverWordsAllow(uint32_t kindWord, uint32_t flags1, uint32_t flags2) {
  if ((flags2 & (ReceiverNoDecalBits | ReceiverSplitBit)) != 0) return false;
  if ((flags1 & ReceiverForbidBits) != 0) return false;
  return (kindWord & ReceiverKindForbidBit) == 0;
}

bool ReceiverMaterialAllows(uint32_t materialFlags) {
  if ((materialFlags & ReceiverMaterialBits) != 0) return true;
  LogDirect(0, 5, "decals", "CanReceive", "a receiver's material takes no decals");
  return false;
}

// The first Add copies its corners, so lo and hi hold nothing meaningful until grown is set;
// callers test grown before reading them.
struct BoundsUnion {
  Float3 lo, hi;
  bool grown = false;
  void Add(const Float3& a, const Float3& b) {
    if (!grown) {
      lo = a, hi = b, grown = true;
      return;
    }
    lo = Float3{std::min(lo.x, a.x), std::min(lo.y, a.y), std::min(lo.z, a.z)};
    hi = Float3{std::max(hi.x, b.x), std::max(hi.y, b.y), std::max(hi.z, b.z)};
  }
};

// A model node's world bounds: its mesh's corners placed by its world
// matrix (its position without triangles).
void NodeWorldBounds(const SceneNode& node, Float3* lo, Float3* hi) {
  BoundsUnion bounds;
  // Each corner is transformed before it is added, so the box fits the rotated mesh rather than a
  // rotated box around it.
  for (const Float3& corner : node.meshTriangles) {
    const Float3 p = node.world.TransformPoint(corner);
    bounds.Add(p, p);
  }
  if (!bounds.grown) bounds.Add(node.worldPosition, node.worldPosition);
  *lo = bounds.lo, *hi = bounds.hi;
}

// The flags of the material of the node's first mesh part (0 without one).
uint32_t FirstPartMaterialFlags(const SceneNode& node) {
  if (!node.HasItems()) return 0;
  const SceneMaterial* material = node.items[static_cast<size_t>(node.firstItem)].material;
  const MaterialEntry* entry = material != nullptr ? MaterialLibrary::Entry(material->layers[0]) : nullptr;
  return entry != nullptr ? entry->flags : 0;
}

}  // namespace

bool DecalManager::CanReceive(const DecalSpawn& spawn, const DecalReceiverNode* node) const {
  if (node == nullptr || !node->hasMesh) return false;
  if (!ReceiverWordsAllow(node->kindWord, node->flags1, node->flags2)) return false;
  const DecalBox box = spawn.GetBounds();
  if ((node->flags1 & ReceiverCompositeBit) != 0) {
    BoundsUnion parts;
    for (const DecalReceiverNode* part : node->parts) {
      if (part != nullptr && (part->flags2 & ReceiverPartSkipBits) == 0) parts.Add(part->boundsMin, part->boundsMax);
    }
    // Listed parts that are all left out bound it by the empty box, which
    // meets nothing; a node that lists none is not bounded.
    if (!node->parts.empty() && (!parts.grown || !BoxesMeet(parts.lo, parts.hi, box.min, box.max))) return false;
  } else if (!BoxesMeet(node->boundsMin, node->boundsMax, box.min, box.max)) {
    return false;
  }
  // The material test comes last because it logs a refusal; nodes already ruled out by flags or
  // bounds add no message.
  return ReceiverMaterialAllows(node->materialFlags);
}

// The same tests for a scene node, whose bounds are worked out from its mesh on each call instead
// of being read from stored fields, and whose material flags come from its first mesh part.
bool DecalManager::CanReceive(const DecalSpawn& spawn, const ModelInstance* owner, const SceneNode* node) const {
  if (node == nullptr || !node->hasMesh) return false;
  if (!ReceiverWordsAllow(node->typeWord, node->roleFlags, node->hideWord)) return false;
  const DecalBox box = spawn.GetBounds();
  Float3 lo, hi;
  if ((node->roleFlags & ReceiverCompositeBit) != 0) {
    // The listed nodes live in the owner's tree; a node outside a tree
    // lists none that can be found.
    BoundsUnion parts;
    const SceneNodeTree* tree = owner != nullptr ? &owner->Nodes() : node->GetNodeArray();
    for (int16_t id : node->partNodes) {
      const SceneNode* part = tree != nullptr ? tree->At(id) : nullptr;
      // Part ids that find no node are skipped like hidden parts. If no listed part remains, the
      // union stays ungrown and the node is refused below.
      if (part == nullptr || (part->hideWord & ReceiverPartSkipBits) != 0) continue;
      NodeWorldBounds(*part, &lo, &hi);
      parts.Add(lo, hi);
    }
    if (!node->partNodes.empty() && (!parts.grown || !BoxesMeet(parts.lo, parts.hi, box.min, box.max))) {
      return false;
    }
  } else {
    NodeWorldBounds(*node, &lo, &hi);
    if (!BoxesMeet(lo, hi, box.min, box.max)) return false;
  }
  return ReceiverMaterialAllows(FirstPartMaterialFlags(*node));
}

void DecalManager::SpawnStatic(const DecalSpawn& spawn) {
  for (int32_t i = 0; i < submitted_.count; ++i) {
    // Submitted jobs have already been generated, so replacement is not allowed here and any
    // overlap that counts drops the new decal.
    if (ClassifyDecalOverlap(jobs_[static_cast<size_t>(submitted_.items[i])].spawn, spawn, false) == 1) return;
  }
  std::vector<int32_t> replaced;
  for (int32_t i = 0; i < pending_.count; ++i) {
    const DecalJob& job = jobs_[static_cast<size_t>(pending_.items[i])];
    const int32_t result = ClassifyDecalOverlap(job.spawn, spawn, true);
    if (result == 1) return;
    if (result == 2) {
      // A passesDone other than -1 means a pass of this job has been collected and may already
      // have a decal in the ring, so the job can't be withdrawn and the new decal gives way.
      if (job.passesDone != -1) return;
      // Replaced jobs are just noted here. A later pending job may still block the new decal, and
      // then these must stay queued.
      replaced.push_back(pending_.items[i]);
    }
  }
  std::vector<DecalReceiverNode*> found;
  GetDecalReceiverIndex().Query(spawn.GetBounds(), &found);
  std::vector<DecalReceiverNode*> groups[3];
  for (DecalReceiverNode* node : found) {
    if (!CanReceive(spawn, node)) continue;
    const int32_t kind = std::min<int32_t>(node->receiverKind, 2);
    if (kind == 0 && (node->flags1 & ReceiverVolumeBit) == 0) continue;
    // Kind 2 and above goes to group 0, kind 1 to group 1 and kind 0 to group 2.
    // WriteGenerationConstants relies on this mapping when it treats group 2 as volume receivers.
    InsertSorted(groups[2 - kind], node);
  }
  bool freedReplaced = false;
  for (int32_t group = 0; group < 3; ++group) {
    if (groups[group].empty()) continue;
    const int32_t index = jobPool_.Take();
    // The new job is taken before the replaced ones are returned, so when the pool is empty the
    // old jobs survive instead of both being lost.
    if (index < 0) break;
    DecalJob& job = jobs_[static_cast<size_t>(index)];
    job.Init(spawn, group);
    job.receivers = groups[group];
    // Up to three jobs can come from one spawn, but the replaced ones may be returned just once.
    // Groups after the first can reuse the jobs this frees.
    if (!freedReplaced) {
      for (int32_t old : replaced) {
        pending_.Remove(old);
        ReturnJob(old);
      }
      freedReplaced = true;
    }
    pending_.Append(index);
  }
}

// Reserves a record, freeing active decals from the front of the list, where the oldest stand,
// until the pool yields one. It fails when no active decal is left to free, as when jobs hold the
// remaining records.
bool DecalManager::TakeStaticRecord(int32_t* record) {
  for (;;) {
    const int32_t index = staticPool_.Take();
    if (index >= 0) {
      *record = index;
      return true;
    }
    if (staticActive_.count == 0) return false;
    FreeStaticDecal(staticActive_.items[0]);
  }
}

// Clearing each slot index after giving it back makes a repeated call harmless. Static records
// stay with the job, so a job that is generated again keeps them.
void DecalManager::ReleaseJobSlots(DecalJob& job) {
  for (DecalJobPass& pass : job.passes) {
    if (pass.countSlot >= 0) DecalCountSlots().Give(pass.countSlot);
    pass.countSlot = -1;
  }
}

// Gives back whatever the job still holds. CollectJobResults clears staticDecal before handing a
// record on, so a record now owned by a decal is not returned here. Taking the index out of
// pending_ or submitted_ is left to the caller.
void DecalManager::ReturnJob(int32_t index) {
  DecalJob& job = jobs_[static_cast<size_t>(index)];
  ReleaseJobSlots(job);
  for (DecalJobPass& pass : job.passes) {
    if (pass.staticDecal >= 0) staticPool_.Give(pass.staticDecal);
    pass.staticDecal = -1;
  }
  job.receivers.clear();
  job.spawn = DecalSpawn{};
  job.group = 3;
  jobPool_.Give(index);
}

void DecalManager::SubmitPendingJobs() {
  // One marker around the whole pending stack, which writes on from the
  // ring cursor.
  JournalMarker marker(GetFrameJournal(), DecalGenerationMarker);
  writeVertex_ = static_cast<uint32_t>(ringCursor_);
  bool stop = false;
  while (pending_.count > 0 && !stop) {
    // Jobs are taken from the end, so the one queued last runs first. The entry is popped after
    // both passes succeed, which leaves a stopped job queued for a later call.
    const int32_t index = pending_.items[pending_.count - 1];
    DecalJob& job = jobs_[static_cast<size_t>(index)];
    const uint32_t jobStart = writeVertex_;
    // Starting after passesDone skips a pass that was already collected, so a job whose first pass
    // became a decal repeats just the second.
    for (int32_t pass = job.passesDone + 1; pass < 2; ++pass) {
      // A record reserved in an earlier attempt is still in place and is used again.
      if (job.passes[pass].staticDecal < 0 && !TakeStaticRecord(&job.passes[pass].staticDecal)) {
        job.passes[pass].staticDecal = -1;
        stop = true;
        break;
      }
      if (!GeneratePass(job, pass)) {
        stop = true;
        break;
      }
    }
    if (stop) {
      // A job whose passes did not all run is generated again as a whole:
      // its counts would be read against a ring cursor that moved on.
      ReleaseJobSlots(job);
      writeVertex_ = jobStart;
      break;
    }
    pending_.count--;
    submitted_.Append(index);
  }
}

void DecalManager::WriteGenerationConstants(const DecalJob& job, int32_t pass, const DecalReceiverNode& node) {
  uint32_t* w = generationConstants_;
  // The buffer holds 32-bit words, so floats are stored by bit pattern instead of being converted
  // to integers.
  const auto f = [](float v) { return std::bit_cast<uint32_t>(v); };
  const auto put = [&](int32_t at, const Float3& v) { w[at] = f(v.x), w[at + 1] = f(v.y), w[at + 2] = f(v.z); };
  const DecalSpawn& spawn = job.spawn;
  // The variant is an offset from the first material index of the type.
  w[0] = static_cast<uint32_t>(GetMaterialIndex(spawn.Descriptor()) + spawn.variant);
  w[1] = static_cast<uint32_t>(job.passes[pass & 1].staticDecal);
  // The job's group is 2 - the kind of its receivers; kind 0 receives
  // through its node's volume.
  w[2] = static_cast<uint32_t>(job.group == 2 ? ReceiverVolumeIndex(node.id) : -1);
  const Matrix4& m = spawn.placement;
  put(4, Float3{m.m[1][0], m.m[1][1], m.m[1][2]});
  put(8, Float3{m.m[2][0], m.m[2][1], m.m[2][2]});
  put(12, Float3{m.m[0][0], m.m[0][1], m.m[0][2]});
  put(16, spawn.position);
  // The size takes the fourth word after the position, which put leaves free.
  w[19] = f(spawn.size);
  put(20, job.bounds.min);
  put(24, job.bounds.max);
}

// Returns false just when no count slot is free. Running out of ring space still returns true and
// shows up later as written being below needed.
bool DecalManager::GeneratePass(DecalJob& job, int32_t pass) {
  const int32_t slot = DecalCountSlots().Take();
  job.passes[pass].countSlot = slot;
  if (slot < 0) return false;
  PassCount& count = counts_[slot];
  count = PassCount{};
  const DecalDescriptor* type = job.spawn.Descriptor();
  for (const DecalReceiverNode* node : job.receivers) {
    if ((node->drawFlags & ReceiverDrawBit) == 0) continue;
    if (pass == 1 && (node->drawFlags & ReceiverSecondPassBit) == 0) continue;
    if (pass == 0 ? !node->hasFirstPassSection : !node->hasSecondPassSection) continue;
    // A node is skipped when both the type's material list and the spawn's name reject its
    // material; matching either one is enough. A spawn without a type is not filtered by material.
    if (type != nullptr && !MaterialListMatches(type->receivingMaterials, node->materialName) &&
        !MaterialNameMatches(job.spawn.name, node->materialName)) {
      continue;
    }
    WriteGenerationConstants(job, pass, *node);
    // The node's triangles clipped to the decal, written while the ring
    // has room for them; past its end they are only needed.
    const uint32_t room = (static_cast<uint32_t>(DecalRingVertices) - std::min<uint32_t>(writeVertex_, DecalRingVertices)) / 3;
    // With 10 vertices left, room is 3 triangles. A node of 5 then adds 3 to written and 5 to
    // needed and moves the cursor by 9, which makes CollectJobResults generate the job again.
    const uint32_t written = std::min(room, node->triangles);
    writeVertex_ += 3 * written;
    count.written += written;
    // The sum is made in 64 bits and capped, so a huge total can't wrap round to a small one that
    // seems to fit.
    count.needed = static_cast<uint32_t>(std::min<uint64_t>(uint64_t{count.needed} + node->triangles, UINT32_MAX));
  }
  return true;
}

// Reading uses up the slot: it is zeroed and given back, so the caller has to forget its index. An
// invalid slot reads as zero counts, the same as a pass that clipped nothing.
void DecalManager::ReadPassCount(int32_t slot, uint32_t* written, uint32_t* needed) {
  *written = 0, *needed = 0;
  if (slot < 0 || slot >= MaxDecalCountSlots) return;
  *written = counts_[slot].written;
  *needed = counts_[slot].needed;
  counts_[slot] = PassCount{};
  DecalCountSlots().Give(slot);
}

// Visits jobs in the order they were submitted. The ring cursor moves forward by each decal's
// vertices and so retraces the positions the passes wrote to; changing the order would attach
// decals to the wrong ranges.
void DecalManager::CollectJobResults() {
  for (int32_t j = 0; j < submitted_.count; ++j) {
    const int32_t index = submitted_.items[j];
    DecalJob& job = jobs_[static_cast<size_t>(index)];
    for (int32_t pass = job.passesDone + 1; pass < 2; ++pass) {
      uint32_t written = 0, needed = 0;
      ReadPassCount(job.passes[pass].countSlot, &written, &needed);
      job.passes[pass].countSlot = -1;
      if (written < needed || static_cast<uint64_t>(ringCursor_) + 3ull * written > DecalRingVertices) {
        // The ring ran out: generate again from vertex 0. A pass that can
        // never fit drops its own job only.
        ringCursor_ = 0;
        ReleaseJobSlots(job);
        // Later jobs wrote behind this one, so their ranges no longer hold once the cursor is
        // reset. Their slots are released and they are queued again.
        for (int32_t later = j + 1; later < submitted_.count; ++later) {
          ReleaseJobSlots(jobs_[static_cast<size_t>(submitted_.items[later])]);
        }
        // The test uses needed, not written, because written is already cut to the room that was
        // left. A job too big for the whole ring would otherwise be queued again without end.
        if (3ull * needed > DecalRingVertices) {
          ReturnJob(index);
        } else {
          pending_.Append(index);
        }
        for (int32_t later = j + 1; later < submitted_.count; ++later) pending_.Append(submitted_.items[later]);
        submitted_.Clear();
        ExpireDecals();
        return;
      }
      // Recorded per pass, so if the second pass runs out of room the first one's decal is kept
      // and not generated twice.
      job.passesDone = pass;
      const int32_t record = job.passes[pass].staticDecal;
      // The record leaves the job here and goes either to the new decal or back to the pool.
      // Leaving it set would let ReturnJob give it back a second time.
      job.passes[pass].staticDecal = -1;
      if (written > 0) {
        CreateStaticDecal(job, record, static_cast<int32_t>(3 * written), pass);
      } else if (record >= 0) {
        staticPool_.Give(record);
      }
    }
    if (job.passesDone >= 1) ReturnJob(index);
  }
  submitted_.Clear();
  ExpireDecals();
}

void DecalManager::BuildRenderKey(const DecalJob& job, DecalRenderKey* key) {
  *key = DecalRenderKey{};
  const DecalDescriptor* type = job.spawn.Descriptor();
  if (type == nullptr) return;
  const int32_t mode = type->blendMode;
  key->blend = mode == 1 ? 2 : mode == 2 ? 1 : mode == 3 ? 3 : 0;
  // Modes 2 and 3 force the flag to 0, so types that differ in keyFlag alone can still share a
  // batch.
  key->flag = (mode == 2 || mode == 3) ? 0 : type->keyFlag;
  key->group = job.group == 0 ? 1 : job.group == 1 ? 0 : 2;
  int32_t variant = job.spawn.variant;
  // A variant outside the type's range is drawn anew for the key; the spawn keeps its own value.
  // With no variants it stays -1 and the atlas textures are empty.
  if (variant < 0 || variant >= type->VariantCount()) {
    RandomGenerator local(static_cast<uint32_t>(GlobalRandomGenerator().NextUpTo(32766)));
    variant = type->VariantCount() > 0 ? local.NextUpTo(type->VariantCount() - 1) : -1;
  }
  auto texture = [&](int32_t slot) {
    const int32_t entry = variant >= 0 ? FindAtlasEntry(*type, variant, slot) : -1;
    return entry >= 0 ? atlas_[static_cast<size_t>(entry)].texture : render::TextureRef{};
  };
  key->textures[0] = texture(0);
  key->textures[2] = texture(1);
  key->textures[3] = FixedDecalTexture();
  // Atlas slots 2 and 3 land crosswise in key entries 5 and 4, and entry 1 keeps its default.
  key->textures[4] = texture(3);
  key->textures[5] = texture(2);
}

void DecalManager::CreateStaticDecal(const DecalJob& job, int32_t record, int32_t vertexCount, int32_t pass) {
  if (record < 0 || record >= MaxStaticDecals) return;
  DecalRenderKey key;
  BuildRenderKey(job, &key);
  std::vector<DecalBatch>& batches = batches_[pass & 1];
  int32_t batch = -1;
  // Decals with equal keys share a batch within their pass. Decals store the batch's index, so
  // removing or reordering batches would break them; FreeStaticDecal therefore takes out the
  // member and leaves an emptied batch standing.
  for (size_t i = 0; i < batches.size(); ++i) {
    if (batches[i].key == key) {
      batch = static_cast<int32_t>(i);
      break;
    }
  }
  if (batch < 0) {
    batches.push_back(DecalBatch{});
    batches.back().key = key;
    batch = static_cast<int32_t>(batches.size() - 1);
  }
  StaticDecal& decal = statics_[static_cast<size_t>(record)];
  decal.spawn = job.spawn;
  decal.firstVertex = ringCursor_;
  decal.vertexCount = vertexCount;
  decal.minQualityLevel = job.spawn.Descriptor() != nullptr ? job.spawn.Descriptor()->minQualityLevel : 0;
  decal.createTime = DecalTime();
  decal.index = record;
  decal.batch = batch;
  decal.seen = 0;
  decal.pass = pass;
  decal.indices.resize(static_cast<size_t>(vertexCount));
  // Indices are absolute ring positions in 16 bits, so the ring may hold at most 65536 vertices.
  for (int32_t j = 0; j < vertexCount; ++j) decal.indices[static_cast<size_t>(j)] = static_cast<uint16_t>(ringCursor_ + j);
  batches[static_cast<size_t>(batch)].members.push_back(record);
  if (!decal.proxyInitialized) {
    decal.cullProxy.Init(6, 0);
    decal.proxyInitialized = true;
  }
  OrientedBox sphere;
  sphere.extent = Float3{job.spawn.size, job.spawn.size, job.spawn.size};
  // The origin is the low corner and must be taken before the extent is doubled to the full edge.
  // Position (10, 0, 0) with size 2 gives origin (8, -2, -2) and extent 4.
  sphere.origin = job.spawn.position - sphere.extent;
  sphere.extent = sphere.extent * 2.0f;
  decal.cullProxy.SetBox(sphere);
  ringCursor_ += vertexCount;
  // The caller has checked that the range fits, so a decal is not split across the end; the cursor
  // returns to 0 when the range ends exactly there.
  if (ringCursor_ >= DecalRingVertices) ringCursor_ = 0;
  grid_.AddDecal(record, job.spawn.GetBounds());
  staticActive_.Append(record);
  // Must follow the append, since the eviction takes the last active entry as the newest decal.
  EvictOverlappedRanges();
}

// The record must be active, because it goes back to the pool without a further check. The batch
// outlives the decal even when this was its last member.
void DecalManager::FreeStaticDecal(int32_t record) {
  if (record < 0 || record >= MaxStaticDecals) return;
  StaticDecal& decal = statics_[static_cast<size_t>(record)];
  if (decal.batch >= 0 && decal.batch < static_cast<int32_t>(batches_[decal.pass & 1].size())) {
    std::vector<int32_t>& members = batches_[decal.pass & 1][static_cast<size_t>(decal.batch)].members;
    auto it = std::find(members.begin(), members.end(), record);
    if (it != members.end()) members.erase(it);
  }
  // The grid is given the bounds the decal was added with, so this has to come before the spawn is
  // reset.
  grid_.RemoveDecal(record, decal.spawn.GetBounds());
  staticPool_.Give(record);
  staticActive_.Remove(record);
  decal.cullProxy.Release();
  decal.proxyInitialized = false;
  decal.indices.clear();  // storage kept for reuse
  decal.spawn = DecalSpawn{};
  decal.batch = -1;
}

// Frees every decal from the oldest up to the last one whose vertices the newest overwrites,
// including any between that don't overlap. With older ranges 0-30, 30-60 and 60-90 and a newest
// of 0-45, the highest overlap is index 1 and the first two go.
void DecalManager::EvictOverlappedRanges() {
  if (staticActive_.count < 2) return;
  const StaticDecal& newest = statics_[static_cast<size_t>(staticActive_.items[staticActive_.count - 1])];
  const int32_t s = newest.firstVertex, c = newest.vertexCount;
  int32_t highest = -1;
  for (int32_t j = 0; j < staticActive_.count - 1; ++j) {
    const StaticDecal& other = statics_[static_cast<size_t>(staticActive_.items[j])];
    // Ranges are half open, so one that ends where the other starts does not count as overlapping.
    if (other.firstVertex < s + c && s < other.firstVertex + other.vertexCount) highest = j;
  }
  // Each call removes the front entry and the rest move down, so index 0 is the next oldest every
  // time.
  for (int32_t n = 0; n <= highest; ++n) FreeStaticDecal(staticActive_.items[0]);
}

void DecalManager::ExpireDecals() {
  // Expired indices are gathered first, because freeing a decal changes the active list being
  // walked.
  std::vector<int32_t> expired;
  for (int32_t i = 0; i < staticActive_.count; ++i) {
    StaticDecal& decal = statics_[static_cast<size_t>(staticActive_.items[i])];
    const DecalDescriptor* type = decal.spawn.Descriptor();
    float lifetime = 0.0f;
    // A type whose Lifetime returns false, or a missing type, does not age out.
    const bool aged = type != nullptr && type->Lifetime(&lifetime) && DecalAge(decal.createTime) > lifetime;
    if (aged || (decal.spawn.oneShot != 0 && decal.seen != 0)) expired.push_back(decal.index);
    // Set after the expiry test, so a one-shot decal first found visible in this call lasts until
    // the next one.
    if (decal.proxyInitialized && decal.cullProxy.IsVisible(0, view_)) decal.seen = 1;
  }
  for (int32_t index : expired) FreeStaticDecal(index);
  expired.clear();
  for (int32_t i = 0; i < dynamicActive_.count; ++i) {
    const DynamicDecal& decal = dynamics_[static_cast<size_t>(dynamicActive_.items[i])];
    const DecalDescriptor* type = decal.spawn.Descriptor();
    float lifetime = 0.0f;
    // Dynamic decals go by age alone; the one-shot rule is not applied to them.
    if (type != nullptr && type->Lifetime(&lifetime) && DecalAge(decal.createTime) > lifetime) expired.push_back(decal.index);
  }
  for (int32_t index : expired) FreeDynamicDecal(index);
  if (!expired.empty() && staticActive_.count > 0) {
    const StaticDecal& newest = statics_[static_cast<size_t>(staticActive_.items[staticActive_.count - 1])];
    const int32_t end = newest.firstVertex + newest.vertexCount;
    ringCursor_ = end >= DecalRingVertices ? 0 : end;
  }
}

}  // namespace engine

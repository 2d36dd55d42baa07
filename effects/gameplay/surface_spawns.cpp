/*
 * Places the objects, mark and particle effect of a surface table row at a hit or a given matrix.
 * SpawnFromRows and SpawnFromRowsAt pick the row; the first goes on through SpawnAtHit, which
 * builds a transform from the normal or direction, and the second hands its matrix straight to
 * SpawnWithTransform, where both paths meet. There the handler's gate runs before anything is
 * made, then one CreateObject call for each slot in range, then the mark and the effect. The
 * position enters the definition's history last, so a spawn does not count against its own density
 * limit. Random numbers and time come from replaceable global sources, while the statistics are a
 * plain global without a lock.
 */
#include "effects/gameplay/surface_spawns.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>

#include "core/entity/entity.h"
#include "core/entity/transform_attachment.h"
#include "core/jobs/frame_pacing.h"
#include "core/objects/models/object_creation.h"
#include "core/objects/object_attachments.h"
#include "core/objects/object_lifetimes.h"
#include "core/objects/transform_holder.h"
#include "core/scene/mesh_streams.h"
#include "core/scene/model_instance.h"
#include "views/view_registry.h"
#include "effects/decals/decal_descriptor.h"
#include "effects/decals/decal_manager.h"
#include "effects/decals/decal_spawn.h"
#include "effects/gameplay/effect_requests.h"
#include "effects/gameplay/gameplay_script_classes.h"
#include "effects/gameplay/particle_effect_module.h"
#include "effects/runtime/effect_component.h"
#include "effects/runtime/effect_object_pool.h"
#include "effects/runtime/effect_owner.h"
#include "effects/runtime/effect_script_natives.h"
#include "effects/runtime/hit_effects.h"
#include "effects/types/catalogues.h"
#include "engine/random.h"
#include "physics/hit_surface.h"
#include "script/shared/vector_ops.h"

namespace engine::gameplay {

namespace {

float DefaultRandom() { return GlobalRandomGenerator().NextFloat(); }
float DefaultClock() { return TotalTime; }

// Neither source is ever null: both start at a default and the setters swap null for it, so
// NextRandom and Now call through without a check.
std::atomic<SpawnRandomSource> g_random{&DefaultRandom};
std::atomic<SpawnClockSource> g_clock{&DefaultClock};
// The value is raised before use, so the first name ends in 1.
std::atomic<uint32_t> g_spawnCounter{0};
SpawnStats g_stats;

float NextRandom() { return g_random.load()(); }
float Now() { return g_clock.load()(); }

// The name is interned on the first call, not during static initialisation, and reused afterwards.
InternedString DefaultSurface() {
  static const InternedString name = InternedString::FromCString(DefaultSurfaceName);
  return name;
}

// A linear search: when two rows share a key the first one wins.
int32_t FindRowByName(const std::vector<RecordMapEntry>& rows, InternedString name) {
  for (size_t i = 0; i < rows.size(); ++i) {
    if (rows[i].key == name) return static_cast<int32_t>(i);
  }
  return -1;
}

// The parent surface of a name: the parent entry's name when that entry has
// a parent of its own, else empty (the root is never a row's surface).
InternedString ParentSurface(const TypeRecordRegistry* surfaces, InternedString name) {
  const MemberDesc* entry = surfaces->FindType(name.View());
  if (entry == nullptr) return {};
  // A type's category is looked up as the name of its parent type.
  const MemberDesc* parent = surfaces->FindType(entry->category.View());
  if (parent == nullptr || parent == entry) return {};
  // A parent whose own category is not registered is the root. With a under b under c and c's
  // category unknown, a gives b, but b gives an empty name.
  if (surfaces->FindType(parent->category.View()) == nullptr) return {};
  return InternedString::FromText(TextRef(parent->name.View().data(), static_cast<int64_t>(parent->name.View().size())));
}

// The key is the definition's address, so history belongs to one definition object: two
// definitions with equal contents keep separate histories.
uint64_t HistoryKey(const SurfaceSpawnDefinition& definition) { return reinterpret_cast<uintptr_t>(&definition); }

TimedPositionHistory::Entry* FindHistory(const SurfaceSpawnDefinition& definition) {
  TimedPositionHistory* history = GetSpawnHistory();
  if (history == nullptr) return nullptr;
  const uint64_t key = HistoryKey(definition);
  for (TimedPositionHistory::Entry& entry : history->entries) {
    if (entry.nameKey == key) return &entry;
  }
  return nullptr;
}

// A row that holds another record type gives null, which the callers test before they use it.
const SurfaceSpawnDefinition* DefinitionOf(const DescriptorRef& row) {
  return dynamic_cast<const SurfaceSpawnDefinition*>(row.Get());
}

SurfaceSpawnHandler* HandlerOf(const DescriptorRef& row) {
  return dynamic_cast<SurfaceSpawnHandler*>(GetRecordHandler(GetEffectSpawnClassDesc(), &row));
}

// A frame whose up axis (row 1) is n, at p.
Matrix4 OrientedAt(const Float3& p, const Float3& axis) {
  Float3 up = axis;
  NormalizeVector3OrUp(&up);
  // The helper axis must not be parallel to up, or the cross product below would vanish; near the
  // z axis the x axis takes over. For up (0,1,0) the helper is z, which gives x (1,0,0) and z
  // (0,0,1), the unrotated frame.
  const Float3 reference = std::fabs(up.z) < 0.9f ? Float3{0.0f, 0.0f, 1.0f} : Float3{1.0f, 0.0f, 0.0f};
  Float3 x = Cross(up, reference);
  NormalizeVector3OrUp(&x);
  const Float3 z = Cross(x, up);
  Matrix4 m = Matrix4::Identity();
  m.m[0][0] = x.x, m.m[0][1] = x.y, m.m[0][2] = x.z;
  m.m[1][0] = up.x, m.m[1][1] = up.y, m.m[1][2] = up.z;
  m.m[2][0] = z.x, m.m[2][1] = z.y, m.m[2][2] = z.z;
  m.SetTranslation(p);
  return m;
}

// A random direction within the spread cone around `axis` (unit length).
Float3 DirectionInCone(const Float3& axis, float halfAngle) {
  const Matrix4 frame = OrientedAt({}, axis);
  // Drawing the cosine evenly, not the angle, spreads directions evenly over the cone's cap
  // instead of crowding them at its axis. With a half angle of 0.35 the cosine's lower end is
  // about 0.939, so a draw of 0.5 gives about 0.970, or 0.247 radians off the axis.
  const float cosTheta = 1.0f - NextRandom() * (1.0f - std::cos(halfAngle));
  // Rounding can push the difference slightly below zero, and the square root of that would be
  // NaN.
  const float sinTheta = std::sqrt(std::max(0.0f, 1.0f - cosTheta * cosTheta));
  const float phi = NextRandom() * kTwoPi;
  // The cosine goes into y because OrientedAt puts the cone's axis in row 1.
  const Float3 local{sinTheta * std::cos(phi), cosTheta, sinTheta * std::sin(phi)};
  Float3 out = frame.TransformDirection(local);
  NormalizeVector3OrUp(&out);
  return out;
}

void PlaceMark(const SurfaceSpawnDefinition& definition, const SurfaceHit& hit, const Matrix4& transform,
               float scale) {
  const Float3 position = transform.GetTranslation();
  // The floor keeps the size positive: a scale of zero or less gives a mark of SpawnEpsilon.
  const float size = std::max(scale * definition.range.markSize, SpawnEpsilon);
  // The statistics are written before the decal manager is looked up, so they change even when no
  // manager exists and no decal is made.
  ++g_stats.marks;
  g_stats.lastMarkPosition = position;
  g_stats.lastMarkSize = size;
  g_stats.lastMarkParameter = definition.range.markParameter;
  DecalManager* manager = GetDecalManager();
  if (manager == nullptr) return;
  auto* type = GetParticleEffectClassDesc()->FindMember(DecalDescriptorTypeName);
  if (type == nullptr || !type->DefaultDescriptor()) return;
  DecalSpawn spawn;
  DecalSpawn::FromMatrix(&spawn, InternedString(), type->DefaultDescriptor(), hit.hit, transform);
  // Position and size are set after FromMatrix has filled the spawn, so these values are the ones
  // that count.
  spawn.position = position;
  spawn.size = size;
  manager->Spawn(spawn, false);
}

// The definition's particle effect at the hit, facing along the transform.
void PlayEffect(const SurfaceSpawnDefinition& definition, const SurfaceHit& hit, const Matrix4& transform) {
  // A definition without a particle record, or whose record names no effect, plays nothing; the
  // counter rises only when the play call reports success.
  const auto* record = dynamic_cast<const ParticleEffectRecord*>(definition.particleEffect.Get());
  if (record == nullptr || record->effect.Empty()) return;
  const std::string_view name = record->effect.View();
  const InternedString type = InternedString::FromText(TextRef(name.data(), static_cast<int64_t>(name.size())));
  if (PlayParticleEffectAtHit(type, hit.hit, transform)) ++g_stats.effects;
}

// Has the signature the factory hook expects. It is installed by the initialiser of the constant
// below, whose comma expression makes the call and then yields true.
EffectRequestHandler* NewSurfaceSpawnHandler(std::string_view typeName) { return new SurfaceSpawnHandler(typeName); }
// The spawn classes get this behaviour wherever the program has it.
const bool g_spawnFactoryInstalled = (SetSpawnHandlerFactory(&NewSurfaceSpawnHandler), true);

}  // namespace

Float3 SurfaceHit::Position() const {
  const Vector4 p = hit.GetPosition();
  return {p.x, p.y, p.z};
}

SurfaceHit MakeSurfaceHitAt(const Float3& position) {
  SurfaceHit out;
  out.hit.hit = true;
  out.hit.SetPosition(Vector4{position.x, position.y, position.z, 0.0f});
  out.hit.SetNormal(Vector4{0.0f, 1.0f, 0.0f, 0.0f});
  out.atPoint = true;
  return out;
}

int32_t FindSurfaceRow(const std::vector<RecordMapEntry>& rows, InternedString surface) {
  // An unnamed surface gets no row at all, not even the default one.
  if (!surface.IsSet() || surface.View().empty()) return -1;
  const TypeRecordRegistry* surfaces = GetSurfaceClassDesc();
  // A cycle in the surface data ends after as many steps as there are types.
  int32_t steps = surfaces->TypeCount() + 1;
  // The surface's own name is tried first and each round moves one parent up, so the nearest
  // ancestor with a row wins. With 5 registered types the loop looks at 6 names at most.
  for (InternedString name = surface; name.IsSet() && !name.View().empty() && steps-- > 0;
       name = ParentSurface(surfaces, name)) {
    const int32_t found = FindRowByName(rows, name);
    if (found >= 0) return found;
  }
  // Reached when no name on the way up had a row; the result is still -1 if the table has no
  // default row.
  return FindRowByName(rows, DefaultSurface());
}

bool SphereInView(const View& view, const Float3& centre, float radius) {
  const Float3 relative = centre - view.Position();
  const Float3 right{view.world.m[0][0], view.world.m[0][1], view.world.m[0][2]};
  const Float3 up{view.world.m[1][0], view.world.m[1][1], view.world.m[1][2]};
  const Float3 forward{view.world.m[2][0], view.world.m[2][1], view.world.m[2][2]};
  const float depth = Dot(relative, forward);
  // The whole sphere lies behind the camera plane. No far plane is tested, so distance alone does
  // not reject a sphere.
  if (depth + radius <= 0.0f) return false;
  const float halfHeight = std::tan(0.5f * view.verticalFovDegrees * kDegreesToRadians);
  // The field of view is vertical, so the horizontal slope follows from the aspect. At 90 degrees
  // and a ratio of 0.5625 the slopes are 1 and about 1.78.
  const float halfWidth = view.heightOverWidth > 0.0f ? halfHeight / view.heightOverWidth : halfHeight;
  // A centre behind the camera whose sphere still reaches in front is tested as if it were at
  // depth 0, where only the slack counts.
  const float d = std::max(depth, 0.0f);
  // The sphere's reach sideways is widened by its radius over the plane's slope.
  const float slackY = radius * std::sqrt(1.0f + halfHeight * halfHeight);
  const float slackX = radius * std::sqrt(1.0f + halfWidth * halfWidth);
  // With those slopes, a sphere of radius 1 at depth 10 passes up to about 11.41 off the axis
  // vertically and about 19.82 sideways.
  return std::fabs(Dot(relative, up)) <= d * halfHeight + slackY &&
         std::fabs(Dot(relative, right)) <= d * halfWidth + slackX;
}

bool SpawnGatePasses(const SurfaceSpawnDefinition& definition, const Float3& position) {
  if (!definition.gated) return true;
  // The draw is below 1, so a chance of 1 always passes. The draw is taken before the cheaper
  // tests, so each gated check uses up one random number.
  if (NextRandom() > definition.chance) return false;
  bool allowed = false;
  const int32_t views = CountViews();
  // One view that accepts the position is enough, and without any view a gated definition does not
  // spawn.
  for (int32_t i = 0; i < views && !allowed; ++i) {
    const View* view = GetView(i);
    if (view == nullptr) continue;
    const float distance = Distance(view->Position(), position);
    // A distance of 0 switches its test off. With nearDistance 50 and farDistance 20, a spot 10
    // away passes, one 30 away passes only if its sphere is in view, and one 60 away is refused
    // for this view.
    if (definition.nearDistance != 0.0f && distance > definition.nearDistance) continue;
    if (definition.farDistance != 0.0f && distance > definition.farDistance) {
      allowed = SphereInView(*view, position, definition.viewRadius);
    } else {
      allowed = true;
    }
  }
  if (!allowed) return false;
  if (definition.densityRadius != 0.0f) {
    if (TimedPositionHistory::Entry* entry = FindHistory(definition)) {
      const RingArray<TimedPosition>& ring = entry->ring;
      const float now = Now();
      int32_t count = 0;
      // Walks from the newest entry at the tail to older ones, wrapping below slot 0: in a ring of
      // 8 slots with the tail at 1, step 3 gives -2 and so slot 6.
      for (int32_t k = 0; k < ring.size; ++k) {
        int32_t slot = ring.tail - k;
        if (slot < 0) slot += ring.Count();
        const TimedPosition& at = ring.slots[static_cast<size_t>(slot)];
        // Entries were added in time order, so once one is outside the window the rest are older
        // still.
        if (now - at.time > definition.densityWindow) break;
        // The count must exceed the limit: with densityMax 3, three close entries still pass and
        // the fourth one found refuses the spawn.
        if (Distance(at.position, position) < definition.densityRadius && ++count > definition.densityMax) {
          return false;
        }
      }
    }
  }
  return true;
}

void AddSpawnPosition(const SurfaceSpawnDefinition& definition, const Float3& position) {
  if (std::fabs(definition.densityRadius) < SpawnEpsilon) return;
  TimedPositionHistory* history = GetSpawnHistory();
  if (history == nullptr) return;
  TimedPosition& slot = history->RingFor(HistoryKey(definition)).PushSlot();
  slot.position = position;
  // The gate and the pruning subtract this time from the same clock. Changing the clock source
  // while entries exist changes their ages.
  slot.time = Now();
}

void PruneSpawnHistory(const SurfaceSpawnDefinition& definition) {
  TimedPositionHistory::Entry* entry = FindHistory(definition);
  if (entry == nullptr) return;
  const float now = Now();
  RingArray<TimedPosition>& ring = entry->ring;
  // The front holds the oldest entry, so the loop can stop at the first one young enough. With
  // times 0, 5 and 28 and the clock at 33, only the entry at 0 goes: its age of 33 exceeds 30,
  // while 28 does not.
  while (!ring.Empty() && now - ring.Front().time > SpawnHistoryAge) {
    ring.Front() = TimedPosition{};
    ring.PopFront();
  }
}

int32_t SpawnHistoryCount(const SurfaceSpawnDefinition& definition) {
  const TimedPositionHistory::Entry* entry = FindHistory(definition);
  return entry != nullptr ? entry->ring.size : 0;
}

// The base ignores the owner; the parameter is there for handlers that override the gate.
bool SurfaceSpawnHandler::ShouldSpawn(const SurfaceSpawnDefinition& definition, const Float3& position,
                                      CompositeObject*) {
  return SpawnGatePasses(definition, position);
}

int32_t HitBone::FindIndex(const MeshStreams& mesh, int32_t triangle) {
  if (!mesh.Skinned() || triangle < 0 || triangle >= mesh.TriangleCount()) return -1;
  // Three corners with four bones each name at most twelve distinct bones, which is the size of
  // these arrays.
  int32_t bones[MaxBones];
  float weights[MaxBones];
  int32_t count = 0;
  for (int32_t corner = 0; corner < 3; ++corner) {
    // Widened before the multiplication, so a large triangle index cannot overflow 32 bits.
    const uint32_t v = mesh.indices[static_cast<size_t>(triangle) * 3 + static_cast<size_t>(corner)];
    if (v >= mesh.vertices.size()) return -1;
    const MeshVertex& vertex = mesh.vertices[v];
    for (int32_t k = 0; k < 4; ++k) {
      const int32_t bone = vertex.boneIndices[k];
      // Weights are stored as bytes, so 255 stands for a full weight of 1.
      const float weight = static_cast<float>(vertex.boneWeights[k]) / 255.0f;
      int32_t at = 0;
      while (at < count && bones[at] != bone) ++at;
      if (at == count) {
        if (count == MaxBones) continue;  // a thirteenth bone is not counted
        bones[count] = bone;
        weights[count++] = 0.0f;
      }
      weights[at] += weight;
    }
  }
  int32_t best = -1;
  // Starts below zero so that a bone whose weights sum to 0 can still be chosen. If bone 4 has
  // bytes 128, 64 and 0 and bone 7 has 127, 191 and 255, the sums are about 0.75 and 2.25 and bone
  // 7 wins.
  float bestWeight = -1.0f;
  for (int32_t i = 0; i < count; ++i) {
    if (weights[i] > bestWeight) {
      bestWeight = weights[i];
      best = bones[i];
    }
  }
  // The range check is what lets Find index boneNodes with the result directly.
  return best >= 0 && static_cast<size_t>(best) < mesh.boneNodes.size() ? best : -1;
}

const SceneNode* HitBone::Find(const SurfaceHit& hit) {
  if (hit.mesh == nullptr || hit.model == nullptr) return nullptr;
  const int32_t bone = FindIndex(*hit.mesh, hit.triangle);
  // boneNodes turns the mesh's bone index into a node index of the model's tree; the two
  // numberings are not interchangeable.
  return bone >= 0 ? hit.model->Nodes().At(hit.mesh->boneNodes[static_cast<size_t>(bone)]) : nullptr;
}

CompositeObject* SurfaceSpawnHandler::CreateObject(const SurfaceSpawnDefinition&, const SpawnSlot& slot,
                                                   const SurfaceHit& hit, const EngineString& name, CompositeObject*,
                                                   const Matrix4& transform) {
  // The chance is drawn before the other refusals, so each call uses up a random number even when
  // the slot then makes nothing. A scripted random source has to allow for that.
  if (NextRandom() > slot.chance) return nullptr;
  if ((slot.staticOnly && hit.HasBody()) || (hit.flags & SurfaceHit::NoObjectsFlag) != 0) return nullptr;
  if (slot.asset.View().empty()) return nullptr;
  CompositeObject* object = nullptr;
  bool pooled = false;
  EffectObjectPool* pool = GetWrappedPool(GetInstancePool());
  if (pool != nullptr && pool->Has(slot.asset.View())) {
    object = reinterpret_cast<CompositeObject*>(pool->Take(slot.asset.View()));
    // Once the pool has this asset, an empty take ends the slot: no new object is created in its
    // place.
    if (object == nullptr) return nullptr;
    // A new object gets its placement from the source below, but a pooled one still has its old
    // one and must be moved.
    if (TransformHolder* holder = ObjectTransformHolder(object)) {
      if (Entity* entity = holder->GetEntity()) entity->MoveTo(transform, 1);
    }
    // It went back to the pool when its effects ran out: they start again.
    if (EffectComponent* effects = OwnerEffectComponent(reinterpret_cast<EffectOwner*>(object))) effects->RestartAll();
    pooled = true;
  } else {
    ObjectSource source;
    source.typeName = slot.asset;
    // Only newly made objects get the generated name; it is not passed to pooled ones.
    source.name = name;
    source.placement = transform;
    object = CreateObjectFromSourceAs(slot.asset.View(), &source);
  }
  if (object == nullptr) return nullptr;
  ++g_stats.objects;
  if (pooled) ++g_stats.pooled;
  // Attached objects follow the hit body's node from the hit frame on.
  // On a skinned model the bone under the hit carries it, keeping where it
  // was placed; else the hit body's node.
  if ((slot.attachToBody && hit.HasBody()) || slot.attachToTriangle || slot.attachToBone) {
    const SceneNode* bone = HitBone::Find(hit);
    CompositeObject* model = bone != nullptr && hit.HasBody() ? SceneObjectOfScriptObject(hit.hit.GetBody()->ownerObject) : nullptr;
    TransformAttachment* attachment = nullptr;
    if (model != nullptr) {
      attachment = CreateNodeAttachment(model, bone->name.View());
      Matrix4 world, inverse;
      if (attachment != nullptr && attachment->Evaluate(&world) && Matrix4::Invert(&inverse, world)) {
        // The offset times the node's world matrix gives back the spawn transform, so the object
        // does not jump when attached. With the node at x 10 and the spawn at x 12, unrotated, the
        // offset is 2; when the node moves to 15 the object is at 17.
        attachment->SetOffsetMatrix(transform * inverse, true);
      }
    } else if (hit.HasBody()) {
      attachment = NewAttachmentFromRayHit(hit.hit);
    }
    TransformHolder* holder = attachment != nullptr ? ObjectTransformHolder(object) : nullptr;
    if (holder != nullptr) holder->AttachToAttachment(attachment);
    TransformAttachment::Release(attachment);
  }
  // The jitter spreads lifetimes both ways around the slot's; without one
  // nothing is drawn.
  const float jitter = slot.lifetimeJitter != 0.0f ? (NextRandom() * 2.0f - 1.0f) * slot.lifetimeJitter : 0.0f;
  // With a lifetime of 5, a jitter of 2 and a draw of 0.25, the jitter is (0.5 - 1) * 2 = -1 and
  // the object lives for 4.
  const float lifetime = slot.lifetime + jitter;
  // A sum within SpawnEpsilon of zero means no lifetime is set on the object here.
  if (std::fabs(lifetime) >= SpawnEpsilon) LifetimeComponent::SetLifetime(object, lifetime);
  return object;
}

ScriptRef SpawnAtHit(const DescriptorRef& row, const SurfaceHit& hit, CompositeObject* owner, const Float3* direction,
                     float scale) {
  const SurfaceSpawnDefinition* definition = DefinitionOf(row);
  if (definition == nullptr) return {};
  // Old entries go before the gate reads the ring, even if the spawn is then refused. A
  // densityWindow longer than SpawnHistoryAge therefore finds nothing older than that age on this
  // path.
  PruneSpawnHistory(*definition);
  Vector4 normal4;
  bool hasNormal = hit.hit.GetNormal(&normal4);
  Float3 n{normal4.x, normal4.y, normal4.z};
  if (!hasNormal && direction == nullptr && hit.atPoint) hasNormal = true, n = hit.pointNormal;
  // A normal takes precedence over the direction, which becomes the axis only when there is no
  // normal. With neither, or with a normal of nearly no length, nothing spawns.
  if (direction == nullptr || hasNormal) {
    if (!hasNormal || LengthSquared(n) < SpawnEpsilon * SpawnEpsilon) return {};
    n = Normalize(n);
  } else {
    n = *direction;
  }
  if (hit.HasBody() && owner != nullptr && (hit.flags & SurfaceHit::OwnerSpreadFlag) != 0) {
    // Without a direction the cone points from the hit towards the owner; with one, the axis
    // chosen above is kept.
    if (direction == nullptr) {
      Matrix4 ownerWorld;
      TransformHolder* holder = ObjectTransformHolder(owner);
      if (holder != nullptr && holder->GetTransform(&ownerWorld)) n = ownerWorld.GetTranslation() - hit.Position();
    }
    NormalizeVector3OrUp(&n);
    n = DirectionInCone(n, SpawnSpreadAngle);
  }
  Float3 p = hit.Position();
  if (definition->useNodePosition && hit.HasBody()) {
    const Vector4 body = hit.hit.GetBody()->GetTransform().position;
    p = {body.x, body.y, body.z};
  }
  // Comes after the spread and the node position, so the lift follows the final axis from
  // whichever point was chosen.
  p += n * SpawnSurfaceOffset;
  Matrix4 transform;
  // The order is a precedence: alignToNormal beats reflectDirection, which beats useDirection. The
  // last two need a direction, and without one the frame stays unrotated.
  if (definition->alignToNormal) {
    transform = OrientedAt(p, n);
  } else if (definition->reflectDirection && direction != nullptr) {
    const float d = Dot(*direction, n);
    // The sign turns the direction to the normal's side of the surface: direction (0,-1,0) with
    // normal (0,1,0) gives -1 and so the axis (0,1,0).
    const float sign = d > 0.0f ? 1.0f : (d < 0.0f ? -1.0f : 0.0f);
    transform = OrientedAt(p, *direction * sign);
  } else if (definition->useDirection && direction != nullptr) {
    transform = OrientedAt(p, *direction);
  } else {
    transform = Matrix4::Translation(p);
  }
  // Only the three axes are scaled, so the spawn grows about its own position and does not move.
  if (scale > 0.0f) {
    const Float3 t = transform.GetTranslation();
    for (int r = 0; r < 3; ++r) {
      for (int c = 0; c < 3; ++c) transform.m[r][c] *= scale;
    }
    transform.SetTranslation(t);
  }
  return SpawnWithTransform(row, hit, transform, owner, scale);
}

ScriptRef SpawnWithTransform(const DescriptorRef& row, const SurfaceHit& hit, const Matrix4& transform,
                             CompositeObject* owner, float scale) {
  const SurfaceSpawnDefinition* definition = DefinitionOf(row);
  SurfaceSpawnHandler* handler = HandlerOf(row);
  if (definition == nullptr || handler == nullptr) return {};
  const Float3 at = transform.GetTranslation();
  // Comes before every side effect, so a refused spawn leaves no statistics, objects or history
  // entry.
  if (!handler->ShouldSpawn(*definition, at, owner)) return {};
  ++g_stats.spawns;
  g_stats.lastHitModel = hit.model;
  ScriptRef last;
  // The slots' range is of the unit up axis: the transform carries the
  // spawn's scale, which would otherwise push an upright spawn past maxUp.
  Float3 up{transform.m[1][0], transform.m[1][1], transform.m[1][2]};
  NormalizeVector3(&up);
  for (const SpawnSlot& slot : definition->slots.items) {
    // With minUp 0.7, a slope of 45 degrees has up.y of about 0.707 and passes, while a wall with
    // up.y 0 is skipped. The epsilon keeps a value on the limit from failing through rounding.
    if (up.y < slot.minUp - SpawnEpsilon || up.y > slot.maxUp + SpawnEpsilon) continue;
    char text[48];
    // The longest name is 14 characters plus 10 digits, well within the buffer. A number is used
    // up even when the slot then makes no object, so names can have gaps.
    std::snprintf(text, sizeof(text), SpawnNameFormat, g_spawnCounter.fetch_add(1) + 1);
    CompositeObject* made = handler->CreateObject(*definition, slot, hit, EngineString(text), owner, transform);
    if (made == nullptr) continue;
    // Zero or less leaves the object at its own scale, as it leaves the transform.
    if (scale > 0.0f) {
      LifetimeComponent::SetUniformScale(made, scale);
      // Its effects are drawn at the spawn's scale too.
      if (EffectComponent* effects = OwnerEffectComponent(reinterpret_cast<EffectOwner*>(made))) {
        effects->SetSpawnValueAll(scale);
      }
    }
    // An object without a script object leaves the earlier result in place, so the return value
    // can belong to an earlier slot.
    if (made->scriptObject) last = made->scriptObject;
  }
  // The mark and the particle effect do not depend on the slots: they come even when no object was
  // made.
  if (definition->range.leaveMark) PlaceMark(*definition, hit, transform, scale);
  PlayEffect(*definition, hit, transform);
  AddSpawnPosition(*definition, at);
  return last;
}

ScriptRef SpawnFromRows(const std::vector<RecordMapEntry>& rows, const SurfaceHit& hit, std::string_view surface,
                        const Float3* direction, float scale) {
  if (rows.empty()) return {};
  const InternedString key = !surface.empty()
                                 ? InternedString::FromText(TextRef(surface.data(), static_cast<int64_t>(surface.size())))
                                 : GetHitSurfaceName(hit.hit);
  const int32_t row = FindSurfaceRow(rows, key);
  if (row < 0) return {};
  // No owner is passed, so OwnerSpreadFlag has no effect on spawns from a table.
  return SpawnAtHit(rows[static_cast<size_t>(row)].record, hit, nullptr, direction, scale);
}

ScriptRef SpawnFromRowsAt(const std::vector<RecordMapEntry>& rows, const Matrix4& matrix, std::string_view surface,
                          float scale, const ModelInstance* model) {
  if (surface.empty() || rows.empty()) return {};
  const int32_t row =
      FindSurfaceRow(rows, InternedString::FromText(TextRef(surface.data(), static_cast<int64_t>(surface.size()))));
  if (row < 0) return {};
  // The matrix is used as it stands: this path skips SpawnAtHit, and with it the surface offset,
  // the scaling of the axes and the pruning of the history.
  SurfaceHit hit = MakeSurfaceHitAt(matrix.GetTranslation());
  hit.model = model;
  return SpawnWithTransform(rows[static_cast<size_t>(row)].record, hit, matrix, nullptr, scale);
}

SpawnRandomSource SetSpawnRandomSource(SpawnRandomSource source) {
  return g_random.exchange(source != nullptr ? source : &DefaultRandom);
}
SpawnClockSource SetSpawnClockSource(SpawnClockSource source) {
  return g_clock.exchange(source != nullptr ? source : &DefaultClock);
}

const SpawnStats& GetSpawnStats() { return g_stats; }

}  // namespace engine::gameplay

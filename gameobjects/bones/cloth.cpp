/*
 * Simulates a sheet of particles, one per grid bone, and writes the result back into the model's
 * bones. Rebuild reads the bones once and derives from them the springs, tethers, quads and
 * capsules that later frames run on. UpdateWith then turns frame time into fixed steps; Step adds
 * up forces, moves the particles, shortens overlong tethers and pushes particles out of the
 * capsules, after which OrientBones turns the bones to the new surface. Particle positions live in
 * the root's simulation frame, so RefreshFrames must run before they are converted either way. The
 * cloth list and the job pointer are shared by the whole module, and Init has to run before cloths
 * are made, because a constructor joins only a job that already exists.
 */
#include "gameobjects/bones/cloth.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <new>

#include "core/entity/entity_world.h"
#include "core/entity/world_callbacks.h"
#include "core/events/engine_hooks.h"
#include "core/jobs/frame_pacing.h"
#include "core/jobs/frame_scheduler.h"
#include "core/scene/model_instance.h"
#include "engine/log.h"
#include "gameobjects/bones/bone_sway.h"

namespace engine {

namespace {

// The rest pose's initial twist of every column below the first row, in
// radians, and the gust rate of the wind helpers.
constexpr float RestTwistAngle = 0.05f;
constexpr float GustFrequency = 1.7f;
constexpr float WindAreaThreshold = 1e-6f;
// Starting value for a running minimum; the first missed collider normally lowers it.
constexpr float QuadStartClearance = 1000000.0f;

// Runs UpdateItem for the cloths queued into it, after the entities' second phase when that node
// exists, so that cloth reads bones that phase has finished with.
class ClothJob final : public ItemJob {
 public:
  ClothJob() : ItemJob("", &ClothJob::UpdateItem, nullptr, -1) {}
  void AddFrameDependencies() override {
    if (EntitySecondPhaseNode() != nullptr) DependOn(EntitySecondPhaseNode());
  }
  static void UpdateItem(void*, void* cloth) { static_cast<ClothSim*>(cloth)->Update(); }
};

// Init's release store pairs with the acquire loads elsewhere, so a thread that sees the pointer
// also sees a fully constructed job.
std::atomic<ClothJob*> g_job{nullptr};
// Has no lock of its own: the constructor, ReleaseUnreferenced and ReleaseAll all change it, so
// they must not run at the same time.
std::vector<ClothSim*> g_list;

Float3 Up() { return Float3{0.0f, 1.0f, 0.0f}; }

// Rows 0 to 2 of the matrix are its axes. SetRow leaves the fourth element alone, so replacing
// axes keeps the rest of the matrix.
Float3 Row(const Matrix4& m, int32_t i) { return Float3{m.m[i][0], m.m[i][1], m.m[i][2]}; }
void SetRow(Matrix4& m, int32_t i, const Float3& v) {
  m.m[i][0] = v.x;
  m.m[i][1] = v.y;
  m.m[i][2] = v.z;
}

void DestroyCloth(ClothSim* cloth) { delete cloth; }

}  // namespace

// ---- capsules ----------------------------------------------------------------

void CapsuleCollider::UpdateSegment(Float3* outA, Float3* outB) const {
  const Float3 a = boneA != nullptr ? NodeWorldPosition(boneA) : Float3{};
  const Float3 b = boneB != nullptr ? NodeWorldPosition(boneB) : Float3{};
  // Half of the extra length goes to each end, keeping the middle in place. With a segment 2 long
  // and lengthScale 1.5, each end moves out by 0.5 and the result is 3 long; a scale of 1 changes
  // nothing.
  const Float3 grow = (a - b) * ((lengthScale - 1.0f) * 0.5f);
  *outA = a + grow + offset;
  *outB = b - grow + offset;
}

// Must be called again whenever the bones or the root have moved, since Test works only on the
// simulation-space segment cached here.
void CapsuleCollider::Refresh(const Matrix4& worldToSim) {
  Float3 a, b;
  UpdateSegment(&a, &b);
  segmentStart = worldToSim.TransformPoint(a);
  segmentEnd = worldToSim.TransformPoint(b);
  length = Distance(segmentStart, segmentEnd);
  // A segment too short to have a direction gets a zero axis. Test then finds t = 0 and treats the
  // capsule as a sphere round segmentStart.
  axis = length > BoneEpsilon ? (segmentEnd - segmentStart) * (1.0f / length) : Float3{};
}

void CapsuleCollider::Test(const Float3& point, ColliderContact* out) {
  out->collider = this;
  const float t = std::clamp(Dot(axis, point - segmentStart), 0.0f, length);
  const Float3 closest = segmentStart + axis * t;
  const float dist = Distance(closest, point);
  // The distance to the surface without its sign: depth on a hit, clearance on a miss. With radius
  // 0.1, a point 0.04 from the segment hits with 0.06, and one 0.25 away misses with 0.15.
  out->distance = std::fabs(dist - radius);
  out->hit = dist < radius;
  out->closest = closest;
}

// ---- lifetime ----------------------------------------------------------------

ClothSim::ClothSim() : boneNamePrefix(ClothDefaultPrefix) {
  // Raises the initial count of 1 to 2, the second one belonging to the g_list entry made next.
  AtomicIncrement(&refCount);
  g_list.push_back(this);
  if (ClothJob* job = g_job.load(std::memory_order_acquire)) job->Add(this, false);
}

ClothSim::~ClothSim() {
  // Leaving the job comes first, so that no update is queued for a cloth being torn down. The list
  // is not touched here: whoever drops the list's count must take the entry out beforehand.
  if (ClothJob* job = g_job.load(std::memory_order_acquire)) job->Forget(this);
  LetGoOfSway();
}

void ClothSim::Release(ClothSim* cloth) {
  if (cloth != nullptr && AtomicDecrement(&cloth->refCount) < 1) DestroyCloth(cloth);
}

const std::vector<ClothSim*>& ClothList() { return g_list; }
ItemJob* GetClothUpdateJob() { return g_job.load(std::memory_order_acquire); }

ModelInstance* ClothSim::Model() const { return model.GetAs<ModelInstance>(); }
BoneSwayController* ClothSim::SwayController() const { return swayController.GetAs<BoneSwayController>(); }

void ClothSim::LetGoOfSway() {
  // Chains that link our particles must not outlive them.
  BoneSwayController* sway = SwayController();
  // Another cloth may have taken the controller over since; its chains are then not ours to clear.
  if (sway != nullptr && sway->owner == this) {
    sway->ClearChains();
    sway->owner = nullptr;
  }
}

// ---- configuration -----------------------------------------------------------

void ClothSim::AttachModel(ModelInstance* value) {
  // Null is ignored rather than detaching: the old model and its build stay.
  if (value == nullptr) return;
  model.Assign(value);
  // May come back null. Rebuild still makes the particles then, but UpdateWith returns early and
  // the cloth does not move.
  rootNode = value->FindNodeByName(ClothRootBoneName);
  Rebuild();
}

void ClothSim::AddColliderDef(const EngineString& boneName, int32_t index, float radius) {
  // A capsule of no finite radius would leave every clearance undefined.
  if (!std::isfinite(radius)) return;
  ClothColliderDef def;
  def.index = index;
  def.radius = radius;
  def.boneName = boneName;
  // Only recorded here; the capsule itself is made by BuildColliders at the next Rebuild.
  colliderDefs.push_back(static_cast<ClothColliderDef&&>(def));
}

void ClothSim::SetBoneGrid(const EngineString& prefix, int32_t r, int32_t c) {
  boneNamePrefix = prefix;
  rows = r;
  columns = c;
}

void ClothSim::SetExternalAcceleration(const Float3* value) {
  if (value != nullptr && !(std::isfinite(value->x) && std::isfinite(value->y) && std::isfinite(value->z))) return;
  externalAcceleration = value != nullptr ? *value : ClothDefaultAcceleration;
}

void ClothSim::SetTimeStep(float x) {
  // NaN fails the comparison, so it is rejected along with zero and negatives. The checked setters
  // below rely on the same behaviour.
  if (x > 0.0f && std::isfinite(x)) timeStep = x;
}
void ClothSim::SetStepInterval(float x) {
  if (x > 0.0f && std::isfinite(x)) stepInterval = x;
  // A full accumulator makes the next accepted frame run at least one step. The interval must stay
  // above zero, or the loop in UpdateWith would only end at its step cap.
  stepAccumulator = stepInterval;
}
void ClothSim::SetDamping(float x) {
  if (x >= 0.0f && x <= 1.0f) damping = x;
}
void ClothSim::SetMass(float x) {
  // Step divides by the mass, so zero must never get in.
  if (x > 0.0f && std::isfinite(x)) mass = x;
}
void ClothSim::SetVerticalStretchLimit(float x) {
  // A ratio of the rest length, read only by BuildTethers, so a new value shows after the next
  // Rebuild; the horizontal limit works the same way.
  if (x >= 1.0f && std::isfinite(x)) verticalStretchLimit = x;
}
void ClothSim::SetHorizontalStretchLimit(float x) {
  if (x >= 1.0f && std::isfinite(x)) horizontalStretchLimit = x;
}
void ClothSim::SetInertiaTranslation(float x) {
  if (x >= 0.0f && x <= 1.0f) inertiaTranslation = x;
}
void ClothSim::SetInertiaRotation(float x) {
  if (x >= 0.0f && x <= 1.0f) inertiaRotation = x;
}
void ClothSim::SetAnchorColumn(int32_t x) {
  // -1 selects the middle column. The upper bound uses the requested grid, so SetBoneGrid has to
  // come first: with columns still 0, only -1 passes.
  if (x >= -1 && x <= columns - 1) anchorColumn = x;
}

void ClothSim::SetSwayController(BoneSwayController* value) {
  if (value == SwayController()) return;
  LetGoOfSway();
  // The new controller gets its chains at the next Rebuild. Until then its owner is not this cloth
  // and UpdateWith leaves it out.
  swayController.Assign(value);
}

void ClothSim::ResetParameters() {
  externalAcceleration = ClothDefaultAcceleration;
  timeStep = 0.02f;
  stepInterval = stepAccumulator = 0.0017f;
  damping = 0.01f;
  structuralStiffness = 0.75f;
  structuralDamping = -0.25f;
  shearStiffness = 0.75f;
  shearDamping = -0.25f;
  bendStiffness = 0.95f;
  bendDamping = -0.25f;
  topRowBlend = 1.0f;
  bottomRowBlend = 0.0f;
  mass = 1.0f;
  verticalStretchLimit = horizontalStretchLimit = 1.0f;
  inertiaTranslation = 0.15f;
  maxRootSpeed = 20.0f;
  inertiaRotation = 0.2f;
  // Springs and tethers hold copies of the stiffness, damping and limits, so the values above
  // reach them only through a new build.
  Rebuild();
}

// ---- grid --------------------------------------------------------------------

bool ClothSim::IsValidCell(int32_t r, int32_t c) const {
  if (r < 0 || r >= builtRows) return false;
  if (c >= 0 && c < builtColumns) return true;
  // A closed loop accepts columns up to one lap out on either side, the range GridIndex can wrap.
  // With 8 columns that is -7 to 14.
  return closedLoop && c >= 1 - builtColumns && c <= 2 * builtColumns - 2;
}

// Wraps the column by at most one lap and checks nothing, so callers test doubtful cells with
// IsValidCell first. On 8 columns, (2, -1) becomes 2 * 8 + 7 = 23.
int32_t ClothSim::GridIndex(int32_t r, int32_t c) const {
  if (c < 0) c += builtColumns;
  if (c >= builtColumns) c -= builtColumns;
  return r * builtColumns + c;
}

bool ClothSim::IsEdgeCell(const ClothParticle& p) const {
  if (p.row == 0 || p.row == builtRows - 1) return true;
  // In a closed loop the first and last columns are neighbours, so only the top and bottom rows
  // are edges.
  return !closedLoop && (p.column == 0 || p.column == builtColumns - 1);
}

// Works on the bones' world positions, not on the particles' simulated ones, so it sees a step's
// result only after UpdateWith has written it back. On false, out is left untouched.
bool ClothSim::TriangleNormal(int32_t i, int32_t j, int32_t k, Float3* out) const {
  const int32_t n = static_cast<int32_t>(particles.size());
  if (i < 0 || j < 0 || k < 0 || i >= n || j >= n || k >= n) return false;
  const Float3 a = NodeWorldPosition(particles[static_cast<size_t>(i)].node);
  const Float3 b = NodeWorldPosition(particles[static_cast<size_t>(j)].node);
  const Float3 c = NodeWorldPosition(particles[static_cast<size_t>(k)].node);
  const Float3 normal = Cross(b - a, c - a);
  const float q = LengthSquared(normal);
  // Written as a negated comparison so that NaN is refused together with triangles of almost no
  // area.
  if (!(q >= BoneEpsilon * BoneEpsilon)) return false;
  *out = normal * (1.0f / std::sqrt(q));
  return true;
}

// ---- build -------------------------------------------------------------------

void ClothSim::ClearBuild() {
  particles.clear();
  constraints.clear();
  verticalTethers.clear();
  horizontalTethers.clear();
  colliders.clear();
  // Holds pointers into colliders, so the two are always emptied together.
  colliderList.clear();
  quads.clear();
  rowAccelerations.clear();
  // A 0 x 0 grid makes IsValidCell refuse every cell, which keeps the helpers from indexing the
  // emptied particles.
  builtRows = builtColumns = 0;
}

void ClothSim::RefreshFrames() {
  if (rootNode == nullptr) return;
  simToWorld = rootNode->world;
  const Float3 row0 = Row(rootNode->world, 0);
  const Float3 row1 = Row(rootNode->world, 1);
  // The new first axis is the negated old second one and the new second axis is the old first; the
  // third axis and the position stay. This is a rotation, not a mirroring, so triangle winding
  // survives it.
  SetRow(simToWorld, 0, -row1);
  SetRow(simToWorld, 1, row0);
  // A root scaled to nothing has no inverse; identity keeps the matrix usable.
  if (!Matrix4::AffineInverse(&worldToSim, simToWorld)) worldToSim = Matrix4::Identity();
}

void ClothSim::BuildColliders(ModelInstance& own) {
  char nameA[256];
  char nameB[256];
  for (const ClothColliderDef& def : colliderDefs) {
    FormatString(nameA, sizeof nameA, ClothCapsuleFormatA, def.boneName.CStr(), def.index);
    FormatString(nameB, sizeof nameB, ClothCapsuleFormatB, def.boneName.CStr(), def.index);
    SceneNode* a = own.FindNodeByName(nameA);
    SceneNode* b = own.FindNodeByName(nameB);
    // A definition whose bones are not both found is dropped, so ordinals and positions in
    // colliders count only the capsules made, not the definitions. A definition "arm" with index 2
    // looks for "arm2_a" and "arm2_b".
    if (a == nullptr || b == nullptr) continue;
    CapsuleCollider capsule;
    capsule.ordinal = static_cast<int32_t>(colliders.size());
    capsule.boneA = a;
    capsule.boneB = b;
    capsule.radius = def.radius;
    colliders.push_back(capsule);
  }
  // The addresses are taken only once the vector has stopped growing, as push_back may move the
  // elements.
  for (CapsuleCollider& c : colliders) colliderList.push_back(&c);
}

bool ClothSim::BuildParticles(ModelInstance& own) {
  particles.reserve(static_cast<size_t>(rows) * static_cast<size_t>(columns));
  rowAccelerations.reserve(static_cast<size_t>(rows));
  char name[256];
  for (int32_t r = 0; r < rows; ++r) {
    for (int32_t c = 0; c < columns; ++c) {
      // The column comes before the row: with the default prefix, column 3 of row 0 is
      // "cloth_3_0".
      FormatString(name, sizeof name, ClothParticleNameFormat, boneNamePrefix.CStr(), c, r);
      SceneNode* bone = own.FindNodeByName(name);
      if (bone == nullptr) {
        LogDirect(0, 5, "Cloth", __func__, "cloth left empty: the model has no grid bone %s", name);
        // Leaves the particles found so far in place; Rebuild clears them when it gets false.
        return false;
      }
      ClothParticle p;
      p.node = bone;
      p.row = r;
      p.column = c;
      // Filling row by row makes this equal to GridIndex(r, c), which the springs, tethers and
      // quads depend on.
      p.particleIndex = static_cast<int32_t>(particles.size());
      p.position = p.previousPosition = worldToSim.TransformPoint(NodeWorldPosition(bone));
      // Marks the first row as driven by the animation. Nonzero means that forces, collisions and
      // root motion leave the particle alone.
      p.pinned = r == 0 ? 1.0f : 0.0f;
      particles.push_back(p);
    }
    rowAccelerations.push_back(externalAcceleration);
  }
  return true;
}

void ClothSim::AddConstraint(int32_t a, int32_t b, float stiffness, float springDamping, int32_t kind) {
  ClothConstraint c;
  c.a = a;
  c.b = b;
  // The rest length is the present distance, so this must run while the particles still stand in
  // the bones' pose, before ApplyRestTwist moves them.
  c.restLength = Distance(particles[static_cast<size_t>(a)].position, particles[static_cast<size_t>(b)].position);
  c.stiffness = stiffness;
  c.damping = springDamping;
  c.kind = kind;
  constraints.push_back(c);
}

// Loops over the requested grid but asks helpers that use the built one; Rebuild makes the two
// equal beforehand. An open grid of 3 rows by 4 columns gets 9 springs along the rows, and a
// closed one 12, because column 3 also links to column 0.
void ClothSim::BuildConstraints() {
  constraints.clear();
  for (int32_t r = 0; r < rows; ++r) {
    for (int32_t c = 0; c < columns; ++c) {
      if (!IsValidCell(r, c + 1)) continue;
      AddConstraint(GridIndex(r, c), GridIndex(r, c + 1), structuralStiffness, structuralDamping, 0);
    }
  }
  for (int32_t c = 0; c < columns; ++c) {
    for (int32_t r = 0; r < rows - 1; ++r) {
      AddConstraint(GridIndex(r, c), GridIndex(r + 1, c), structuralStiffness, structuralDamping, 0);
    }
  }
  for (int32_t r = 0; r < rows - 1; ++r) {
    for (int32_t c = 0; c < columns; ++c) {
      if (!IsValidCell(r, c + 1)) continue;
      // Both diagonals of a cell, so that it resists skewing in either direction.
      AddConstraint(GridIndex(r, c), GridIndex(r + 1, c + 1), shearStiffness, shearDamping, 1);
      AddConstraint(GridIndex(r + 1, c), GridIndex(r, c + 1), shearStiffness, shearDamping, 1);
    }
  }
  for (int32_t r = 0; r < rows; ++r) {
    for (int32_t c = 0; c < columns; ++c) {
      // Bend springs skip one particle, holding the outer two apart when the cloth folds at the
      // one between.
      if (!IsValidCell(r, c + 2)) continue;
      AddConstraint(GridIndex(r, c), GridIndex(r, c + 2), bendStiffness, bendDamping, 2);
    }
  }
  for (int32_t c = 0; c < columns; ++c) {
    for (int32_t r = 0; r < rows - 2; ++r) {
      AddConstraint(GridIndex(r, c), GridIndex(r + 2, c), bendStiffness, bendDamping, 2);
    }
    if (rows >= 3) AddConstraint(GridIndex(rows - 3, c), GridIndex(rows - 1, c), bendStiffness, bendDamping, 2);
  }
}

void ClothSim::BuildTethers() {
  auto tether = [&](std::vector<ClothTether>& list, int32_t a, int32_t b, float limit) {
    ClothTether t;
    t.a = a;
    t.b = b;
    t.restLength = Distance(particles[static_cast<size_t>(a)].position, particles[static_cast<size_t>(b)].position);
    t.maxLength = t.restLength * limit;
    list.push_back(t);
  };
  verticalTethers.clear();
  // From top to bottom, because ApplyTethers moves only the lower end: a row must be in its final
  // place before the next is measured against it. The lower end is never in row 0, which matters
  // since ApplyTethers does not check for pinned particles.
  for (int32_t c = 0; c < columns; ++c) {
    for (int32_t r = 0; r < rows - 1; ++r) tether(verticalTethers, GridIndex(r, c), GridIndex(r + 1, c), verticalStretchLimit);
  }
  horizontalTethers.clear();
  // The anchor was checked against the grid of its day; a grid made
  // narrower since spreads from its last column rather than past its end.
  const int32_t k = anchorColumn < 0 ? columns / 2 : std::min(anchorColumn, columns - 1);
  // The longer of the two sides decides how far to spread. With 5 columns and anchor 2, s = 1
  // links 2 to 3 and 2 to 1, then s = 2 links 3 to 4 and 1 to 0.
  const int32_t n = std::max(k, columns - k - 1);
  for (int32_t s = 1; s <= n; ++s) {
    const int32_t right = k + s;
    const int32_t left = k - s;
    // Row 0 is left out because it is pinned and a tether would move it. The last row gets no
    // horizontal tethers either.
    for (int32_t r = 1; r < rows - 1; ++r) {
      if (right < columns) tether(horizontalTethers, GridIndex(r, right - 1), GridIndex(r, right), horizontalStretchLimit);
      if (left >= 0) tether(horizontalTethers, GridIndex(r, left + 1), GridIndex(r, left), horizontalStretchLimit);
    }
  }
}

void ClothSim::BuildQuads() {
  quads.clear();
  for (int32_t r = 0; r < rows - 1; ++r) {
    for (int32_t c = 0; c < columns; ++c) {
      if (!IsValidCell(r, c + 1)) continue;
      ClothQuad q;
      // The corners run round the cell, so 0 and 2 lie on a diagonal; CollideQuads takes the
      // cell's centre from those two.
      q.corners[0] = GridIndex(r, c);
      q.corners[1] = GridIndex(r, c + 1);
      q.corners[2] = GridIndex(r + 1, c + 1);
      q.corners[3] = GridIndex(r + 1, c);
      q.quadIndex = static_cast<int32_t>(quads.size());
      quads.push_back(q);
    }
  }
}

void ClothSim::ApplyRestTwist() {
  if (rows < 2) return;
  // Reads previousRoot, which Rebuild must therefore have set already.
  const Float3 origin = worldToSim.TransformPoint(previousRoot.GetTranslation());
  for (int32_t c = 0; c < columns; ++c) {
    const Float3 top = particles[static_cast<size_t>(GridIndex(0, c))].position;
    const Float3 next = particles[static_cast<size_t>(GridIndex(1, c))].position;
    const Float3 axis = Cross(next - top, top - origin);
    // When the column's first link lies along the line from the root there is no axis to turn
    // about, and the column keeps its pose.
    if (LengthSquared(axis) < BoneEpsilon) continue;
    const Quaternion twist = Quaternion::FromAxisAngle(axis, RestTwistAngle);
    for (int32_t r = 1; r < rows; ++r) {
      Float3& p = particles[static_cast<size_t>(GridIndex(r, c))].position;
      // The turn is about the column's own top particle, so distances within the column stay as
      // they were while those between columns may change.
      p = top + Quaternion::RotateVector(twist, p - top);
    }
  }
}

void ClothSim::AttachSwayChains(ModelInstance& own) {
  BoneSwayController* sway = SwayController();
  if (sway == nullptr) return;
  sway->ClearChains();
  sway->SetAxis(1);
  sway->SetHierarchyMode(0);
  sway->SetModel(&own);
  sway->owner = this;
  // Column by column and downwards: row 0 opens a chain and the rows below add to it, so swapping
  // the loops would put bones into the wrong chain.
  for (int32_t c = 0; c < columns; ++c) {
    for (int32_t r = 0; r < rows; ++r) {
      ClothParticle& p = particles[static_cast<size_t>(GridIndex(r, c))];
      if (r == 0) {
        sway->AddChain(p.node);
      } else {
        // Hands over the particle's address. The particle vector must not grow or be cleared while
        // the chains exist, which is why Rebuild calls LetGoOfSway before ClearBuild.
        sway->AddBone(&p);
      }
    }
  }
  sway->BuildChains(rootNode);
}

// Starts from nothing each time and leaves an empty cloth if the model, the grid size or a grid
// bone is missing. The order matters: frames before particles, particles before springs and
// tethers, and the twist only after the rest lengths are measured.
void ClothSim::Rebuild() {
  LetGoOfSway();
  ClearBuild();
  ModelInstance* own = Model();
  if (own == nullptr) return;
  // The product is taken in 64 bits, since 65536 x 65536 would overflow 32. A grid of 128 x 128 is
  // exactly the limit and is accepted.
  if (rows < 1 || columns < 1 || static_cast<int64_t>(rows) * columns > MaxClothParticles) {
    LogDirect(0, 5, "Cloth", __func__, "cloth left empty: a grid of %d x %d bones", rows, columns);
    return;
  }
  builtRows = rows;
  builtColumns = columns;
  // Without a root bone the steps that read it are skipped.
  const bool hasRoot = rootNode != nullptr;
  if (hasRoot) RefreshFrames();
  BuildColliders(*own);
  if (!BuildParticles(*own)) {
    ClearBuild();
    return;
  }
  // Makes the first frame measure root motion from here rather than from an older pose.
  if (hasRoot) previousRoot = rootNode->world;
  BuildConstraints();
  BuildTethers();
  BuildQuads();
  if (hasRoot) ApplyRestTwist();
  // The twist moved the particles, and without this the first step would take that move for
  // velocity.
  for (ClothParticle& p : particles) p.previousPosition = p.position;
  if (hasRoot) AttachSwayChains(*own);
}

// ---- frame -------------------------------------------------------------------

void ClothSim::Update() { UpdateWith(FrameDeltaTime); }

void ClothSim::UpdateWith(float dt) {
  ModelInstance* own = Model();
  if (own == nullptr || rootNode == nullptr) return;
  // The negated comparison turns away NaN as well as frames that are too short.
  if (!(dt >= ClothMinFrameTime) || !std::isfinite(dt)) return;
  BoneSwayController* sway = SwayController();
  if (sway != nullptr && sway->owner != this) sway = nullptr;
  if (sway != nullptr) sway->Advance(dt);
  stepAccumulator += dt;
  int32_t steps = 0;
  // Counts the whole intervals in the gathered time and carries the rest over. With the interval
  // at 0.0017 and that much already stored, a frame of 1/60 s gives 10 steps and leaves about
  // 0.0014. At 64 steps, about 0.109 s, the remaining time is dropped so that a long stall is not
  // caught up later.
  while (stepAccumulator >= stepInterval) {
    stepAccumulator -= stepInterval;
    if (++steps == MaxClothStepsPerFrame) {
      stepAccumulator = 0.0f;
      break;
    }
  }
  RefreshFrames();
  ComputeRowAccelerations();
  // Without a step, previousRoot stays as it is, so the root's motion adds up until a frame that
  // has one.
  if (steps > 0) {
    for (CapsuleCollider& c : colliders) c.Refresh(worldToSim);
    for (ClothParticle& p : particles) {
      // Pinned particles take the animated position afresh, as the root's frame and the bones have
      // both moved.
      if (p.pinned != 0.0f) p.position = worldToSim.TransformPoint(NodeWorldPosition(p.node));
    }
    ApplyRootMotion(static_cast<float>(steps) * stepInterval);
    // stepInterval decides how many steps run, timeStep how far each one integrates; the two are
    // set independently.
    for (int32_t i = 0; i < steps; ++i) Step(timeStep);
  }
  // Runs even without a step, because the root may have moved and carries the cloth with it. A
  // position that is not finite is not written, so the bone keeps its place.
  for (ClothParticle& p : particles) {
    if (p.pinned != 0.0f) continue;
    const Float3 world = simToWorld.TransformPoint(p.position);
    if (std::isfinite(world.x) && std::isfinite(world.y) && std::isfinite(world.z)) SetNodeWorldPosition(p.node, world);
  }
  if (sway != nullptr) sway->ApplyChainWaves();
  OrientBones();
  if (sway != nullptr) sway->RotateBones();
}

void ClothSim::ComputeRowAccelerations() {
  const Quaternion q = Quaternion::FromMatrix(worldToSim);
  const Float3 axis{q.x, q.y, q.z};
  // With no rotation between world and simulation frame there is no axis, and the acceleration is
  // used as it is.
  if (LengthSquared(axis) < BoneEpsilon * BoneEpsilon || rowAccelerations.empty()) {
    for (Float3& a : rowAccelerations) a = externalAcceleration;
    return;
  }
  const float angle = 2.0f * std::atan2(Length(axis), q.w);
  const int32_t n = static_cast<int32_t>(rowAccelerations.size());
  for (int32_t i = 0; i < n; ++i) {
    const float span = static_cast<float>(builtRows - 1);
    // t = 1 applies the vector as if it were fixed to the root, t = 0 turns it fully from world
    // into simulation space. With the default blends and 5 rows, row 2 gets t = 0.5 and half the
    // angle. A single row has no span to divide by and takes topRowBlend.
    const float t = span < BoneEpsilon ? topRowBlend
                                       : topRowBlend + (bottomRowBlend - topRowBlend) * (static_cast<float>(i) / span);
    rowAccelerations[static_cast<size_t>(i)] =
        Quaternion::RotateVector(Quaternion::FromAxisAngle(axis, (1.0f - t) * angle), externalAcceleration);
  }
}

void ClothSim::ComputeForces(float dt) {
  for (ClothParticle& p : particles) {
    // Assigned, not added, so forces of an earlier step do not pile up. The factor mass cancels
    // against the division in Step, which makes this acceleration independent of it.
    if (p.pinned == 0.0f) p.force = rowAccelerations[static_cast<size_t>(p.row)] * mass;
  }
  if (!useSpringForces) return;
  const float inverseDt = dt > 0.0f ? 1.0f / dt : 0.0f;
  for (const ClothConstraint& c : constraints) {
    ClothParticle& pa = particles[static_cast<size_t>(c.a)];
    ClothParticle& pb = particles[static_cast<size_t>(c.b)];
    const Float3 d = pa.position - pb.position;
    const float q = LengthSquared(d);
    const float len = std::sqrt(q);
    const Float3 w = ((pa.position - pa.previousPosition) - (pb.position - pb.previousPosition)) * inverseDt;
    // Coincident ends have no relative speed along their line.
    const float along = len > 0.0f ? Dot(w, d) / len : 0.0f;
    // Positive pushes the ends apart. With rest length 0.2, length 0.25 and stiffness 0.75 the
    // spring part is -0.0375, a pull. A damping coefficient has to be negative to oppose the
    // motion, as the defaults are.
    const float f = along * c.damping + (c.restLength - len) * c.stiffness;
    // Ends that nearly coincide give no usable direction, so they are parted along the up axis
    // instead.
    const Float3 direction = q >= BoneEpsilon ? d * (1.0f / len) : Up();
    const Float3 force = direction * f;
    if (pa.pinned == 0.0f) pa.force += force;
    if (pb.pinned == 0.0f) pb.force -= force;
  }
}

void ClothSim::ApplyTethers(const std::vector<ClothTether>& tethers) {
  for (const ClothTether& t : tethers) {
    const ClothParticle& pa = particles[static_cast<size_t>(t.a)];
    ClothParticle& pb = particles[static_cast<size_t>(t.b)];
    const Float3 d = pa.position - pb.position;
    const float len = Length(d);
    if (len <= t.maxLength) continue;
    const Float3 direction = LengthSquared(d) >= BoneEpsilon ? d * (1.0f / len) : Up();
    // Moves b towards a until exactly maxLength remains: at length 0.26 with a maximum of 0.2 it
    // travels 0.06. Shorter tethers are left slack.
    pb.position += direction * (len - t.maxLength);
  }
}

void ClothSim::Step(float h) {
  ComputeForces(h);
  const float keep = 1.0f - damping;
  const float scale = h * h / mass;
  for (ClothParticle& p : particles) {
    if (p.pinned != 0.0f) continue;
    const Float3 next = p.position + (p.position - p.previousPosition) * keep + p.force * scale;
    p.previousPosition = p.position;
    p.position = next;
  }
  // Tethers come before collisions, so a capsule has the last word and may leave a tether longer
  // than its limit.
  ApplyTethers(verticalTethers);
  if (useHorizontalTethers) ApplyTethers(horizontalTethers);
  for (ClothParticle& p : particles) {
    if (p.pinned != 0.0f) continue;
    p.inContact = 0.0f;
    Float3 pushed = p.position;
    if (ResolveCollisions(colliderList.data(), static_cast<int32_t>(colliderList.size()), p.position, &pushed,
                          &p.clearance)) {
      p.position = pushed;
      p.inContact = 1.0f;
    }
  }
  // Catches capsules that reach through the middle of a cell without touching its corner
  // particles.
  CollideQuads();
  for (ClothParticle& p : particles) p.previousPosition = p.position;
}

void ClothSim::CollideQuads() {
  if (CollisionsDisabled) return;
  for (const ClothQuad& quad : quads) {
    const Float3 c0 = particles[static_cast<size_t>(quad.corners[0])].position;
    const Float3 c2 = particles[static_cast<size_t>(quad.corners[2])].position;
    const Float3 centre = c0 + (c2 - c0) * 0.5f;
    float minClearance = QuadStartClearance;
    ColliderContact best;
    ColliderContact contact;
    for (Collider* collider : colliderList) {
      collider->Test(centre, &contact);
      if (contact.hit) {
        minClearance = 0.0f;
        // On a hit, distance is the depth, so the largest one picks the capsule that the centre is
        // deepest inside.
        if (best.collider == nullptr || contact.distance > best.distance) best = contact;
      } else {
        minClearance = std::min(minClearance, contact.distance);
      }
    }
    Float3 pushed;
    if (best.collider == nullptr || !best.collider->Resolve(centre, best, &pushed)) continue;
    const Float3 delta = pushed - centre;
    for (int32_t corner : quad.corners) {
      ClothParticle& p = particles[static_cast<size_t>(corner)];
      if (p.pinned != 0.0f) continue;
      // The corners that are not pinned move by the same amount. Quads are handled in turn, so the
      // next one already sees these positions.
      p.position += delta;
      // Only quads with a hit get this far, so minClearance is 0 here.
      p.clearance = std::min(p.clearance, minClearance);
    }
  }
}

void ClothSim::ApplyRootMotion(float elapsed) {
  const Matrix4& root = rootNode->world;
  Float3 delta = root.GetTranslation() - previousRoot.GetTranslation();
  if (DriftEnabled) delta += DriftVelocity * elapsed;
  // Caps a jump by speed: at 20 units per second over 0.017 s the root counts as having moved at
  // most 0.34, so a teleport does not fling the cloth away.
  const float limit = maxRootSpeed * elapsed;
  const float length = Length(delta);
  if (length > limit && length > 0.0f) delta = delta * (limit / length);
  // Particles live in the root's frame and would follow it rigidly. Moving them back by this
  // fraction, 15 percent by default, makes them trail behind; the rotation below does the same for
  // turns.
  const Float3 shift = worldToSim.TransformDirection(delta) * inertiaTranslation;
  Matrix4 inversePrevious;
  if (!Matrix4::AffineInverse(&inversePrevious, previousRoot)) inversePrevious = Matrix4::Identity();
  const Quaternion turn = Quaternion::FromMatrix(inversePrevious * root);
  const Quaternion back = Quaternion::Conjugate(Quaternion::Slerp(Quaternion::Identity(), turn, inertiaRotation));
  for (ClothParticle& p : particles) {
    if (p.pinned != 0.0f) continue;
    p.position = Quaternion::RotateVector(back, p.position) - shift;
    // Keeps the shift from being read as velocity by the next step.
    p.previousPosition = p.position;
  }
  previousRoot = root;
}

void ClothSim::OrientBones() {
  ModelInstance* own = Model();
  if (own == nullptr) return;
  // Four triangles round the particle with one winding: (right, down, self),
  // (self, down, left), (self, left, up), (self, up, right).
  static constexpr int32_t Triangles[4][3][2] = {
      {{0, 1}, {1, 0}, {0, 0}}, {{0, 0}, {1, 0}, {0, -1}}, {{0, 0}, {0, -1}, {-1, 0}}, {{0, 0}, {-1, 0}, {0, 1}}};
  for (ClothParticle& p : particles) {
    Float3 n;
    for (const auto& tri : Triangles) {
      int32_t index[3];
      bool valid = true;
      for (int32_t k = 0; k < 3; ++k) {
        const int32_t r = p.row + tri[k][0];
        const int32_t c = p.column + tri[k][1];
        valid = valid && IsValidCell(r, c);
        // Once one corner is invalid the later ones get -1 too, and the triangle is skipped. Edge
        // particles thus average fewer normals.
        index[k] = valid ? GridIndex(r, c) : -1;
      }
      Float3 normal;
      if (valid && TriangleNormal(index[0], index[1], index[2], &normal)) n += normal;
    }
    if (LengthSquared(n) < BoneEpsilon) continue;
    n = n * (1.0f / Length(n));
    Matrix4& world = p.node->world;
    // Read before the axes are overwritten, since it is taken from them and has to be put back.
    const Float3 scale = world.GetScale();
    Float3 u;
    if (p.row == 0) {
      if (builtRows < 2) continue;
      // Both branches point up the column: the first row looks back from the particle below it,
      // the others towards their parent bone.
      u = NodeWorldPosition(p.node) - NodeWorldPosition(particles[static_cast<size_t>(GridIndex(1, p.column))].node);
    } else {
      const SceneNode* parent = own->Nodes().GetParent(p.node);
      if (parent == nullptr) continue;
      u = NodeWorldPosition(parent) - NodeWorldPosition(p.node);
    }
    if (LengthSquared(u) < BoneEpsilon) continue;
    u = u * (1.0f / Length(u));
    Float3 a = Cross(u, n);
    if (LengthSquared(a) < BoneEpsilon) continue;
    a = a * (1.0f / Length(a));
    // Gives u with its part along n removed, so the three axes are perpendicular even when the
    // column is not at right angles to the surface normal. If u and n are parallel, the check
    // above leaves the bone as it was.
    const Float3 b = Cross(n, a);
    SetRow(world, 0, a * scale.x);
    SetRow(world, 1, b * scale.y);
    SetRow(world, 2, n * scale.z);
  }
}

// Goes by position in colliders, so a capsule dropped during the build moves the later ones up.
// Rebuild makes the capsules anew from their definitions, which undoes these sizes.
void ClothSim::PresetColliders() {
  constexpr float SideOffset = 0.05f;
  for (size_t i = 0; i < colliders.size() && i < 4; ++i) {
    CapsuleCollider& c = colliders[i];
    if (i < 2) {
      c.radius = 0.11f;
      c.lengthScale = 1.0f;
      // In world space, as UpdateSegment adds the offset before Refresh converts the ends.
      c.offset = Float3{SideOffset, 0.0f, 0.0f};
    } else {
      c.radius = 0.13f;
    }
  }
}

void ClothSim::AdvanceGust(float dt) {
  // Uses the time before it is advanced, so the first gust is 0. The value swings between -1 and
  // 1, which reverses the wind for half of each cycle.
  gust = std::sin(gustTime * GustFrequency);
  gustTime += dt;
  windLocal = worldToSim.TransformDirection(windDirection);
}

void ClothSim::ApplyWind() {
  const int32_t count = static_cast<int32_t>(particles.size());
  const int32_t offsets[4][2] = {
      {-1, -builtColumns}, {-builtColumns, 1}, {builtColumns, 1}, {-1, builtColumns}};
  for (int32_t p = 0; p < count; ++p) {
    ClothParticle& particle = particles[static_cast<size_t>(p)];
    if (particle.pinned != 0.0f) continue;
    Float3 n;
    float area = 0.0f;
    for (const auto& o : offsets) {
      Float3 normal;
      if (!TriangleNormal(p, p + o[0], p + o[1], &normal)) continue;
      n += normal;
      const Float3 e1 = particle.position - particles[static_cast<size_t>(p + o[1])].position;
      const Float3 e2 = particle.position - particles[static_cast<size_t>(p + o[0])].position;
      area += 0.5f * std::sqrt(LengthSquared(e1) * LengthSquared(e2));
    }
    // The area only decides whether the wind acts; it does not scale the force.
    if (LengthSquared(n) >= BoneEpsilon && area >= WindAreaThreshold) particle.force += windLocal * gust;
  }
}

// ---- module ------------------------------------------------------------------

namespace ClothModule {

bool Init() {
  // A second Init keeps the existing job. If the allocation fails the pointer stays null, and
  // cloths can still be made but are not updated by a job.
  if (g_job.load(std::memory_order_acquire) == nullptr) {
    auto* job = new (std::nothrow) ClothJob();
    if (job != nullptr) job->SetQueueClass(1);
    g_job.store(job, std::memory_order_release);
  }
  EngineArray& frame = GetFrameScheduler().postGraphFunctions;
  // Removing before adding keeps a repeated Init from installing the hook twice.
  RemoveFirstPlainFunction(frame, &ReleaseUnreferenced);
  AppendPlainFunction(frame, &ReleaseUnreferenced);
  RemoveWorldCallback(WorldCallbackPoint::Unloaded, &ReleaseAll);
  AddWorldCallback(WorldCallbackPoint::Unloaded, &ReleaseAll);
  return true;
}

void Shutdown() {
  RemoveFirstPlainFunction(GetFrameScheduler().postGraphFunctions, &ReleaseUnreferenced);
  RemoveWorldCallback(WorldCallbackPoint::Unloaded, &ReleaseAll);
  // The cloths go while the job still exists, so their destructors can leave it. One that is held
  // elsewhere outlives the job and finds a null pointer when it is destroyed.
  ReleaseAll();
  g_list.shrink_to_fit();
  delete g_job.exchange(nullptr, std::memory_order_acq_rel);
}

void ReleaseUnreferenced() {
  for (size_t i = 0; i < g_list.size();) {
    ClothSim* cloth = g_list[i];
    // A count of 2 or more means that someone besides the list holds the cloth.
    if (AtomicLoad(&cloth->refCount) >= 2) {
      ++i;
      continue;
    }
    // The last entry fills the gap and i stays put, so the moved cloth is examined next: dropping
    // A from A, B, C leaves C, B. The entry goes before the release, because the destructor does
    // not remove it.
    g_list[i] = g_list.back();
    g_list.pop_back();
    ClothSim::Release(cloth);
  }
}

void ReleaseAll() {
  // Taken out first: a destructor never sees a half-walked list.
  std::vector<ClothSim*> listed;
  listed.swap(g_list);
  for (ClothSim* cloth : listed) ClothSim::Release(cloth);
  listed.clear();
  // Hands the emptied storage back unless a cloth was listed during the releases; swapping then
  // would lose that entry.
  if (g_list.empty()) g_list.swap(listed);  // storage kept
}

}  // namespace ClothModule

}  // namespace engine

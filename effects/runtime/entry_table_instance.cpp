/*
 * Runs entry table modules in two halves that meet in one list of states guarded by a mutex. An
 * instance's Start fills its state from the owner and the descriptor while it is unlisted, then
 * lists it; the per-view walk steps each listed state while holding the lock. Removal takes the
 * same lock, so once it returns no walk is touching the state and the instance may refill or
 * destroy it. Factors and area live in the state itself, so with two views the later one
 * overwrites the factors of the earlier one.
 */
#include "effects/runtime/entry_table_instance.h"

#include <algorithm>
#include <cmath>
#include <mutex>

#include "core/scene/model_instance.h"
#include "effects/particles/particle_looks.h"
#include "engine/log.h"

namespace engine {

namespace {

constinit LogSite g_entryTextureMissing(5, "effects", "entry table '{}' ({}): no texture named '{}'");

std::mutex g_statesLock;
// The pointers are borrowed: each state belongs to its instance. The returned reference is valid
// to use only under g_statesLock, which the list functions below take first.
std::vector<EntryTableState*>& States() {
  static std::vector<EntryTableState*> states;
  return states;
}

// A missing curve leaves the factor at 1.
float SampleOr1(const KeyframeCurveRef& curve, float at) { return curve ? curve->Evaluate(at) : 1.0f; }

}  // namespace

// ----- runtime entries ---------------------------------------------------------

bool EntryRuntime::Apply(const EntryDescriptor& record, const EntryTableState& owner) {
  switch1 = record.switch1;
  textureName = record.reference.textureB.name;
  switchD = record.reference.switchD;
  switchE = record.reference.switchE;
  texture = FindEffectImage(textureName.View());
  coefV = record.colorOrCurve.coefV;
  coefW = record.colorOrCurve.coefW;
  quint = record.quintA;
  vectorE = record.vectorE;
  curves = record.curvePair;  // shares both curves by count
  // The values are already copied at this point, so false reports only the missing texture and
  // leaves a usable entry.
  if (texture != nullptr) return true;
  g_entryTextureMissing.Log({owner.moduleName.View(), owner.descriptorName.View(), textureName.View()});
  return false;
}

// ----- the runtime state ----------------------------------------------------------

void EntryTableState::Apply(const EntryTableModuleDescriptor& descriptor) {
  switchedPair = descriptor.switchedPair;
  floatTripleA = descriptor.floatTripleA;
  distanceCurves = descriptor.curvePairA;
  angleCurves = descriptor.curvePairB;
  switchL = descriptor.switchL;
  switchM = descriptor.switchM;
  switchN = descriptor.switchN;
  floatTripleB = descriptor.floatTripleB;
  entries.clear();
  for (const auto& entry : descriptor.entryTable.entries) {
    // Skipped entries leave no gap, so runtime indices can differ from table indices: if the
    // second of three entries holds no entry record, entries[1] is the table's third. Match by
    // name instead.
    const auto* record = dynamic_cast<const EntryDescriptor*>(entry.object.Get());
    if (record == nullptr) continue;
    EntryRuntime& runtime = entries.emplace_back();
    runtime.name = entry.key;
    runtime.Apply(*record, *this);
  }
}

void EntryTableState::UpdateView(const EntryTableView& view) {
  viewPosition = position;
  if (switchN) viewPosition = view.cameraPosition + Normalize(view.placementDirection) * view.placementDistance;

  const Float3 toCamera = view.cameraPosition - viewPosition;
  const float distance = Length(toCamera);
  // A and B stay separate channels. With 0.8 from the distance curve and 0.5 from the angle curve,
  // factor A becomes 0.4; without an angle curve it stays 0.8.
  float factorA = SampleOr1(distanceCurves.curveA, distance);
  float factorB = SampleOr1(distanceCurves.curveB, distance);
  // A camera exactly at the object has no direction, so it counts as straight ahead (angle 0) and
  // the division by zero is avoided.
  const float cosine = distance > 0.0f ? Dot(direction, toCamera * (1.0f / distance)) : 1.0f;
  // Rounding can push the cosine slightly past 1, where acos gives NaN, hence the clamp. A cosine
  // of 0.5 gives 60 degrees.
  const float angle = std::acos(std::clamp(cosine, -1.0f, 1.0f)) * EntryAngleScale;
  factorA *= SampleOr1(angleCurves.curveA, angle);
  factorB *= SampleOr1(angleCurves.curveB, angle);
  for (EntryRuntime& entry : entries) entry.SetViewFactors(factorA, factorB);

  // With a stagger of 4 the area refreshes on frames 2, 8, 14 and so on. An areaFrame of 0 forces
  // the first refresh whatever the frame.
  if ((view.frame + stagger) % EntryAreaRefreshFrames != 0 && areaFrame != 0) return;
  const Matrix4& m = view.viewProjection;
  const Float3& p = viewPosition;
  // The fourth component of the position times the view-projection matrix, with the position as a
  // row vector.
  const float depth = p.x * m.m[0][3] + p.y * m.m[1][3] + p.z * m.m[2][3] + m.m[3][3];
  const float scale = floatTripleB.coefD * (switchL ? depth : 1.0f);
  areaWidth = view.areaSize.x * scale;
  areaHeight = view.areaSize.y * scale;
  // Frame 0 is stored as 1, because 0 means that no refresh has happened yet.
  areaFrame = view.frame == 0 ? 1u : view.frame;
}

// ----- the list the views walk -------------------------------------------------

void AddEntryTableState(EntryTableState* state) {
  if (state == nullptr) return;
  std::lock_guard<std::mutex> lock(g_statesLock);
  States().push_back(state);
}

void RemoveEntryTableState(EntryTableState* state) {
  std::lock_guard<std::mutex> lock(g_statesLock);
  auto& states = States();
  // Removing a state that is not listed changes nothing.
  states.erase(std::remove(states.begin(), states.end(), state), states.end());
}

void UpdateEntryTableViews(const EntryTableView& view) {
  std::lock_guard<std::mutex> lock(g_statesLock);
  for (EntryTableState* state : States()) state->UpdateView(view);
}

size_t CountEntryTableStates() {
  std::lock_guard<std::mutex> lock(g_statesLock);
  return States().size();
}

// ----- the instance ----------------------------------------------------------------

EntryTableInstance::~EntryTableInstance() {
  if (listed_) RemoveEntryTableState(state_.get());
}

void EntryTableInstance::OnAttach(EffectOwner* owner, SceneNode*) { ownerObject = owner; }

void EntryTableInstance::Start() {
  const EntryTableModuleDescriptor* table = TableDescriptor();
  if (table == nullptr) return;
  if (state_ == nullptr) {
    state_ = std::make_unique<EntryTableState>();
    // The address serves as a cheap number per object: 0x1000 and 0x1080 give 64 and 66, which
    // fall on different frames modulo 6.
    state_->stagger = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(state_.get()) >> 6);
  }
  // Placed and applied before it is listed, so that no view meets it half
  // applied; a restart leaves the list for the same reason.
  if (listed_) {
    RemoveEntryTableState(state_.get());
    listed_ = false;
  }
  if (ModelInstance* model = OwnerModel(ownerObject)) {
    state_->position = model->GetNodePosition();
    const Float3 facing = Normalize(model->GetNodeDirection());
    // A facing without length keeps the previous direction, which is +Z on a first start.
    if (LengthSquared(facing) > 0.0f) state_->direction = facing;
  } else {
    state_->position = GetAttachPosition(ownerObject);
  }
  // Both names must be set before Apply, which logs them when a texture is missing.
  state_->moduleName = name;
  state_->descriptorName = table->attachNodeName;
  state_->Apply(*table);
  AddEntryTableState(state_.get());
  listed_ = true;
}

// A stopped module leaves the views' list; a later start lists it again.
void EntryTableInstance::OnStop() {
  // The state object is kept for the next start, so its stagger stays the same.
  if (!listed_) return;
  RemoveEntryTableState(state_.get());
  listed_ = false;
}

}  // namespace engine

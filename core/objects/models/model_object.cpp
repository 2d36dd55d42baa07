/*
 * Creates a model instance in the global scene from a descriptor and a resource, keeps it placed
 * where the part's entity is, and answers queries about its nodes. Creation runs through OnCreate
 * and CreateModelInstance, then level-of-detail set-up and streaming, and OnSetup applies the
 * descriptor's switches afterwards. Movement arrives through OnTransformChanged, which also
 * decides whether the part belongs in the shared update job. The model pointer is null before
 * creation and after OnDestroy, so methods have to test it. The job, the streaming registry and
 * the entity's update timer hold plain pointers to the part, so OnDestroy must withdraw it from
 * each.
 */
#include "core/objects/models/model_object.h"

#include <algorithm>
#include <cmath>
#include <new>

#include "core/entity/entity.h"
#include "core/jobs/frame_pacing.h"
#include "core/jobs/object_list_job.h"
#include "core/objects/volumes/volume_manager.h"
#include "core/objects/volumes/volume_module.h"
#include "core/scene/model_lod.h"
#include "core/scene/model_node_walk.h"
#include "core/objects/descriptor_refs.h"
#include "core/objects/models/model_attachment.h"
#include "core/objects/models/model_descriptor.h"
#include "core/objects/object_attachments.h"
#include "core/objects/object_globals.h"
#include "core/objects/object_registries.h"
#include "core/objects/script/part_script.h"
#include "engine/log.h"
#include "core/scene/scene.h"
#include "engine/script/script_environment.h"
#include "script/binding/thunk.h"
#include "script/values/script_vector.h"
#include "script/values/script_containers.h"
#include "engine/hook_directory.h"

namespace engine {

namespace {

constexpr LogSite kMissingNodeSite(5, "objects", "the model has no node '{}'");
constexpr LogSite kMissingDrawNodeSite(5, "objects", "'{}' has no node '{}' to draw");
constexpr LogSite kBadArraySite(5, "objects", "the node list is not a live array");
constexpr const char* kBadArrayError = "the node list is not a live array";
constexpr LogSite kBadFaceSite(5, "objects", "no box face {}");
constexpr const char* kBadFaceError = "a box has faces 0 to 5";

// Declared members of the class's table (entries 1 to 4).
constexpr int32_t kHideMemberSlot = ScriptBindingTable::SlotOffsetOf(0);
constexpr int32_t kShowMemberSlot = ScriptBindingTable::SlotOffsetOf(1);
constexpr int32_t kClearSwitchMemberSlot = ScriptBindingTable::SlotOffsetOf(2);
constexpr int32_t kSetSwitchMemberSlot = ScriptBindingTable::SlotOffsetOf(3);

// Shared by all model parts and null until StartModelUpdateJob succeeds; parts test it before
// joining or leaving.
ObjectListJob* g_updateJob = nullptr;
ViewPositionSource g_viewPosition = nullptr;
ENGINE_HOOK_SLOT(MainViewPositionSource, "view module", g_viewPosition != nullptr);
ModelResourceHook g_resourceHook = nullptr;
ENGINE_HOOK_SLOT(ModelResourceHook, "physics", g_resourceHook != nullptr);
ModelPartHook g_hookB = nullptr;
NodeSeenTest g_nodeSeenTest = nullptr;

// Takes the rows' lengths out of the matrix (a zero row stays as it is).
Float3 SeparateScale(Matrix4* m) {
  float s[3];
  for (int r = 0; r < 3; ++r) {
    // Rows 0 to 2 are the axes, so a row's length is the scale along it: (0, 2, 0) gives 2 and
    // becomes (0, 1, 0). Lengths are not negative, so a mirrored matrix stays mirrored after its
    // scale is taken out.
    s[r] = std::sqrt(m->m[r][0] * m->m[r][0] + m->m[r][1] * m->m[r][1] + m->m[r][2] * m->m[r][2]);
    if (s[r] > 1e-12f) {
      for (int c = 0; c < 3; ++c) m->m[r][c] /= s[r];
    }
  }
  return {s[0], s[1], s[2]};
}

// The nodes a LOD table switches: its node text's names (separated by
// commas, semicolons or spaces) that the resource has, in text order.
std::vector<int16_t> BuildLodNodeList(const NodeListRecord& record, const ModelResource* resource) {
  std::vector<int16_t> nodes;
  if (resource == nullptr) return nodes;
  const std::string_view text = record.nodes.View();
  size_t start = 0;
  // Running to i == size() closes the last name, which has no separator after it. In "door, wheel"
  // the space right after the comma yields an empty name, which is skipped.
  for (size_t i = 0; i <= text.size(); ++i) {
    if (i < text.size() && text[i] != ',' && text[i] != ';' && text[i] != ' ') continue;
    const std::string_view name = text.substr(start, i - start);
    start = i + 1;
    if (name.empty()) continue;
    for (size_t n = 0; n < resource->nodes.size() && n < 0x7fff; ++n) {
      if (resource->nodes[n].name.View() == name) {
        nodes.push_back(static_cast<int16_t>(n));
        break;
      }
    }
  }
  return nodes;
}

ModelObject* FindModelObject(CompositeObject* object) {
  return object != nullptr ? object->FindPartAs<ModelObject>(GetModelObjectTypeKey()) : nullptr;
}

bool HandleModelObjectSetup(CompositeObject* object, void* argument) {
  ModelObject* part = FindModelObject(object);
  return part == nullptr || part->OnSetup(argument);
}

// An object without a model part makes no attachment.
bool HandleModelObjectAttachment(CompositeObject* object, void* argument) {
  auto* request = static_cast<CreateAttachmentRequest*>(argument);
  if (request == nullptr) return true;
  ModelObject* part = FindModelObject(object);
  // The request's candidate count is given back on every path.
  if (part == nullptr || request->out == nullptr) {
    TransformAttachment::Release(request->candidate);
    request->candidate = nullptr;
    return true;
  }
  CreateModelAttachment(part, request->nodeName, request->candidate, request->out);
  request->candidate = nullptr;
  return true;
}

void StreamingReady(void* waiter) { static_cast<ModelObject*>(waiter)->OnStreamingReady(); }
void StreamingDropped(void* waiter) { static_cast<ModelObject*>(waiter)->OnStreamingDropped(); }

bool NearlyIdentity(const Matrix4& m) {
  const Matrix4 identity;
  for (int r = 0; r < 4; ++r) {
    for (int c = 0; c < 4; ++c) {
      if (std::fabs(m.m[r][c] - identity.m[r][c]) >= ModelObject::SmallTolerance) return false;
    }
  }
  return true;
}

float Clamp(float v, float lo, float hi) { return v <= lo ? lo : (v > hi ? hi : v); }

Float3 NormalizeOrUp(const Float3& v) {
  const float length = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
  // The negated test also catches a NaN length. A zero vector gives (0, 1, 0) instead of a
  // division by zero.
  if (!(length > 1e-6f)) return {0.0f, 1.0f, 0.0f};
  return {v.x / length, v.y / length, v.z / length};
}

}  // namespace

// Each getter has its own static, so a message kind gets its index on the first call and keeps it
// for the rest of the run.
#define MODEL_MESSAGE_KIND(Getter)              \
  int32_t ModelObject::Getter() {               \
    static const int32_t kind = NewTypeIndex(); \
    return kind;                                \
  }
MODEL_MESSAGE_KIND(ShowMessageKind)
MODEL_MESSAGE_KIND(HideMessageKind)
MODEL_MESSAGE_KIND(SetSwitchMessageKind)
MODEL_MESSAGE_KIND(ClearSwitchMessageKind)
MODEL_MESSAGE_KIND(MovedMessageKind)
#undef MODEL_MESSAGE_KIND

ObjectListJob* GetModelUpdateJob() { return g_updateJob; }
void SetModelUpdateJob(ObjectListJob* job) { g_updateJob = job; }

// Calling it again while the job exists does nothing and succeeds. When the allocation fails the
// pointer stays null and parts simply do not join.
bool StartModelUpdateJob() {
  if (g_updateJob != nullptr) return true;
  g_updateJob = new (std::nothrow) ObjectListJob("ModelUpdateJob", &ModelObject::UpdateLodController, nullptr);
  if (g_updateJob == nullptr) return false;
  g_updateJob->measureCost = 1;
  return true;
}

void StopModelUpdateJob() {
  delete g_updateJob;
  g_updateJob = nullptr;
}

// ---- node helpers ------------------------------------------------------------

void ComposeNodeChainTransform(const SceneNode* node, const SceneNodeTree& tree, Matrix4* inout) {
  if (node == nullptr || inout == nullptr) return;
  // Recursion reaches the root first, so each node's rest matrix is multiplied in front of its
  // ancestors' product: rest(node) * rest(parent) * ... * inout. A node with NoTransformBit
  // contributes nothing itself, but its ancestors still count.
  if (const SceneNode* parent = tree.At(node->parent)) ComposeNodeChainTransform(parent, tree, inout);
  if ((node->typeWord & SceneNode::NoTransformBit) == 0) Matrix4::Multiply(inout, node->rest, *inout);
}

// The flags are hide bits, so they take the opposite of shown. Null and locked nodes are left
// alone, which lets callers pass a lookup result directly.
void SetNodeShown(SceneNode* node, bool shown, uint32_t mask) {
  if (node == nullptr || node->IsLocked()) return;
  node->SetFlags(mask, !shown);
  node->SetSecondaryFlags(SceneNode::HideChanged, !shown);
}

// ---- life ---------------------------------------------------------------------

ModelObject::~ModelObject() {
  // OnDestroy clears lodUpdaterSet, so the timer code below acts when the model was already gone
  // and OnDestroy is not run here.
  if (model != nullptr) ModelObject::OnDestroy();
  LeaveStreaming();
  // A part whose model went before it still leaves no updater that points
  // at it.
  if (Entity* entity = GetEntity(); entity != nullptr && lodUpdaterSet) {
    entity->updateTimer.SetFrequencyFunction(UpdateTimer::FrequencyFunction());
  }
  controllerObject.Reset();
  blockObject.Reset();
}

RefHolderBase* ModelObject::Create(PartList*, ClassDesc*, PartEntry*) { return new (std::nothrow) ModelObject(); }

void ModelObject::RegisterHandlers(MessageHandlerTable* table) {
  TransformHolder::RegisterHandlers(table);
  const PartHandler handlers[] = {
      {GetObjectSetupMessageKind(), &HandleModelObjectSetup},
      {GetCreateAttachmentMessageKind(), &HandleModelObjectAttachment},
  };
  RegisterPartClassHandlers(table, GetModelObjectClassBit(), handlers, 2);
}

// Null when there is no descriptor or it is of another class, so callers have to test the result.
const ModelDescriptor* ModelObject::Model() const { return dynamic_cast<const ModelDescriptor*>(Descriptor()); }

void ModelObject::ApplyDescriptorScale() {
  const ModelDescriptor* d = Model();
  // A scale near zero is treated as not set and leaves the model's scale unchanged.
  if (model == nullptr || d == nullptr || std::fabs(d->scale) < SmallTolerance) return;
  // Both factors are a file's; their product past the float range would put
  // an infinite scale into the model's world matrix, so it changes nothing.
  const Float3 scaled = d->scaleVector * d->scale;
  if (IsFinite(scaled)) model->SetScale(scaled);
}

bool ModelObject::OnCreate(const SpawnRecord* spawn) {
  TransformHolder::OnCreate(spawn);
  const ModelDescriptor* d = Model();
  const Matrix4 placement = spawn != nullptr && spawn->placement != nullptr ? *spawn->placement : Matrix4::Identity();
  // The spawn record's name wins over the descriptor's, which is how RecreateModel passes the name
  // it was given.
  const std::string_view name =
      spawn != nullptr && !spawn->modelName.Empty() ? spawn->modelName.View() : (d != nullptr ? d->modelName.Text().View() : "");
  const ModelResource* resource = GetModelRegistry()->LoadResource(name);
  // Fails for a null resource, which is what makes the reads of resource below valid.
  if (!CreateModelInstance(resource, placement, d != nullptr && d->switch9)) return false;
  ApplyDescriptorScale();
  SetUpLod();
  // Drops what an earlier model of this part still holds in the streaming registry before a new
  // waiter or reference is stored.
  LeaveStreaming();
  bool waits = false;
  if (resource->streamedData != 0) {
    if (d != nullptr && d->switch0 && !ModelStreamingDisabled.Value()) {
      waits = true;
      // The flag and the hold are set before AddWaiter because StreamingReady may run inside that
      // call and clears both; set afterwards, they would leave a ready model held.
      waitingForStreaming = true;
      streamingWaiter = resource->name;
      model->flagsA |= ModelInstance::HeldForStreaming;
      // Woken at once when the data is resident already.
      GetModelStreamingRegistry()->AddWaiter(resource->name.View(), this, &StreamingReady, &StreamingDropped);
    } else {
      streamingRef = GetModelStreamingRegistry()->Request(resource->name.View());
    }
  }
  // A waiter woken at once has made its controller object already.
  if (!waits) CreateControllerObject();
  return model != nullptr;
}

bool ModelObject::CreateModelInstance(const ModelResource* resource, const Matrix4& placement, bool hold) {
  if (resource == nullptr) return false;
  // The scene's own hold is the streaming hold, which only the streaming
  // wake-up lifts; `hold` is marked below instead, so a held model of
  // resident data is still drawn.
  model = GetGlobalScene()->CreateModelInstance(resource, placement, false);
  // Goes up here and again on removal, so a changed value shows that the model pointer was
  // replaced; it does not count living models.
  ++modelCount;
  if (model == nullptr) return false;
  const ModelDescriptor* d = Model();
  if (hold) model->flagsA |= ModelInstance::CreatedHeld;
  if (d != nullptr && d->finalSwitch) model->flagsB |= ModelInstance::FinalSwitchBit;
  model->name = resource->name;
  if (const PropertyDesc* type = TypeRecordOf(Descriptor())) model->ownerTypeName = type->name;
  ApplyInstanceSettings();
  if (d != nullptr) {
    for (int32_t i = 0; i < d->nodeTransforms.Count(); ++i) {
      const NamedTransformEntry& entry = d->nodeTransforms.At(i);
      const EngineString name(entry.name.View());
      // An enabled entry treats its name as a pattern and hides the matching nodes; the matrix
      // goes to the one node FindNode returns.
      if (entry.value.enabled) SetNodesVisible(name, false, true, OverrideHideMask);
      if (!NearlyIdentity(entry.value.matrix)) SetNodeLocalMatrix(name, entry.value.matrix, false);
    }
  }
  GetModelRegistry()->OnModelCreated(model);
  model->owner = owner;
  model->options = 0x101;
  return true;
}

void ModelObject::RemoveModelInstance() {
  if (model == nullptr) return;
  model->flagsB &= ~ModelInstance::TransformChanged;
  // The registry is told while the model is still in the scene, and the pointer is nulled right
  // after the scene drops it, so later calls return early.
  GetModelRegistry()->OnModelRemoved(model);
  GetGlobalScene()->RemoveObject(model);
  model = nullptr;
  ++modelCount;
}

// Withdraws the part from what can call back into it (streaming registry, update job, entity
// timer) before the model goes, since those callbacks use the model through the part's pointer.
// The controller's script object is also released before the model it was made from.
void ModelObject::OnDestroy() {
  LeaveStreaming();
  if (inUpdateJob != 0 && g_updateJob != nullptr) g_updateJob->Remove(this, false);
  inUpdateJob = 0;
  // The updater captures the part.
  if (Entity* entity = GetEntity(); entity != nullptr && lodUpdaterSet) {
    entity->updateTimer.SetFrequencyFunction(UpdateTimer::FrequencyFunction());
  }
  lodUpdaterSet = false;
  controllerObject.Reset();
  RemoveModelInstance();
  TransformHolder::OnDestroy();
}

Matrix4 ModelObject::DestroyKeepingTransform() {
  Matrix4 out;
  if (model != nullptr) out = model->WorldMatrix();
  OnDestroy();
  return out;
}

void ModelObject::CreateControllerObject() {
  const ModelDescriptor* d = Model();
  if (d == nullptr || !d->linkedDescriptor.ref || model == nullptr) return;
  // An existing controller is kept; the type handler is asked for one when the model has none. It
  // may still leave the model without one, so the pointer is tested again before a script object
  // is made.
  if (model->controller == nullptr) {
    TypeHandlerBase* handler = GetTypeHandler(GetSingleTypeRegistry(), &d->linkedDescriptor.ref);
    if (handler != nullptr) handler->CreateController(d->linkedDescriptor.ref, model);
  }
  if (model->controller == nullptr) return;
  CreateControllerScriptObject(&controllerObject, model, model->WeakBlockSlot());
}

void ModelObject::ReleaseControllerObject() { controllerObject.Reset(); }

// Can run more than once, since a waiter stays registered, and even inside OnCreate when the data
// is already resident. Lifts the hold, then does the steps that creation put off: clearing the
// root's materials-current state, choosing the render mode and making the controller object.
void ModelObject::OnStreamingReady() {
  waitingForStreaming = false;
  if (model != nullptr) model->flagsA &= ~ModelInstance::HeldForStreaming;
  if (SceneNode* root = RootNode()) root->SetStateFlags(0x100, false);
  ApplyRenderMode();
  CreateControllerObject();
}

void ModelObject::LeaveStreaming() {
  // A woken waiter stays on its entry (the loads hold it again when they
  // drop the data), so it leaves whether it still waits or not.
  if (!streamingWaiter.Empty()) GetModelStreamingRegistry()->RemoveWaiter(streamingWaiter.View(), this);
  // Clearing the name means a repeated call does not ask the registry to remove the same waiter
  // twice.
  streamingWaiter = EngineString();
  ModelStreamingRegistry::ReleaseEntry(&streamingRef);
  waitingForStreaming = false;
}

// Puts the hold back and releases the controller's script object. The waiter stays registered, so
// when the data returns OnStreamingReady makes that object again.
void ModelObject::OnStreamingDropped() {
  waitingForStreaming = true;
  if (model != nullptr) model->flagsA |= ModelInstance::HeldForStreaming;
  controllerObject.Reset();
}

// Looks at the resource and the descriptor, not at waitingForStreaming, so it stays true after the
// data has arrived. OnSetup uses it to leave the render mode of such models to OnStreamingReady.
bool ModelObject::IsWaitingForStreaming() const {
  const ModelDescriptor* d = Model();
  return model != nullptr && model->resource != nullptr && model->resource->streamedData != 0 && d != nullptr &&
         d->switch0 && !ModelStreamingDisabled.Value();
}

void ModelObject::AdjustPinCount(bool raise) {
  if (raise) {
    AtomicIncrement(&pinCount);
  } else {
    AtomicDecrement(&pinCount);
  }
}

int32_t ModelObject::PinCount() const { return AtomicLoad(&pinCount); }

void ModelObject::OnEntityTransformChanged() {
  Entity* entity = GetEntity();
  if (model == nullptr || entity == nullptr) return;
  // The model's own scale stays apart from the entity's unless the entity
  // hands its scale down, as in a tracked transform change.
  Matrix4 placed = entity->WorldMatrix();
  if ((entity->Flags() & TakeEntityScaleFlag) == 0) SeparateScale(&placed);
  model->SetWorldMatrix(placed);
  model->flagsB |= ModelInstance::TransformChanged;
}

// The job passes its items as untyped pointers; they are the parts added in OnTransformChanged. A
// part without a level-of-detail controller costs just the test.
void ModelObject::UpdateLodController(void* context, void* part) {
  auto* self = static_cast<ModelObject*>(part);
  if (self->model != nullptr && self->model->lodController != nullptr) {
    self->model->lodController->Update(FrameDeltaTime, context);
  }
}

// ---- transform tracking and level of detail --------------------------------------

ModelWorldBox& GetModelWorldBox() {
  static ModelWorldBox box;
  return box;
}

std::vector<Callable<void(ModelObject*)>>& ModelMovedCallables() {
  static std::vector<Callable<void(ModelObject*)>> callables;
  return callables;
}

ViewPositionSource SetMainViewPositionSource(ViewPositionSource source) {
  const ViewPositionSource previous = g_viewPosition;
  g_viewPosition = source;
  return previous;
}

bool ReadMainViewPosition(Float3* out) { return g_viewPosition != nullptr && g_viewPosition(out); }

void ModelObject::OnEntityTransformUpdate(const TransformChange* change) {
  Entity* entity = GetEntity();
  if (change == nullptr || entity == nullptr) {
    OnEntityTransformChanged();
    return;
  }
  TrackedChange tracked;
  // A change record without a matrix means the entity's current one. With no record at all, the
  // code above takes the simpler path, which neither clamps the position nor touches motion or the
  // update job.
  tracked.world = change->newWorld != nullptr ? change->newWorld : &entity->WorldMatrix();
  tracked.velocity = change->vector;
  tracked.stillMoving = change->flag != 0;
  OnTransformChanged(tracked);
}

// Places the model from the entity's new matrix in steps that depend on each other: the position
// is clamped, the scale is taken out of the matrix, and then, if the entity hands its scale down,
// it is combined with the descriptor's and set on the model. After that come motion, volume
// tracking, the moved callables and membership of the update job.
void ModelObject::OnTransformChanged(const TrackedChange& change) {
  Entity* entity = GetEntity();
  if (model == nullptr || entity == nullptr) return;
  model->flagsB |= ModelInstance::TransformChanged;
  const uint32_t flags = entity->Flags();
  if (change.world != nullptr) {
    Matrix4 matrix = *change.world;
    const ModelWorldBox& box = GetModelWorldBox();
    float* t[3] = {&matrix.m[3][0], &matrix.m[3][1], &matrix.m[3][2]};
    const float a[3] = {box.a.x, box.a.y, box.a.z};
    const float b[3] = {box.b.x, box.b.y, box.b.z};
    // min and max let the box corners come in any order. With corners 100 and -100 on an axis, a
    // position of 250 becomes 100.
    for (int i = 0; i < 3; ++i) *t[i] = Clamp(*t[i], std::min(a[i], b[i]), std::max(a[i], b[i]));
    const Float3 s = SeparateScale(&matrix);
    if ((flags & TakeEntityScaleFlag) != 0) {
      const float before = model->WorldMatrix().Determinant();
      const ModelDescriptor* d = Model();
      const Float3 base = d != nullptr ? d->scaleVector : Float3{1.0f, 1.0f, 1.0f};
      // The final scale is a product of three: a base of 1, an entity scale of 2 and a descriptor
      // scale of 1.5 give 3. The descriptor's factor is first raised to at least MinScale.
      const float factor = std::max(d != nullptr ? d->scale : 1.0f, MinScale);
      const Float3 scaled{base.x * s.x * factor, base.y * s.y * factor, base.z * s.z * factor};
      // Large stored scales times a large entity scale can pass the float
      // range: the model then keeps the scale it had.
      if (IsFinite(scaled)) model->SetScale(scaled);
      const float after = matrix.Determinant();
      // The determinant's sign tells a mirrored matrix from a plain one. A change of that sign is
      // what touches the root's state; size has no bearing.
      if (SceneNode* root = RootNode(); root != nullptr && (before < 0.0f) != (after < 0.0f)) {
        root->SetStateFlags(RootHandednessState, false);
      }
    }
    model->SetWorldMatrix(matrix);
    if (model->lodController != nullptr && (flags & DeactivateLodFlag) != 0) model->lodController->active = 0;
    const Float3& v = change.velocity;
    if (std::fabs(v.x - ReferenceVelocity.x) <= VelocityTolerance &&
        std::fabs(v.y - ReferenceVelocity.y) <= VelocityTolerance &&
        std::fabs(v.z - ReferenceVelocity.z) <= VelocityTolerance) {
      // The model rests when its velocity is within tolerance of the reference on all three axes.
      // If the motion belongs to the previous frame, the start of the rest is dated back: at time
      // 10 with a frame of 0.5 it is 9.5.
      model->SetRestingSince(v, motionFromPreviousFrame ? TotalTime - FrameDeltaTime : TotalTime);
    } else {
      model->SetMoving();
    }
    if (trackingId != -1) {
      if (VolumeManager* manager = GetVolumeManager()) manager->MarkSourceDirty(trackingId);
    }
    // A callable may add or remove others: the list is read again each time.
    auto& moved = ModelMovedCallables();
    for (size_t i = 0; i < moved.size(); ++i) {
      if (!moved[i].IsEmpty()) moved[i](this);
    }
  }
  if ((flags & TransformJumpedFlag) != 0) {
    // A jump is not movement, so motion starts over from the new place.
    model->ResetMotion();
    model->SetMotionSnap((flags & MotionSnapFlag) != 0);
  }
  // Joining and leaving go through the job's locked pending list.
  if (g_updateJob == nullptr) return;
  if (entity->updateTimer.HasPeriod() && (flags & JoinUpdateJobFlag) != 0) {
    // Joining takes actual movement, but coming to rest does not take the part out; it leaves when
    // the timer has no period or the flag is gone. inUpdateJob pairs each Add with one Remove.
    if (inUpdateJob == 0 && change.stillMoving) {
      g_updateJob->Add(this, false);
      inUpdateJob = 1;
    }
  } else if (inUpdateJob != 0) {
    g_updateJob->Remove(this, false);
    inUpdateJob = 0;
    // With the job no longer updating it, the controller is put back to inactive with value 0.
    if (model->lodController != nullptr) {
      model->lodController->active = 0;
      model->lodController->value = 0;
    }
  }
}

void ModelObject::SetModelTransform(const Matrix4& matrix, bool resetMotion) {
  if (model == nullptr) return;
  // Moves the model alone and leaves the entity where it is. The matrix's scale is dropped so the
  // model keeps its own.
  Matrix4 placed = matrix;
  SeparateScale(&placed);
  model->SetWorldMatrix(placed);
  if (resetMotion) {
    model->ResetMotion();
    model->SetMotionSnap(false);
  }
  model->Update();
  if (trackingId != -1) {
    if (VolumeManager* manager = GetVolumeManager()) manager->MarkSourceDirty(trackingId);
  }
}

void ModelObject::CenterBoundsOnView(const Float3& view) {
  if (model == nullptr) return;
  ModelInstance::Bounds bounds = model->worldBounds;
  const Matrix4& w = model->WorldMatrix();
  // Keeps the bounds' offset from the model's origin and carries it over to the view: a centre at
  // 12 on a model at 10 is 2 away, so with the view at 50 it lands at 52. The model itself does
  // not move.
  bounds.position = {bounds.position.x - w.m[3][0] + view.x, bounds.position.y - w.m[3][1] + view.y,
                     bounds.position.z - w.m[3][2] + view.z};
  model->SetBounds(bounds);
}

void ModelObject::SetUpLod() {
  const ModelDescriptor* d = Model();
  if (model == nullptr || d == nullptr) return;
  const ValueIndexPairList& table = d->pairList;
  // No pairs and no fixed selection means no level switching, so neither the timer function nor
  // the controller is set up.
  if (table.pairs.Count() == 0 && table.selected <= 0) return;
  if (Entity* entity = GetEntity()) {
    // The lambda captures this, so lodUpdaterSet records that OnDestroy or the destructor must
    // replace it before the part goes.
    entity->updateTimer.SetFrequencyFunction(UpdateTimer::FrequencyFunction([this] { return GetLodLevel(); }));
    lodUpdaterSet = true;
  }
  const int32_t nodeCount = model->Nodes().Count();
  const ModelResource* resource = model->resource;
  const int32_t n = resource != nullptr && !resource->bones.empty() ? static_cast<int32_t>(resource->bones.size())
                                                                     : nodeCount;
  // The remap and node list are cached in the descriptor's table, so the next part using the same
  // descriptor reuses them. Nodes below n map to themselves, listed nodes past it to n plus their
  // place in the list, others to -1. With 6 nodes, n = 4 and listed nodes 1 and 5, the remap is 0,
  // 1, 2, 3, -1, 5.
  if (table.cachedRemap.empty()) {
    table.cachedRemap.assign(static_cast<size_t>(nodeCount), int16_t{-1});
    for (int32_t i = 0; i < n && i < nodeCount; ++i) table.cachedRemap[static_cast<size_t>(i)] = static_cast<int16_t>(i);
    table.cachedNodes = BuildLodNodeList(table.extra, resource);
    for (size_t k = 0; k < table.cachedNodes.size(); ++k) {
      const int16_t index = table.cachedNodes[k];
      if (index >= n && index < nodeCount) {
        table.cachedRemap[static_cast<size_t>(index)] = static_cast<int16_t>(n + static_cast<int32_t>(k));
      }
    }
  }
  model->lodController.reset(new (std::nothrow) ModelLodController(model, n, table.cachedNodes, &table.cachedRemap));
}

int32_t ModelObject::GetLodLevel() const {
  const ModelDescriptor* d = Model();
  if (d == nullptr) return -1;
  const ValueIndexPairList& table = d->pairList;
  if (table.selected > 0) return table.selected;
  float distance = 0.0f;
  Float3 view;
  if (model != nullptr && ReadMainViewPosition(&view)) {
    const Matrix4& w = model->WorldMatrix();
    const float dx = w.m[3][0] - view.x, dy = w.m[3][1] - view.y, dz = w.m[3][2] - view.z;
    distance = std::sqrt(dx * dx + dy * dy + dz * dz);
  }
  // Searches from the last pair down, so with thresholds in ascending order the largest one passed
  // wins. For threshold 10 with index 1 and threshold 30 with index 2, a distance of 20 gives 1,
  // 40 gives 2 and 5 gives -1. Without a view position the distance is 0.
  for (int32_t i = table.pairs.Count() - 1; i >= 0; --i) {
    const ValueIndexPair& pair = table.pairs.At(i);
    if (pair.value < distance) return pair.index;
  }
  return -1;
}

void ModelObject::SyncLodValue(int32_t value) {
  if (model != nullptr && model->lodController != nullptr) model->lodController->value = value;
}

// ---- descriptor application ------------------------------------------------------

bool ModelObject::OnSetup(void*) {
  const ModelDescriptor* d = Model();
  if (model == nullptr || d == nullptr) return true;  // nothing to set up without a model
  // Switches 1, 2, 3 and 5 act here just when they are on, since a new model has nothing to undo;
  // ApplySwitches handles turning them off.
  if (d->switch3) model->ResetRenderMode();
  if (SceneNode* root = RootNode()) {
    if (d->switch2) root->SetFlagsB(0x20, true);
    if (d->switch5) root->SetStateFlags(4, true);
  }
  model->Commit();
  GetModelRegistry()->RefreshProperties(model);
  if (d->switch1) Show();
  model->flagsB = d->switch8 ? (model->flagsB | ModelInstance::Switch8Bit) : (model->flagsB & ~ModelInstance::Switch8Bit);
  if ((model->flagsA & 0x20) != 0) model->flagsA |= 0x2;
  model->Update();
  if (!IsWaitingForStreaming()) ApplyRenderMode();
  return true;
}

// Repeats much of OnSetup's work for a model that is kept under a new descriptor. With reset,
// switches that are off are also carried through, so effects of the previous descriptor do not
// linger.
void ModelObject::ApplySwitches(const ModelDescriptor* previous, bool reset) {
  const ModelDescriptor* d = Model();
  if (model == nullptr || d == nullptr) return;
  if (d->switch3) {
    model->ResetRenderMode();
  } else if (reset) {
    model->RestoreRenderMode();
  }
  if (SceneNode* root = RootNode()) {
    if (d->switch2 || reset) root->SetFlagsB(0x20, d->switch2);
    if (d->switch5 || reset) root->SetStateFlags(4, d->switch5);
  }
  model->Commit();
  GetModelRegistry()->RefreshProperties(model);
  if (d->switch1) {
    Show();
  } else if (reset && previous != nullptr && previous->switch1 != d->switch1 && IsVisible()) {
    // Reached when switch1 itself went from on to off. When both descriptors have it off, a model
    // shown by other means stays shown.
    Hide();
  }
  model->flagsB = d->switch8 ? (model->flagsB | ModelInstance::Switch8Bit) : (model->flagsB & ~ModelInstance::Switch8Bit);
  if ((model->flagsA & 0x20) != 0) model->flagsA |= 0x2;
  model->Update();
}

void ModelObject::ApplyRenderMode() {
  const ModelDescriptor* d = Model();
  if (model == nullptr || d == nullptr) return;
  const std::string_view properties = model->resource != nullptr ? model->resource->propertyText.View() : "";
  const bool modeProperty = NodePropertiesHave(properties, "render_mode") || NodePropertiesHave(properties, "unlit") ||
                            NodePropertiesHave(properties, "overlay");
  const EngineString text = d->text;
  // The descriptor's text comes first, unless it is empty or NoRenderModeChoice. Next comes the
  // resource's default, provided the resource's properties do not already name a mode. Otherwise
  // the mode is reset.
  if (!text.Empty() && text.View() != NoRenderModeChoice) {
    model->SetRenderMode(RenderModeFromName(text.View()));
  } else if (!modeProperty && model->resource != nullptr && model->resource->defaultRenderMode != 0) {
    model->SetRenderMode(1);
  } else {
    model->ResetRenderMode();
  }
  if ((model->flagsA & 0x8) == 0) model->flagsA |= ModelInstance::RenderModeChosen;
}

void ModelObject::ApplyNodeOverrides() {
  const ModelDescriptor* d = Model();
  if (model == nullptr || d == nullptr) return;
  // Same overrides as in CreateModelInstance; they are needed again for a model kept across a
  // descriptor change, which does not pass through there.
  for (int32_t i = 0; i < d->nodeTransforms.Count(); ++i) {
    const NamedTransformEntry& entry = d->nodeTransforms.At(i);
    const EngineString name(entry.name.View());
    if (entry.value.enabled) SetNodesVisible(name, false, true, OverrideHideMask);
    if (!NearlyIdentity(entry.value.matrix)) SetNodeLocalMatrix(name, entry.value.matrix, false);
  }
  ApplyDescriptorScale();
  if (Entity* entity = GetEntity()) entity->SetFlagBits(MatricesChangedFlags);
}

void ModelObject::GetInstanceSettings(ModelRenderSettings* out) const {
  const ModelDescriptor* d = Model();
  // Without a descriptor the output is left as the caller made it, so ApplyInstanceSettings then
  // applies a default record.
  if (out == nullptr || d == nullptr) return;
  const ModelInstanceSettings& s = d->instanceSettings;
  const float values[7] = {s.value0, s.value1, s.value2, s.value3, s.value4, s.value5, s.value6};
  for (int i = 0; i < 7; ++i) out->values[i] = values[i];
  out->modesEnabled = s.modes.enabled;
  out->notSwitchA = !s.switchA;
  out->switchB = s.switchB;
  out->modes[0] = s.modes.modeA;
  out->modes[1] = s.modes.modeB;
  out->modes[2] = s.modes.modeC;
  out->value7 = s.value7;
  out->valueList.assign(s.valueList.Count(), 0.0f);
  for (int32_t i = 0; i < s.valueList.Count(); ++i) out->valueList[static_cast<size_t>(i)] = s.valueList.At(i);
}

void ModelObject::ApplyInstanceSettings() {
  if (model == nullptr) return;
  ModelRenderSettings settings;
  GetInstanceSettings(&settings);
  // The render side draws with the record from now on; a refresh of the
  // model belongs only to a run without rendering whose render side has a
  // target to tell, and this program's render-side controller has none.
  model->ApplyRenderSettings(settings);
}

// Replaces the descriptor in a fixed order: undo the old node overrides, copy the old descriptor,
// install the new one, then either adjust the kept model or build another. The model is kept when
// the name is KeepCurrentModel or equals the current one.
void ModelObject::SetDescriptor(DescriptorRef descriptor) {
  const ModelDescriptor* current = Model();
  const auto* next = dynamic_cast<const ModelDescriptor*>(descriptor.GetAs<DescriptorBase>());
  EngineString name = next != nullptr ? next->modelName.Text() : EngineString();
  bool changed = false;
  if (name.View() == KeepCurrentModel) {
    name = current != nullptr ? current->modelName.Text() : EngineString();
  } else {
    changed = current == nullptr || current->modelName.Text().View() != name.View();
  }
  // Undo the node overrides of the descriptor being replaced.
  if (current != nullptr && model != nullptr) {
    // Each override is reversed under the condition it was applied: hidden nodes are shown with
    // the same mask, and replaced matrices go back to identity. This has to happen while the old
    // descriptor is still in place to be read.
    for (int32_t i = 0; i < current->nodeTransforms.Count(); ++i) {
      const NamedTransformEntry& entry = current->nodeTransforms.At(i);
      const EngineString node(entry.name.View());
      if (entry.value.enabled) SetNodesVisible(node, true, true, OverrideHideMask);
      if (!NearlyIdentity(entry.value.matrix)) SetNodeLocalMatrix(node, Matrix4::Identity(), false);
    }
  }
  // Installing the new descriptor may release the old one, so what ApplySwitches needs is copied
  // first. After that call current is compared with null but no longer read through.
  ModelDescriptor previous;
  if (current != nullptr) ModelDescriptor::CopyFrom(&previous, current);
  TransformHolder::SetDescriptor(DescriptorRef(descriptor.Get()));
  if (!changed) {
    // The kept model's render side holds the old instance settings: it is
    // rebuilt, and takes the new ones, when it switches nodes or the new
    // settings carry a value list.
    const bool rebuild = model != nullptr && model->lodController != nullptr &&
                         (model->lodController->NodeCount() != 0 ||
                          (next != nullptr && next->instanceSettings.valueList.Count() != 0));
    ApplySwitches(current != nullptr ? &previous : nullptr, true);
    ApplyRenderMode();
    if (rebuild) {
      model->RebuildRenderSide();
      ApplyInstanceSettings();
    }
    ApplyNodeOverrides();
  } else {
    // The entity's matrix, not the model's: the model's carries the
    // descriptor's scale, which the new model takes again, and has lost the
    // entity's own scale and any place outside the world box.
    Matrix4 placement;
    if (Entity* entity = GetEntity()) placement = entity->WorldMatrix();
    OnDestroy();
    RecreateModel(placement, name);
    if (model != nullptr) model->flagsB |= ModelInstance::TransformChanged;
  }
  // The script object depends on the descriptor's link, so it is remade for kept and new models
  // alike.
  ReleaseControllerObject();
  CreateControllerObject();
}

void ModelObject::RecreateModel(const Matrix4& placement, const EngineString& modelName) {
  SpawnRecord spawn;
  spawn.placement = &placement;
  spawn.modelName = modelName;
  // Success is read from the model pointer. The order is that of a first creation: the instance
  // first, then the switches of the descriptor already installed, and the node overrides last.
  OnCreate(&spawn);
  if (model == nullptr) return;
  OnSetup(nullptr);
  ApplyRenderMode();
  ApplyNodeOverrides();
}

// ---- visibility ---------------------------------------------------------------

SceneNode* ModelObject::RootNode() const { return model != nullptr ? model->OwnNode() : nullptr; }

SceneNode* ModelObject::FindNode(const EngineString& name) const {
  return model != nullptr ? model->FindNodeByName(name.View()) : nullptr;
}

void ModelObject::Notify(int32_t kind, void* argument) {
  if (owner == nullptr || owner->handlers == nullptr) return;
  int32_t count = 0;
  const MessageHandlerEntry* entries = owner->handlers->Handlers(kind, &count);
  // Handlers run at once on this stack, so the argument may point to a local, as it does in
  // SwitchBits.
  for (int32_t i = 0; i < count; ++i) entries[i].handler(owner, argument);
}

void ModelObject::InvokeDeclared(int32_t slot, const ScriptValue* argument) {
  ScriptObject* self = scriptObject.Get();
  ScriptVm* vm = GetScriptVm();
  // The script side is optional: without a living script object or VM the call is dropped
  // silently.
  if (self == nullptr || self->IsDestroyed() || vm == nullptr) return;
  ScriptValue arg;
  if (argument != nullptr) arg = *argument;
  vm->InvokeMemberOnRef(&scriptObject, GetBindingTable()->HandleAt(slot), argument != nullptr ? 1 : 0,
                        argument != nullptr ? &arg : nullptr);
}

void ModelObject::Show() {
  // Acts on a change alone, so showing a visible model sends no second message. The bit is set
  // before the message and the script call, so both see the new state.
  if (model == nullptr || (model->flagsA & ModelInstance::VisibleBit) != 0) return;
  model->flagsA |= ModelInstance::VisibleBit;
  Notify(ShowMessageKind(), nullptr);
  InvokeDeclared(kShowMemberSlot, nullptr);
}

void ModelObject::Hide() {
  if (model == nullptr || (model->flagsA & ModelInstance::VisibleBit) == 0) return;
  model->flagsA &= ~ModelInstance::VisibleBit;
  Notify(HideMessageKind(), nullptr);
  InvokeDeclared(kHideMemberSlot, nullptr);
}

bool ModelObject::IsVisible() const { return model != nullptr && (model->flagsA & ModelInstance::VisibleBit) != 0; }

void ModelObject::SetNodesVisible(const EngineString& name, bool visible, bool pattern, uint32_t mask) {
  if (model == nullptr) return;
  // A plain name reaches the one node FindNode returns, and a missing one is ignored; a pattern is
  // compiled once and tested against each node's name. No refresh happens here: HideNodes and
  // ShowNodes do it once, after all nodes are changed.
  if (!pattern) {
    SetNodeShown(FindNode(name), visible, mask);
    return;
  }
  const NamePattern compiled(name.View());
  SceneNodeTree& tree = model->Nodes();
  for (int32_t i = 0; i < tree.Count(); ++i) {
    SceneNode* node = tree.At(i);
    if (compiled.Matches(node->name.View())) SetNodeShown(node, visible, mask);
  }
}

void ModelObject::HideNodes(const EngineString& name, bool pattern) {
  if (model == nullptr) return;
  SetNodesVisible(name, false, pattern, SceneNode::ScriptHideBits);
  model->Refresh();
}

void ModelObject::ShowNodes(const EngineString& name, bool pattern) {
  if (model == nullptr) return;
  SetNodesVisible(name, true, pattern, SceneNode::ScriptHideBits);
  model->Refresh();
}

// Hides without a refresh so that ShowOnlyNodes can unhide some nodes first and refresh once.
void ModelObject::MarkAllNodesHidden() {
  if (model == nullptr) return;
  SceneNodeTree& tree = model->Nodes();
  for (int32_t i = 0; i < tree.Count(); ++i) {
    SceneNode* node = tree.At(i);
    if (node->IsLocked()) continue;
    node->hideWord |= SceneNode::ScriptHideBits;
    node->changeWord |= SceneNode::HideChanged;
  }
}

void ModelObject::HideAllNodes() {
  if (model == nullptr) return;
  MarkAllNodesHidden();
  model->Refresh();
}

void ModelObject::ShowOnlyNodes(const ScriptRef* array) {
  // The list is checked before anything is hidden, so a bad argument leaves the model as it was.
  const ScriptArrayPayload* names = array != nullptr ? GetScriptArray(*array) : nullptr;
  if (names == nullptr) {
    kBadArraySite.Log();
    RaiseScriptError(GetScriptVm(), kBadArrayError);
    return;
  }
  if (model == nullptr) return;
  MarkAllNodesHidden();
  SceneNodeTree& tree = model->Nodes();
  for (int32_t i = 0; i < tree.Count(); ++i) {
    SceneNode* node = tree.At(i);
    for (int32_t k = 0; k < names->Count(); ++k) {
      const EngineString* text = names->At(k).AsString();
      // Names are compared exactly, not as patterns, and entries that are not strings are skipped.
      // The first match settles a node, so duplicates in the list have no effect.
      if (text == nullptr || text->View() != node->name.View()) continue;
      if (!node->IsLocked()) {
        node->SetFlags(SceneNode::ScriptHideBits, false);
        node->SetSecondaryFlags(SceneNode::HideChanged, false);
      }
      break;
    }
  }
  model->Refresh();
}

bool ModelObject::IsNodeHidden(const EngineString& name) const {
  const SceneNode* node = FindNode(name);
  if (node == nullptr) {
    kMissingNodeSite.Log({name.View()});
    // A node that cannot be found, also for lack of a model, is logged and reported as hidden.
    return true;
  }
  return node->IsHidden();
}

void ModelObject::FlagAllMeshNodes() {
  if (model == nullptr) return;
  model->flagsA |= ModelInstance::AllMeshesMarkA;
  model->flagsB |= ModelInstance::AllMeshesMarkB;
  ForEachNodeInSubtree(RootNode(), [](SceneNode* node) {
    if (node->hasMesh) node->hideWord |= SceneNode::MeshMark;
  });
}

void ModelObject::SetRootNodeOption(bool on) {
  if (SceneNode* root = RootNode()) root->SetFlagsC(0x2000, on);
}

void ModelObject::SetRootNodeMode(int32_t mode) {
  if (SceneNode* root = RootNode()) root->mode = static_cast<uint8_t>(mode);
}

void ModelObject::SwitchBits(int32_t which, bool on) {
  uint32_t bits = 0;
  if (which == -1) {
    bits = ModelInstance::RenderSwitch0 | ModelInstance::RenderSwitch1;
  } else if (which == 0) {
    bits = ModelInstance::RenderSwitch0;
  } else if (which == 1) {
    bits = ModelInstance::RenderSwitch1;
  } else {
    return;  // other switches do not exist: no change, no message
  }
  if (model == nullptr) return;
  model->flagsB = on ? (model->flagsB | bits) : (model->flagsB & ~bits);
  // A local copy gives the handlers a pointer that is valid for the length of the call; for -1
  // they receive -1 and not the single switches.
  int32_t value = which;
  Notify(on ? SetSwitchMessageKind() : ClearSwitchMessageKind(), &value);
  const ScriptValue argument = ScriptValue::FromInt(which);
  InvokeDeclared(on ? kSetSwitchMemberSlot : kClearSwitchMemberSlot, &argument);
}

void ModelObject::SetRenderSwitch(int32_t which) { SwitchBits(which, true); }
void ModelObject::ClearRenderSwitch(int32_t which) { SwitchBits(which, false); }

bool ModelObject::GetRenderSwitch(int32_t which) const {
  if (model == nullptr) return false;
  if (which == 0) return (model->flagsB & ModelInstance::RenderSwitch0) != 0;
  if (which == 1) return (model->flagsB & ModelInstance::RenderSwitch1) != 0;
  return false;
}

void ModelObject::SetChannel(int32_t channel, bool on) {
  if (model == nullptr) return;
  uint32_t bits = 0;
  // A channel occupies the bit one above its number: channel 0 is 2, channel 14 is 0x8000. -1
  // selects channels 0 to 3, which is 2 + 4 + 8 + 16 = 0x1e. Other numbers leave bits at 0 and so
  // change nothing.
  if (channel == -1) {
    bits = 0x1e;
  } else if (channel >= 0 && channel < 15) {
    bits = 2u << channel;
  }
  bits &= 0xffffu;
  model->channels = static_cast<uint16_t>(on ? (model->channels | bits) : (model->channels & ~bits));
}

void ModelObject::EnableChannel(int32_t channel) { SetChannel(channel, true); }
void ModelObject::DisableChannel(int32_t channel) { SetChannel(channel, false); }

// ---- transforms and queries -------------------------------------------------------

void ModelObject::SetScale(float x, float y, float z) {
  if (model == nullptr) return;
  const Float3 scale{Clamp(x, MinScale, MaxScale), Clamp(y, MinScale, MaxScale), Clamp(z, MinScale, MaxScale)};
  const Float3 current = model->Scale();
  // Compared after clamping, so repeating a scale beyond the limits also stops here and does not
  // disturb the entity.
  if (std::fabs(scale.x - current.x) < SmallTolerance && std::fabs(scale.y - current.y) < SmallTolerance &&
      std::fabs(scale.z - current.z) < SmallTolerance) {
    return;
  }
  const float before = model->WorldMatrix().Determinant();
  model->SetScale(scale);
  const float after = model->WorldMatrix().Determinant();
  // A change between mirrored and not mirrored, seen in the determinant's sign, is what clears the
  // root's state.
  if ((before < 0.0f) != (after < 0.0f)) {
    if (SceneNode* root = RootNode()) root->SetStateFlags(0x100, false);
  }
  // The entity takes the scaled matrix too, so what reads the object's
  // transform from its entity (followers that inherit scale, the holder's
  // transform getters) sees the model's size.
  Entity* entity = GetEntity();
  if (entity == nullptr) return;
  if (entity->GetParentAttachment() != nullptr) {
    // The local matrix takes the new scale in place of its old one: scaling
    // it again on every call would compound the sizes.
    Matrix4 local = entity->LocalMatrix();
    local.RemoveScale();
    local.Scale(scale, MatrixOrder::Local);
    entity->SetLocalMatrix(local);
    entity->UpdateTransform();
    entity->UpdateChildTransforms();
  } else {
    entity->MoveTo(model->WorldMatrix(), 1);
  }
}

float ModelObject::GetAverageScale() const {
  if (model == nullptr) return 0.0f;
  const Float3 s = model->Scale();
  return (s.x + s.y + s.z) * (1.0f / 3.0f);
}

void ModelObject::SetDirection(float x, float y, float z) {
  constexpr float kMaxComponent = 1e6f;
  constexpr float kMinSquaredLength = 1e-8f;
  Entity* entity = GetEntity();
  if (model == nullptr || entity == nullptr) return;
  if (std::fabs(x) < SmallTolerance && std::fabs(y) < SmallTolerance && std::fabs(z) < SmallTolerance) return;
  for (float c : {x, y, z}) {
    // Rejects NaN, infinities and components over 1e6, so the squares below stay within float
    // range.
    if (!std::isfinite(c) || std::fabs(c) > kMaxComponent) return;
  }
  const float squared = x * x + y * y + z * z;
  if (squared < kMinSquaredLength) return;
  const float length = std::sqrt(squared);
  const Float3 d{x, y, z};
  const Float3 f{x / length, y / length, z / length};
  Matrix4 m = model->WorldMatrix();
  const Float3 r0{m.m[0][0], m.m[0][1], m.m[0][2]};
  Float3 h = r0;
  const bool along = std::fabs(r0.x - f.x) < SmallTolerance && std::fabs(r0.y - f.y) < SmallTolerance &&
                     std::fabs(r0.z - f.z) < SmallTolerance;
  // A helper equal to the direction would make the cross product zero, so one with components
  // exchanged is used. With the first row (1, 0, 0) and the request (3, 0, 0), h becomes (0, 3,
  // 0), s (0, 0, -1) and t (0, 1, 0).
  if (along) {
    if (std::fabs(r0.x - d.x) >= SmallTolerance) {
      h = {d.y, d.x, d.z};
    } else if (std::fabs(r0.y - d.y) >= SmallTolerance) {
      h = {d.y, d.z, d.x};
    } else if (std::fabs(r0.z - d.z) >= SmallTolerance) {
      h = {d.z, d.y, d.x};
    }
  }
  const Float3 s = NormalizeOrUp(Cross(h, f));
  const Float3 t = NormalizeOrUp(Cross(f, s));
  // The direction goes into row 1; row 3 is untouched, so the position stays. The rows are unit
  // vectors, so the model's scale does not enter the entity's matrix.
  const Float3 rows[3] = {t, f, s};
  for (int r = 0; r < 3; ++r) {
    m.m[r][0] = rows[r].x;
    m.m[r][1] = rows[r].y;
    m.m[r][2] = rows[r].z;
  }
  entity->SetWorldMatrix(m);
  OnEntityTransformChanged();  // the model shows the new direction at once
}

void ModelObject::SetPosition(const float position[3]) {
  Matrix4 m;
  // Rotation and scale come from the present transform; without one to read, the position is not
  // set.
  if (!GetTransform(&m)) return;
  m.SetTranslation({position[0], position[1], position[2]});
  SetTransform(&m);
}

bool ModelObject::TryGetWorldMatrix(Matrix4* out) const {
  if (model == nullptr || out == nullptr) return false;
  *out = model->WorldMatrix();
  return true;
}

bool ModelObject::GetWorldMatrix(Matrix4* out) const { return TryGetWorldMatrix(out); }

void ModelObject::MoveEntity(const Matrix4& matrix) {
  Entity* entity = GetEntity();
  if (entity == nullptr) return;
  entity->MoveTo(matrix, 1);
  Notify(MovedMessageKind(), nullptr);
}

void ModelObject::ApplyRotation(const Matrix4& rotation) {
  Matrix4 m;
  if (!GetTransform(&m)) return;
  const Float3 position = m.GetTranslation();
  // Clearing the translation makes the object turn in place; a world-space rotation applied with
  // it would swing the position around the world origin.
  m.SetTranslation({0.0f, 0.0f, 0.0f});
  m.MultiplyInPlace(rotation, MatrixOrder::World);
  m.SetTranslation(position);
  SetTransform(&m);
}

Float3 ModelObject::GetModelPosition() const {
  return model != nullptr ? model->WorldMatrix().GetTranslation() : Float3{0.0f, 0.0f, 0.0f};
}

// This program's bounds record holds the centre itself (axis-aligned, with
// half extents), so the centre needs no sum over the axes.
Float3 ModelObject::GetBoundsCenter() const {
  return model != nullptr ? model->worldBounds.position : Float3{0.0f, 0.0f, 0.0f};
}

void ModelObject::SetNodeLocalMatrix(const EngineString& name, const Matrix4& matrix, bool recursive) {
  SceneNode* node = FindNode(name);
  if (node == nullptr) {
    if (model != nullptr) kMissingNodeSite.Log({name.View()});
    return;
  }
  node->local = matrix;
  SceneNodeTree& tree = model->Nodes();
  // The world matrix is derived from local, so it is recomputed after the store above. Without
  // recursive, just the named node is recomputed and its children keep the world matrices they
  // had.
  ForEachNode(node, recursive, [&](SceneNode* n) { tree.UpdateWorld(n, model->WorldMatrix()); });
  if (Entity* entity = GetEntity()) entity->SetFlagBits(MatricesChangedFlags);
}

void ModelObject::SetNodeWorldMatrix(const EngineString& name, const Matrix4& matrix, bool recursive) {
  SceneNode* node = FindNode(name);
  if (node == nullptr) {
    if (model != nullptr) kMissingNodeSite.Log({name.View()});
    return;
  }
  SceneNodeTree& tree = model->Nodes();
  const SceneNode* parent = tree.GetParent(node);
  // A node without a parent hangs directly from the model, so the model's matrix serves as its
  // parent's.
  const Matrix4 parentWorld = parent != nullptr ? parent->world : model->WorldMatrix();
  node->world = matrix;
  node->worldPosition = matrix.GetTranslation();
  Matrix4 inverse;
  // local = world * inverse(parent): with no rotation or scale, a world x of 12 under a parent at
  // 10 gives a local x of 2. If the parent cannot be inverted, local keeps its old value.
  if (Matrix4::Invert(&inverse, parentWorld)) Matrix4::Multiply(&node->local, matrix, inverse);
  if (recursive) ForEachNodeInSubtree(node, [&](SceneNode* n) { tree.UpdateWorld(n, model->WorldMatrix()); });
  if (Entity* entity = GetEntity()) entity->SetFlagBits(MatricesChangedFlags);
}

Matrix4 ModelObject::GetNodeLocalMatrix(const EngineString& name) const {
  const SceneNode* node = FindNode(name);
  if (node == nullptr) {
    kMissingNodeSite.Log({name.View()});
    return Matrix4::Identity();
  }
  return node->local;
}

Matrix4 ModelObject::GetNodeWorldMatrix(const EngineString& name) const {
  const SceneNode* node = FindNode(name);
  if (node == nullptr) {
    kMissingNodeSite.Log({name.View()});
    return Matrix4::Identity();
  }
  return node->world;
}

Matrix4 ModelObject::GetNodeRestMatrix(const EngineString& name) const {
  const SceneNode* node = FindNode(name);
  if (node == nullptr) {
    kMissingNodeSite.Log({name.View()});
    return Matrix4::Identity();
  }
  // Builds the matrix from the model's placement and the rest matrices down the chain, so changes
  // made to local by scripts or overrides do not show in it. Starting from the model's matrix puts
  // it last in the product.
  Matrix4 out = model->WorldMatrix();
  if (const SceneNode* parent = model->Nodes().At(node->parent)) ComposeNodeChainTransform(parent, model->Nodes(), &out);
  if ((node->typeWord & SceneNode::NoTransformBit) == 0) Matrix4::Multiply(&out, node->rest, out);
  return out;
}

void ModelObject::SetNodeUniformScale(const EngineString& name, float scale) {
  const float s = Clamp(scale, MinScale, MaxScale);
  SceneNode* node = FindNode(name);
  if (node == nullptr) {
    if (model != nullptr) kMissingNodeSite.Log({name.View()});
    return;
  }
  // The old scale is removed first, so the value replaces it: setting 2 twice gives 2, not 4. The
  // world matrix is changed in the same way right here instead of being rebuilt from the parents.
  node->local.RemoveScale();
  node->local.Scale(Float3{s, s, s}, MatrixOrder::Local);
  node->world.RemoveScale();
  node->world.Scale(Float3{s, s, s}, MatrixOrder::Local);
  if (Entity* entity = GetEntity()) entity->SetFlagBits(ScaleChangedFlags);
}

void ModelObject::SetNodeScale(const EngineString& name, const Float3& scale) {
  const Float3 s{Clamp(scale.x, MinScale, MaxScale), Clamp(scale.y, MinScale, MaxScale), Clamp(scale.z, MinScale, MaxScale)};
  SceneNode* node = FindNode(name);
  if (node == nullptr) {
    if (model != nullptr) kMissingNodeSite.Log({name.View()});
    return;
  }
  const float before = node->world.Determinant();
  node->local.RemoveScale();
  node->local.Scale(s, MatrixOrder::Local);
  node->world.RemoveScale();
  node->world.Scale(s, MatrixOrder::Local);
  if (Entity* entity = GetEntity()) entity->SetFlagBits(ScaleChangedFlags);
  if ((before < 0.0f) != (node->world.Determinant() < 0.0f)) node->SetStateFlags(0x100, false);
}

void ModelObject::LookAt(const Float3& position, const Float3& target, const Float3& up) {
  // A target equal to the position has no direction, and NormalizeOrUp then gives (0, 1, 0). The
  // third axis is computed from the other two, so up need not be at right angles to the view. Row
  // 1 holds the forward axis, as in SetDirection.
  const Float3 forward = NormalizeOrUp(target - position);
  const Float3 side = NormalizeOrUp(Cross(forward, up));
  const Float3 third = NormalizeOrUp(Cross(side, forward));
  Matrix4 m;
  const Float3 rows[3] = {side, forward, third};
  for (int r = 0; r < 3; ++r) {
    m.m[r][0] = rows[r].x;
    m.m[r][1] = rows[r].y;
    m.m[r][2] = rows[r].z;
  }
  m.SetTranslation(position);
  SetTransform(&m);
  OnEntityTransformChanged();
}

Matrix4 ModelObject::GetNodeWorldMatrixAt(int32_t index) const {
  const SceneNode* node = model != nullptr ? model->Nodes().At(index) : nullptr;
  return node != nullptr ? node->world : Matrix4::Identity();
}

bool ModelObject::HasProperty(const EngineString& text) const {
  // Keys are compared without their values: for a property lod=2 the text lod answers true, and
  // lod=2 itself answers false.
  return model != nullptr && model->resource != nullptr && NodePropertiesHave(model->resource->propertyText.View(), text.View());
}

void ModelObject::SetInstanceFactor(float factor) {
  if (model != nullptr) model->factor = factor;
}

EngineString ModelObject::GetControllerEntryName(int32_t index) const {
  if (model == nullptr || model->controller == nullptr) return {};
  const auto& entries = model->controller->entries;
  return index >= 0 && static_cast<size_t>(index) < entries.size() ? entries[static_cast<size_t>(index)] : EngineString();
}

int32_t ModelObject::GetControllerEntryIndex(const EngineString& name) const {
  return model != nullptr && model->controller != nullptr ? model->controller->Find(name.View()) : -1;
}

// The draw requests name the object with the node they miss.
void ModelObject::LogMissingDrawNode(const EngineString& name) const {
  static const EngineString unnamed;
  kMissingDrawNodeSite.Log({(owner != nullptr ? owner->GetName() : unnamed).View(), name.View()});
}

void ModelObject::DrawNode(const EngineString& name) const {
  if (FindNode(name) == nullptr) LogMissingDrawNode(name);
}

Float3 ModelObject::GetScaleVector() const { return model != nullptr ? model->Scale() : Float3{}; }

// The offset from `w`'s translation to face `face` of the box (lo, hi) that
// `w` places, along the face's normal. Faces 1 and 2 are the box's 2 and 1;
// a face outside 0..5 is a script error and gives the zero vector.
static Float3 BoxFaceOffset(const Float3& lo, const Float3& hi, const Matrix4& w, int32_t face) {
  static constexpr int32_t kBoxFace[6] = {0, 2, 1, 3, 4, 5};
  if (face < 0 || face > 5) {
    kBadFaceSite.LogInt(face);
    RaiseScriptError(GetScriptVm(), kBadFaceError);
    return {};
  }
  const int32_t boxFace = kBoxFace[face];
  // Even box faces lie on the positive side of axis boxFace / 2 and odd ones on the negative side.
  // Face 1 becomes box face 2, the positive side of axis 1; face 2 becomes box face 1, the
  // negative side of axis 0.
  const int32_t axis = boxFace / 2;
  const float sign = (boxFace % 2) == 0 ? 1.0f : -1.0f;
  const float center[3] = {(lo.x + hi.x) * 0.5f, (lo.y + hi.y) * 0.5f, (lo.z + hi.z) * 0.5f};
  const float half[3] = {(hi.x - lo.x) * 0.5f, (hi.y - lo.y) * 0.5f, (hi.z - lo.z) * 0.5f};
  // The face's point and normal in the world.
  float local[3] = {center[0], center[1], center[2]};
  local[axis] += sign * half[axis];
  const Float3 point{local[0] * w.m[0][0] + local[1] * w.m[1][0] + local[2] * w.m[2][0] + w.m[3][0],
                     local[0] * w.m[0][1] + local[1] * w.m[1][1] + local[2] * w.m[2][1] + w.m[3][1],
                     local[0] * w.m[0][2] + local[1] * w.m[1][2] + local[2] * w.m[2][2] + w.m[3][2]};
  const Float3 normal = NormalizeOrUp(Float3{w.m[axis][0] * sign, w.m[axis][1] * sign, w.m[axis][2] * sign});
  const Float3 toFace = point - w.GetTranslation();
  // Just the part of the offset along the normal is returned. With a box from (-1, -1, -1) to (1,
  // 1, 3), an identity w and face 4, the face's centre is (0, 0, 3), and so is the result.
  return normal * Dot(normal, toFace);
}

Float3 ModelObject::GetModelFaceOffset(int32_t face) const {
  if (face < 0 || face > 5 || model == nullptr || model->resource == nullptr) {
    // An empty box under the identity gives zero for a valid face, while a bad face still raises
    // its script error there.
    return BoxFaceOffset({}, {}, Matrix4::Identity(), face);
  }
  return BoxFaceOffset(model->resource->boxMin, model->resource->boxMax, model->WorldMatrix(), face);
}

Float3 ModelObject::GetNodeFaceOffset(const EngineString& name, int32_t face) const {
  const SceneNode* node = FindNode(name);
  if (node == nullptr) {
    kMissingNodeSite.Log({name.View()});
    return {};
  }
  // The node's bounds: its mesh's corners in its own space (a point at its
  // origin without a mesh).
  Float3 lo, hi;
  for (size_t i = 0; i < node->meshTriangles.size(); ++i) {
    const Float3& p = node->meshTriangles[i];
    // The first corner starts both limits, so the box does not stretch to the origin for a mesh
    // that lies away from it.
    lo = i == 0 ? p : Float3{std::min(lo.x, p.x), std::min(lo.y, p.y), std::min(lo.z, p.z)};
    hi = i == 0 ? p : Float3{std::max(hi.x, p.x), std::max(hi.y, p.y), std::max(hi.z, p.z)};
  }
  return BoxFaceOffset(lo, hi, node->world, face);
}

void ModelObject::SetRenderControllerValue(int32_t value) {
  if (model != nullptr && model->lodController != nullptr) model->lodController->value = value;
}

void ModelObject::MoveToObjectNode(CompositeObject* other, const EngineString& name, bool) {
  if (other == nullptr || other->GetModelInstance() == nullptr) return;
  AttachmentRef attachment = AttachmentRef::Adopt(CreateNodeAttachment(other, name.View()));
  // An empty name falls back to the object as a whole; a named node that cannot be attached to
  // leaves this object where it is.
  if (name.Empty() && (!attachment || !attachment->IsValid())) {
    attachment = AttachmentRef::Adopt(NewObjectAttachment(other, ""));
  }
  if (!attachment || !attachment->IsValid()) return;
  Matrix4 matrix;
  if (!attachment->Evaluate(&matrix)) return;
  // The node's scale must not become this object's scale, so just its place and rotation are
  // taken.
  SeparateScale(&matrix);
  SetTransform(&matrix);
}

bool ModelObject::IsNodeSeen(const EngineString& name, float range) const {
  if (owner == nullptr || g_nodeSeenTest == nullptr) return false;
  AttachmentRef attachment = AttachmentRef::Adopt(CreateNodeAttachment(owner, name.View()));
  Matrix4 matrix;
  if (!attachment || !attachment->IsValid() || !attachment->Evaluate(&matrix)) return false;
  return g_nodeSeenTest(matrix.GetTranslation(), range);
}

void ModelObject::DrawNodeBounds(const EngineString& name, int32_t, float, const EngineString&) const {
  DrawNode(name);
}

// Like DrawNode, only the missing-node message shows: this program has no
// debug drawer, so the subtree is not walked for lines nothing draws.
void ModelObject::DrawNodeTree(const EngineString& name, int32_t, float, bool, const EngineString&) const {
  SceneNode* node = name.Empty() ? RootNode() : FindNode(name);
  if (node == nullptr) LogMissingDrawNode(name);
}

void ModelObject::InvokeResourceHook() {
  if (g_resourceHook != nullptr && model != nullptr) g_resourceHook(model->resource);
}

void ModelObject::InvokeHookB() {
  if (g_hookB != nullptr) g_hookB(this);
}

Matrix4 ModelObject::GetModelTransformMatrix() const { return model != nullptr ? model->WorldMatrix() : Matrix4::Identity(); }

// Each of these three hooks may be null; the calls that use them then do nothing or answer false.
void SetModelResourceHook(ModelResourceHook hook) { g_resourceHook = hook; }
void SetModelHookB(ModelPartHook hook) { g_hookB = hook; }
void SetNodeSeenTest(NodeSeenTest test) { g_nodeSeenTest = test; }

bool ModelObject::HasNode(const EngineString& name) const { return FindNode(name) != nullptr; }

int32_t ModelObject::GetNodeIndex(const EngineString& name) const {
  const SceneNode* node = FindNode(name);
  return node != nullptr ? node->index : -1;
}

EngineString ModelObject::GetNodeName(int32_t index) const {
  const SceneNode* node = model != nullptr ? model->Nodes().At(index) : nullptr;
  return node != nullptr ? node->name : EngineString();
}

EngineString ModelObject::GetModelName() const {
  return model != nullptr && model->resource != nullptr ? model->resource->name : EngineString();
}

EngineString ModelObject::GetRenderModeName() const {
  return model != nullptr ? EngineString(RenderModeName(model->renderMode)) : EngineString();
}

void ModelObject::SetRenderModeByName(const EngineString& name) {
  if (model != nullptr) model->SetRenderMode(RenderModeFromName(name.View()));
}

void ModelObject::ResetMotion() {
  if (model == nullptr) return;
  model->flagsB |= ModelInstance::TransformChanged;
  model->ResetMotion();
  model->motionSnap = true;
}

}  // namespace engine

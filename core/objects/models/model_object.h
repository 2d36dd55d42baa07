#pragma once
// ModelObject: the part that shows a model instance of the global scene at
// its entity's transform. CompositeObject::GetModelInstance returns its
// model. Its descriptor (a ModelDescriptor) names the model and its
// switches, scale, render settings, render mode and node overrides.
//
// Every operation that works on the model does nothing (or answers a
// neutral value) while the part has none: a part whose model could not be
// made never runs set-up, switches or overrides on a null model.
//
// Main (script) thread only; the pin count is atomic.
#include <cstdint>
#include <string_view>
#include <vector>

#include "core/objects/message_handlers.h"
#include "core/objects/node_pool.h"
#include "core/objects/transform_holder.h"
#include "core/scene/model_instance.h"
#include "core/scene/resource_loads.h"
#include "engine/callable.h"
#include "engine/math.h"
#include "engine/string.h"
#include "engine/script/binding_table.h"
#include "engine/script/values/script_object.h"

namespace engine {

class ModelDescriptor;
class ModelInstance;
struct ModelResource;
struct SceneNode;
class SceneNodeTree;
class ObjectListJob;
class ScriptEnvironment;

class ModelObject : public TransformHolder {
 public:
  static constexpr float SmallTolerance = 1e-4f;
  static constexpr float MinScale = 1e-3f;
  static constexpr float MaxScale = 1e4f;
  static constexpr uint32_t OverrideHideMask = 0x140010;
  static constexpr uint32_t MatricesChangedFlags = 0x861;
  static constexpr uint32_t ScaleChangedFlags = 0x821;
  static constexpr Float3 DefaultUp{0.0f, 0.0f, 1.0f};
  // A model name that keeps the current model; a render mode that chooses none.
  static constexpr const char* KeepCurrentModel = "<keep>";
  static constexpr const char* NoRenderModeChoice = "<none>";

  ModelObject() = default;
  ~ModelObject() override;

  // The create-part function of the model descriptor type.
  static RefHolderBase* Create(PartList* list, ClassDesc* classDesc, PartEntry* entry);

  // The model object's handlers (after the transform holder's): object
  // set-up and attachment creation.
  static void RegisterHandlers(MessageHandlerTable* table);

  const ModelDescriptor* Model() const;

  // ---- life ------------------------------------------------------------------
  bool OnCreate(const SpawnRecord* spawn) override;
  void OnDestroy() override;
  Matrix4 DestroyKeepingTransform();
  bool CreateModelInstance(const ModelResource* resource, const Matrix4& placement, bool hold);
  void RemoveModelInstance();
  void CreateControllerObject();
  void ReleaseControllerObject();
  void OnStreamingReady();
  // The streamed data was dropped: held back again, the controller's script
  // object let go.
  void OnStreamingDropped();
  bool IsWaitingForStreaming() const;
  void AdjustPinCount(bool raise);
  int32_t PinCount() const;

  // ---- descriptor application ------------------------------------------------
  bool OnSetup(void* argument);
  void SetDescriptor(DescriptorRef descriptor) override;
  void RecreateModel(const Matrix4& placement, const EngineString& modelName);
  void ApplySwitches(const ModelDescriptor* previous, bool reset);
  void ApplyRenderMode();
  void ApplyNodeOverrides();
  virtual void ApplyInstanceSettings();
  // The record the render side draws the model with, from the descriptor;
  // a model class of its own may fill it otherwise.
  virtual void GetInstanceSettings(ModelRenderSettings* out) const;

  // ---- visibility, nodes and switches ----------------------------------------
  void Show();
  void Hide();
  bool IsVisible() const;
  void SetNodesVisible(const EngineString& name, bool visible, bool pattern, uint32_t mask);
  void HideNodes(const EngineString& name, bool pattern);
  void ShowNodes(const EngineString& name, bool pattern);
  void HideAllNodes();
  void MarkAllNodesHidden();
  void ShowOnlyNodes(const ScriptRef* array);
  bool IsNodeHidden(const EngineString& name) const;
  void FlagAllMeshNodes();
  void SetRootNodeOption(bool on);
  void SetRootNodeMode(int32_t mode);
  void SetRenderSwitch(int32_t which);
  void ClearRenderSwitch(int32_t which);
  bool GetRenderSwitch(int32_t which) const;
  void EnableChannel(int32_t channel);
  void DisableChannel(int32_t channel);
  void SetChannel(int32_t channel, bool on);

  // ---- transforms and queries -----------------------------------------------
  void SetScale(float x, float y, float z);
  float GetAverageScale() const;
  void SetDirection(float x, float y, float z);
  void SetPosition(const float position[3]);
  bool TryGetWorldMatrix(Matrix4* out) const;
  // The entity moves to the matrix (mode 1), then the owner's handlers of
  // the moved kind are told (owner, null). Nothing without an entity.
  void MoveEntity(const Matrix4& matrix);
  // Turns the transform by `rotation` about its own position.
  void ApplyRotation(const Matrix4& rotation);
  // The model's origin (its world translation); zero without a model.
  Float3 GetModelPosition() const;
  // The centre of the model's world bounds; zero without a model.
  Float3 GetBoundsCenter() const;
  // The model's world matrix; false without a model.
  bool GetWorldMatrix(Matrix4* out) const;
  static int32_t MovedMessageKind();
  void SetNodeWorldMatrix(const EngineString& name, const Matrix4& matrix, bool recursive);
  void SetNodeLocalMatrix(const EngineString& name, const Matrix4& matrix, bool recursive);
  Matrix4 GetNodeLocalMatrix(const EngineString& name) const;
  Matrix4 GetNodeWorldMatrix(const EngineString& name) const;
  Matrix4 GetNodeRestMatrix(const EngineString& name) const;
  bool HasNode(const EngineString& name) const;
  int32_t GetNodeIndex(const EngineString& name) const;
  EngineString GetNodeName(int32_t index) const;
  EngineString GetModelName() const;
  EngineString GetRenderModeName() const;
  void SetRenderModeByName(const EngineString& name);
  void ResetMotion();

  void OnEntityTransformChanged() override;

  // ---- transform tracking and level of detail -----------------------------
  // What a transform change reports: the new world matrix, the velocity and
  // whether the entity is still moving.
  struct TrackedChange {
    const Matrix4* world = nullptr;
    Float3 velocity;
    bool stillMoving = false;
  };
  // Velocities within this of the reference velocity count as resting.
  static constexpr float VelocityTolerance = 1e-3f;
  static constexpr Float3 ReferenceVelocity{0.0f, 0.0f, 0.0f};
  // The entity's flags the tracking reads.
  static constexpr uint32_t MotionSnapFlag = 0x40;
  static constexpr uint32_t JoinUpdateJobFlag = 0x200;
  static constexpr uint32_t TakeEntityScaleFlag = 0x400;
  static constexpr uint32_t TransformJumpedFlag = 0x800;
  static constexpr uint32_t DeactivateLodFlag = 0x1000;
  // Root node state: the model's handedness as last placed.
  static constexpr uint32_t RootHandednessState = 0x100;

  // Places the model at the entity's new transform (clamped into the world
  // box, scaled), reports its motion and joins or leaves the update job.
  void OnTransformChanged(const TrackedChange& change);
  void OnEntityTransformUpdate(const TransformChange* change) override;
  void SetModelTransform(const Matrix4& matrix, bool resetMotion);
  // Moves the model's world bounds by the view's offset from the model.
  void CenterBoundsOnView(const Float3& viewPosition);
  // A LOD table (or a fixed level) gives the entity the LOD level as its
  // updater and the model a LOD controller; the node remap is worked out
  // once per descriptor.
  void SetUpLod();
  // The descriptor's scale vector times its scale, when the scale is not
  // about zero and the product is finite.
  void ApplyDescriptorScale();
  // The fixed level when positive, else the level of the table's last entry
  // (from the end) nearer than the main view; -1 when none.
  int32_t GetLodLevel() const;
  void SyncLodValue(int32_t value);
  bool motionFromPreviousFrame = false;
  bool lodUpdaterSet = false;

  void SetNodeUniformScale(const EngineString& name, float scale);
  void SetNodeScale(const EngineString& name, const Float3& scale);
  // Places the model at `position` with its direction (row 1) towards
  // `target`; `up` picks the roll.
  void LookAt(const Float3& position, const Float3& target, const Float3& up);
  void LookAtWithUp(const Float3& position, const Float3& target, const Float3& up) { LookAt(position, target, up); }
  Matrix4 GetNodeWorldMatrixAt(int32_t index) const;
  bool HasProperty(const EngineString& text) const;
  void SetInstanceFactor(float factor);
  EngineString GetControllerEntryName(int32_t index) const;
  int32_t GetControllerEntryIndex(const EngineString& name) const;
  // A debug request: logs a node that is missing; nothing is drawn.
  void DrawNode(const EngineString& name) const;
  void SetUniformScale(float scale) { SetScale(scale, scale, scale); }
  Float3 GetScaleVector() const;
  // The offset from the model's position to a face of its box, along the
  // face's normal. Faces 1 and 2 are the box's 2 and 1; a face outside 0..5
  // is a script error and gives the zero vector.
  Float3 GetModelFaceOffset(int32_t face) const;
  // The same for a node's bounds (its mesh's extent; a missing node is
  // logged and gives the zero vector).
  Float3 GetNodeFaceOffset(const EngineString& name, int32_t face) const;
  // The value word of the model's LOD controller (nothing without one).
  void SetRenderControllerValue(int32_t value);
  // Takes the transform of the other object's node (its whole model for an
  // empty name), without scale; nothing unless it has a model.
  void MoveToObjectNode(CompositeObject* other, const EngineString& name, bool unused);
  // Whether a view within `range` sees the node (the installed test).
  bool IsNodeSeen(const EngineString& name, float range) const;
  // Debug drawing requests: a missing node is logged; nothing is drawn.
  void DrawNodeBounds(const EngineString& name, int32_t colour, float size, const EngineString& label) const;
  void DrawNodeTree(const EngineString& name, int32_t colour, float size, bool recursive,
                    const EngineString& label) const;
  void LogMissingDrawNode(const EngineString& name) const;
  // The installed hooks, with the model's resource and with the part.
  void InvokeResourceHook();
  void InvokeHookB();
  // The model's world matrix (the identity without a model).
  Matrix4 GetModelTransformMatrix() const;

  // ---- render attributes, materials and material parameters ---------------
  // Colour values are clamped into [0, ColourMaximum] (NaN becomes 0);
  // vector parameters are scaled by ColourScale.
  static constexpr float ColourMaximum = 1.0f;
  static constexpr float ColourScale = 1.0f;
  static constexpr int32_t MaxLevel = 255;
  void MarkMeshNodes();
  void MarkModel();
  void SetNodeMask(const EngineString& name, int32_t mask);
  void SetNodeMaskBits(const EngineString& name, const int32_t* bits, int32_t count);
  void SetNodeMaskExcept(const EngineString& name, const int32_t* bits, int32_t count);
  void SetNodeMaskAll(const EngineString& name) { SetNodeMask(name, -1); }
  void ClearNodeMask(const EngineString& name) { SetNodeMask(name, 0); }
  void SetNodeFlagAttribute(const EngineString& name, bool value);
  void SetMeshColour(float a, float b, float c, float d);
  void SetMaterialScalar(const EngineString& material, const EngineString& parameter, int32_t index, float value);
  void SetMaterialVector(const EngineString& material, const EngineString& parameter, int32_t index, float x,
                         float y, float z, float w);
  void SetMaterialLevel(const EngineString& material, const EngineString& parameter, int32_t level);
  void SetNodeMaterial(const EngineString& material, const EngineString& node, bool recursive, bool includeHidden);
  void ReplaceNodeMaterial(const EngineString& first, const EngineString& second, const EngineString& node,
                           bool recursive);
  void SetNodeMaterialOption(const EngineString& node, EngineString option, bool value, bool recursive);
  void SaveItemStates();
  void RestoreItemStates();
  // The distinct non-empty material names of the model's draw items.
  std::vector<EngineString> GetMaterialNames() const;

  // Node groups: handed to the installed node-group factory. A missing
  // node is logged and a script error; the group is made in every case.
  bool CreateModelNodeGroup(ScriptRef* out, int32_t kind, std::string_view groupName = {});
  bool CreateNodeGroup(ScriptRef* out, const EngineString& name, bool recursive, int32_t kind,
                       std::string_view groupName = {});
  bool CreateNodesGroup(ScriptRef* out, const EngineString* names, int32_t count, bool recursive, int32_t kind,
                        std::string_view groupName = {});

  // Material parameters by name: the addresses each group's bindings
  // wrote when the model was made, sorted by name.
  struct ParameterSlotList {
    EngineString name;
    std::vector<uint8_t*> addresses;
  };
  struct ParameterValue {
    uint8_t block = 0;
    uint16_t offset = 0;
    float value[4] = {};
  };
  struct ParameterBinding {
    const ParameterValue* value = nullptr;
    int32_t repeat = 0;
    int32_t node = -1;
    int32_t item = 0;
    int32_t kind = 1;  // 1: 4 bytes, 2: 16 bytes
  };
  struct ParameterGroup {
    EngineString name;
    std::vector<ParameterBinding> bindings;
  };
  // Writes each binding's value into its draw item and records the
  // addresses in the matching slot list (groups in name order).
  void BindMaterialParameters(const std::vector<ParameterGroup>& floatGroups,
                              const std::vector<ParameterGroup>& vectorGroups);
  void SetMaterialParameter(const EngineString& name, float value);
  void SetMaterialParameterVector(const EngineString& name, const float value[4]);

  std::vector<ParameterSlotList> floatParameterSlots;
  std::vector<ParameterSlotList> vectorParameterSlots;
  PooledHashMap savedItemStates;

  // Message kinds the part sends to its owner's handlers.
  static int32_t ShowMessageKind();
  static int32_t HideMessageKind();
  static int32_t SetSwitchMessageKind();
  static int32_t ClearSwitchMessageKind();

  // The per-frame LOD work of the model update job (an object-list job
  // with cost measurement).
  static void UpdateLodController(void* context, void* part);

  // The script object's declared members (slots of the class's table).
  static ScriptBindingTable* GetBindingTable();

  ModelInstance* model = nullptr;
  // Counts every model made or removed: what was found in one model (a
  // node an attachment follows) is found again in the next.
  uint32_t modelCount = 0;
  ScriptRef controllerObject;
  ScriptRef blockObject;
  int32_t pinCount = 0;
  uint8_t inUpdateJob = 0;
  bool waitingForStreaming = false;
  // The model name it waits under for its streamed data (empty: it waits
  // for none), or the listener it holds on it instead.
  EngineString streamingWaiter;
  ListenerRef streamingRef;

 private:
  SceneNode* RootNode() const;
  // Leaves the resource loads' entry it waits on or listens to.
  void LeaveStreaming();
  SceneNode* FindNode(const EngineString& name) const;
  void Notify(int32_t kind, void* argument);
  void InvokeDeclared(int32_t slot, const ScriptValue* argument);
  void SwitchBits(int32_t which, bool on);
};

// The node-group factory of the renderer (set by the render module): makes
// the group script object of the nodes (already expanded), of the kind
// and the name. Unset: groups are not made (false).
using NodeGroupFactory = bool (*)(ScriptRef* out, SceneNode* const* nodes, int32_t count, int32_t kind,
                                  std::string_view name);
void SetNodeGroupFactory(NodeGroupFactory factory);
NodeGroupFactory GetNodeGroupFactory();

// The hash of a text for material parameters; an empty text hashes as the
// module's default text.
uint32_t HashStringOrDefault(const EngineString& text);

// Hooks the physics integration installs; a view test the view module
// installs (whether a point within range is seen).
using ModelResourceHook = void (*)(const ModelResource* resource);
using ModelPartHook = void (*)(ModelObject* part);
using NodeSeenTest = bool (*)(const Float3& point, float range);
void SetModelResourceHook(ModelResourceHook hook);
void SetModelHookB(ModelPartHook hook);
void SetNodeSeenTest(NodeSeenTest test);

// The box model objects are kept inside (corners in any order).
struct ModelWorldBox {
  Float3 a{-1.0e6f, -1.0e6f, -1.0e6f};
  Float3 b{1.0e6f, 1.0e6f, 1.0e6f};
};
ModelWorldBox& GetModelWorldBox();
// Told with the part whenever a model object moved (the physics
// integration adds its own).
std::vector<Callable<void(ModelObject*)>>& ModelMovedCallables();
// Where the main view is (set by the view module); false without a view.
// Returns the source it replaces.
using ViewPositionSource = bool (*)(Float3* out);
ViewPositionSource SetMainViewPositionSource(ViewPositionSource source);
// The main view's position through the source; false without one.
bool ReadMainViewPosition(Float3* out);

// The update job the model objects join while they move (null until the
// module starts it).
ObjectListJob* GetModelUpdateJob();
void SetModelUpdateJob(ObjectListJob* job);
// Makes the update job (cost measured, on the workers); false when it
// cannot be made, so that the start-up fails instead of later additions
// reaching a missing job. Stop deletes it.
bool StartModelUpdateJob();
void StopModelUpdateJob();

// The transform the ancestors of a node contribute: the rest matrices from
// the root down, each that contributes one, multiplied onto `inout`.
void ComposeNodeChainTransform(const SceneNode* node, const SceneNodeTree& tree, Matrix4* inout);
// Shows or hides one node unless it is locked: the mask in its hide word
// and the change bit.
void SetNodeShown(SceneNode* node, bool shown, uint32_t mask);

// The model object script class (its name hash) and the handler under it.
inline constexpr uint32_t ModelObjectClassHash = 0x3751a393u;
void RegisterModelObjectScriptClass(ScriptClass* scriptClass);
void RegisterModelObjectScriptClassWith(ScriptEnvironment* environment);
// Removes the class's loader and releases its handle.
void ReleaseModelObjectScriptClass(ScriptEnvironment* environment);
void RegisterModelObjectScriptAlias(ScriptClass* scriptClass);
// Only the native-part callables (construction, size, alignment): the class
// gets no members, its creation hook is left as it is and it is not
// remembered.
void RegisterModelObjectScriptCallables(ScriptClass* scriptClass);
ClassRef ModelObjectScriptClass();

}  // namespace engine

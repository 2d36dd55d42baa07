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
#include "core/objects/transform_holder.h"
#include "engine/math.h"
#include "engine/string.h"
#include "script/binding/binding_table.h"
#include "script/values/script_object.h"

namespace engine {

class ModelDescriptor;
class ModelInstance;
struct ModelResource;
struct SceneNode;
class SceneNodeTree;
class ObjectListJob;

// The render settings a model instance takes from the descriptor.
struct ModelRenderSettings {
  float values[7] = {};
  bool modesEnabled = false;
  bool notSwitchA = false;
  bool switchB = false;
  int32_t modes[3] = {};
  float value7 = 0.0f;
  std::vector<float> valueList;
};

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
  void GetInstanceSettings(ModelRenderSettings* out) const;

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

  void SetNodeUniformScale(const EngineString& name, float scale);
  void SetNodeScale(const EngineString& name, const Float3& scale);
  // Places the model at `position` with its direction (row 1) towards
  // `target`; `up` picks the roll.
  void LookAt(const Float3& position, const Float3& target, const Float3& up);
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
  ScriptRef controllerObject;
  ScriptRef blockObject;
  int32_t pinCount = 0;
  uint8_t inUpdateJob = 0;
  bool waitingForStreaming = false;

 private:
  SceneNode* RootNode() const;
  SceneNode* FindNode(const EngineString& name) const;
  void Notify(int32_t kind, void* argument);
  void InvokeDeclared(int32_t slot, const ScriptValue* argument);
  void SwitchBits(int32_t which, bool on);
};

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

// The model object script class.
void RegisterModelObjectScriptClass(ScriptClass* scriptClass);
void RegisterModelObjectScriptAlias(ScriptClass* scriptClass);
ClassRef ModelObjectScriptClass();

}  // namespace engine

#pragma once
// The kinematic transform component: a component of a game object that
// owns a world transform of its own, places the object's entity at it when
// the object is spawned, and measures its own linear velocity from one
// update to the next (each spawned one is stepped once a frame with the
// frame's time). Objects attached to a node of a game object that has
// one follow its transform through a follow attachment, which holds the
// component weakly and stops being valid once it is gone.
//
// Its descriptor names an object, a node and a keep-world switch (the named
// descriptor's fields) and has no fields of its own; the binary form leads
// with the class's record tag (taken from the named descriptor's).
//
// Driving thread only.
#include <cstdint>
#include <string_view>

#include "core/entity/transform_attachment.h"
#include "core/objects/transform_holder.h"
#include "engine/math.h"
#include "engine/weak_ref.h"
#include "gameobjects/object_type.h"

namespace engine {

class GameObject;

inline constexpr const char* KinematicTransformClassName = "KinematicTransform";
inline constexpr const char* KinematicTransformCategory = "GameObjects";
// Hook orders: the spawn step and the node-attachment creator.
inline constexpr uint32_t KinematicSpawnHookOrder = 10000;
inline constexpr uint32_t KinematicAttachHookOrder = 100;

class KinematicTransform final : public TransformHolder {
 public:
  // Steps at or below this measure nothing.
  static constexpr float MinStep = 1e-6f;

  KinematicTransform() = default;

  // The holder's own create step, then the spawn's placement becomes the
  // transform and the previous position its position (the velocity stays).
  bool Spawn(const SpawnRecord* spawn);
  bool OnCreate(const SpawnRecord* spawn) override { return Spawn(spawn); }

  void GetVelocity(Float3* out) const override { *out = velocity; }
  // velocity = (position - previous) / step, previous = position; nothing
  // for a step at or below MinStep (or not finite).
  void UpdateVelocity(float step);
  // transform = transform x m.
  void Multiply(const Matrix4& m);
  bool GetTransform(Matrix4* out) const override {
    *out = transform;
    return true;
  }
  void Translate(const Float3& v);
  // The orientation turns by m about the holder's own position.
  void Rotate(const Matrix4& m);
  void SetTransform(const Matrix4* m) override {
    if (m != nullptr) transform = *m;
  }
  Float3 Position() const { return transform.GetTranslation(); }

  Matrix4 transform;
  Float3 previousPosition{0, 0, 0};
  Float3 velocity{0, 0, 0};

 private:
  bool stepped_ = false;  // in the frame step's list
};

// The frame step: every spawned kinematic transform still alive measures
// its velocity over `step` seconds; the gone ones leave the list.
void StepKinematicTransforms(float step);
// The same with the frame's delta time: the module's post-frame callback.
void StepKinematicTransformsForFrame();
int32_t SteppedKinematicTransformCount();

class KinematicTransformDescriptor final : public GameComponentDescriptor {
 public:
  static constexpr uint32_t NoTag = 0xffffffffu;
  // The class's record tag, initialised once from the named descriptor's.
  static uint32_t& TagCheck();
  static constexpr uint32_t MaxNameLength = 4096;

  KinematicTransformDescriptor() noexcept = default;
  ~KinematicTransformDescriptor() override;

  bool CopyFrom(const KinematicTransformDescriptor& from);

  // The class's name, and whether a name is its own or one of its bases'
  // (the named and typed descriptors, the descriptor root), compared as
  // whole texts.
  static const char* TypeNameOf();
  bool IsOfTypeName(const char* const* name) const;

  bool ReadBinary(TaggedBinaryReader& reader) override;
  // The same without the tag.
  bool ReadBinaryUntagged(TaggedBinaryReader& reader);
  void WriteBinary(TaggedBinaryWriter& writer) const override;
  // The three named members; the read clears the document failure flag
  // when it is done.
  void ReadDocument(const DocumentTable& table) override;
  void WriteDocument(DocumentTable& out) const;
  // Nothing for a missing or null value; a missing or null member keeps
  // its field.
  void ReadMemberDocument(const MemberDocument* value);
  // A missing or null value becomes an object: the class's name under the
  // type member, then the three named members.
  void WriteMemberDocument(MemberDocument* value) const;
  // The spawn step (once per table through the named part's provider bit)
  // and the node-attachment creator (once per table through its own).
  void RegisterHooks(HookTable& hooks) override;

  EngineString objectName;
  EngineString nodeName;
  bool keepWorld = false;
};

// The attachment that follows a kinematic transform.
class FollowTransformAttachment final : public TransformAttachment {
 public:
  FollowTransformAttachment() = default;
  // The followed holder is alive.
  bool IsValid() const override { return followed.GetAs<RefHolderBase>() != nullptr; }
  // The followed holder's transform; false once it is gone.
  bool Update(Matrix4* out) const override;
  int32_t GetKind() const override { return kFollowAttachmentKind; }
  static constexpr int32_t kFollowAttachmentKind = 11;

  WeakRef followed;  // the KinematicTransform
};

// The node-attachment creator: reuses `parent` when it is a follow
// attachment (rebound to the holder), else makes one; no holder leaves it
// without a reference. The attachment's flags are cleared. *out holds one
// count for the caller; `parent` is the caller's and left as it is.
void CreateFollowAttachment(KinematicTransform* holder, TransformAttachment* parent, TransformAttachment** out);

// The hook kinds the component takes part in: the node attachments, and
// the provider bits of the descriptor's two hook sets.
int32_t NodeAttachmentHookKind();
int32_t KinematicProviderBit();
int32_t NamedProviderBit();

// What the node-attachment hooks receive.
struct NodeAttachmentRequest {
  std::string_view node;
  TransformAttachment* parent = nullptr;
  TransformAttachment* out = nullptr;  // one count, the caller's
};
// Runs the object type's node-attachment hooks until one made an
// attachment; null when none did.
TransformAttachment* CreateGameObjectNodeAttachment(GameObject* object, std::string_view node,
                                                    TransformAttachment* parent);

// The component class in the module class descriptor (a listed name keeps
// its first property): descriptor factory and copy, the instance, its key.
// True always.
bool RegisterKinematicTransform();
TypeKey* GetKinematicTransformKey();

// The same registration in pieces, over a class descriptor the caller
// gives, under the class's own names or the caller's. Each returns the
// listed property (the first one, when the name was listed already) or
// null without a descriptor or memory: the property with the descriptor
// factory and copy; that and the instance factory (a listed property
// without one gets it); both and the key, under no parent, when it is not
// set.
PropertyDesc* AddKinematicTransformProperty(ModuleClassDesc* desc, std::string_view name = KinematicTransformClassName,
                                            std::string_view category = KinematicTransformCategory);
PropertyDesc* AddKinematicTransformWithInstances(ModuleClassDesc* desc,
                                                 std::string_view name = KinematicTransformClassName,
                                                 std::string_view category = KinematicTransformCategory);
PropertyDesc* AddKinematicTransformComponent(ModuleClassDesc* desc, std::string_view name = KinematicTransformClassName,
                                             std::string_view category = KinematicTransformCategory);
// Store the class's factories into a given property: the descriptor
// factory with the copy, or the instance factory. Null is ignored.
void SetKinematicDescriptorFactories(PropertyDesc* property);
void SetKinematicInstanceFactory(PropertyDesc* property);

}  // namespace engine

#pragma once
// TransformLink: the native part of a transform-link script object (class
// NameHash 0x8c68a61d). It remembers what the link was attached to by name
// (a target object, a node name, an offset vector) and holds the attachment
// built from it. The script operations check their arguments in a fixed
// order; a failing check logs its own message at level 5 and raises the
// module's script error, and a failing getter gives null (out reset).
//
// Main update thread only; the script objects' counts are plain.
#include <cstdint>

#include "core/entity/transform_attachment.h"
#include "engine/script/values/script_object.h"
#include "engine/string.h"

namespace engine {

class CompositeObject;

class TransformLink {
 public:
  ScriptRef target;
  EngineString nodeName;
  ScriptRef offset;  // a script vector: a local offset
  AttachmentRef attachment;

  // The link of a live transform-link object, or null.
  static TransformLink* Of(ScriptObject* object);
  static TransformLink* Of(const ScriptRef& ref) { return Of(ref.Get()); }

  // Replaces the attachment. With keepOffsets (and both attachments) the old
  // attachment's active modifiers move to the new one; otherwise a
  // resolving offset vector gives pre = translation(offset) and no post.
  void SetAttachment(AttachmentRef att, bool keepOffsets);
  // Null object: no attachment. Otherwise the object's node attachment;
  // without keepOffsets the current attachment is offered for reuse.
  void AttachToNode(CompositeObject* object, const EngineString& name, bool keepOffsets);
  void AttachToObject(CompositeObject* object, bool keepOffsets) { AttachToNode(object, nodeName, keepOffsets); }

  // Script operations: false when a check failed (logged, script error).
  bool AttachToNodeOfScriptObject(const ScriptRef& object, const EngineString& name);
  bool AttachToFixedFromVectors(const ScriptRef& a, const ScriptRef& b, const ScriptRef& c);
  bool AttachToFixedMatrix(const ScriptRef& matrix);
  bool AttachToView(int32_t index);
  bool AttachLookAt(ScriptObject* self, const ScriptRef& eye, const ScriptRef& focus);
  bool AttachSplitPose(const ScriptRef& position, const ScriptRef& rotation);
  bool AttachRotationFilter(const ScriptRef& link, bool zeroX, bool zeroY, bool zeroZ);
  bool AttachToEntity(const ScriptRef& entity);
  // A hit record's hit (NewAttachmentFromRayHit), offsets kept; a reference
  // that is no hit record leaves the link as it is, without a log.
  bool AttachToRayHit(const ScriptRef& hit);
  bool SetTarget(const ScriptRef& object);
  bool SetNodeName(const EngineString& name);
  bool SetOffset(const ScriptRef& vector);
  bool SetOffsetFromVectors(const ScriptRef& a, const ScriptRef& b, const ScriptRef& c, bool pre);
  bool SetOffsetMatrix(const ScriptRef& matrix, bool pre);
  bool ResetOffsetMatrix(bool pre);
  bool MultiplyOffsetMatrix(const ScriptRef& matrix, bool pre);
  bool SetOverrideTranslation(const ScriptRef& vector);
  bool ClearOverrideTranslation();
  bool SetOverrideRotation(const ScriptRef& matrix);
  bool ClearOverrideRotation();

  bool IsAttachmentValid() const;
  // The followed node's name (empty without attachment or node).
  EngineString GetNodeName() const;
  // The followed node's matrix while the link is valid, else null.
  bool GetNodeMatrix(ScriptRef* out) const;
  // The script object of the followed object (a new count), or null.
  bool GetTargetObject(ScriptRef* out) const;
  // Getters: a new script value in *out, or null (and false after a log).
  bool GetOffsetMatrix(bool pre, ScriptRef* out) const;
  bool GetWorldMatrix(ScriptRef* out) const;
  bool GetPosition(ScriptRef* out) const;
  bool GetAxisX(ScriptRef* out) const;
  bool GetAxisY(ScriptRef* out) const;
  bool GetAxisZ(ScriptRef* out) const;
  bool GetScale(ScriptRef* out) const;
  bool GetEulerAngles(ScriptRef* out) const;
  // A new orientation object of the evaluated rotation.
  bool GetRotation(ScriptRef* out) const;
  // Second entry points of GetPosition and GetAxisZ, each logging its own
  // message.
  bool GetPositionB(ScriptRef* out) const;
  bool GetAxisZB(ScriptRef* out) const;
  // The Read forms write the same values into a given vector.
  bool ReadPosition(const ScriptRef& vector) const;
  bool ReadAxisX(const ScriptRef& vector) const;
  bool ReadAxisY(const ScriptRef& vector) const;
  bool ReadAxisZ(const ScriptRef& vector) const;
  bool ReadScale(const ScriptRef& vector) const;
  bool ReadEulerAngles(const ScriptRef& vector) const;
  // Writes the evaluated rotation into an orientation object.
  bool ReadRotation(const ScriptRef& orientation) const;

  // The values the evaluating getters answer (0 position, 1-3 axes x-z,
  // 4 scale, 5 Euler angles in degrees).
  enum class Value : int32_t { Position, AxisX, AxisY, AxisZ, Scale, EulerAngles };

 private:
  bool GetValue(Value which, const char* failure, ScriptRef* out) const;
  bool ReadValue(Value which, const char* badVector, const char* failure, const ScriptRef& vector) const;
};

// The node value of the replication stream is this link: the native part of
// the same class (0x8c68a61d), read and written by transform_node_stream.h.
using TransformNodeValue = TransformLink;

// Logs at level 5 under the link category and raises the module's script
// error.
void ReportTransformLinkError(const char* message);

}  // namespace engine

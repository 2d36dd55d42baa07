/*
 * Carries out a script's operations on a transform link, which holds one counted attachment and
 * the script's own offset vector. The attach operations check their arguments, create a new
 * attachment and hand it to SetAttachment, which swaps it in and carries over the modifiers of the
 * one it replaces. The offset and override operations then change that attachment in place. The
 * getters evaluate it anew at each call and either box the result in a new script object or write
 * it into one the caller supplies. Refusals that are reported go through ReportTransformLinkError,
 * which logs the reason and raises a script error.
 */
#include "core/entity/transform_link.h"

#include <cstdio>
#include <string>

#include "core/entity/attachment_constants.h"
#include "core/entity/attachment_script.h"
#include "core/entity/entity_script.h"
#include "core/entity/relative_attachments.h"
#include "core/objects/script/part_script.h"
#include "engine/log.h"
#include "script/binding/thunk.h"
#include "script/values/script_vector.h"

namespace engine {

namespace {

constexpr const char* kLinkCategory = "transform link";
// The error text alone when no script is calling; otherwise the reason follows it in brackets.
constexpr const char* kLinkScriptError = "transform link: invalid operation";

// A script's vector or matrix with a value that is no number or infinite
// would place whatever follows the link at no number: the operation reports
// it and changes nothing.
bool RefusedAsNotFinite(bool finite, const char* message) {
  // The answer is the reverse of the argument: true means refused, so callers leave at once,
  // before they have changed anything.
  if (finite) return false;
  ReportTransformLinkError(message);
  return true;
}

// A matrix of three script vectors: position, then the directions of rows 2
// (forward) and 1 (up); row 0 completes a right-handed frame.
bool MatrixFromScriptVectors(const ScriptRef& a, const ScriptRef& b, const ScriptRef& c, Matrix4* out) {
  // The vectors are used at the length given. With up (0,2,0) and forward (0,0,3), row 0 is their
  // cross product (6,0,0), so the matrix carries scale as well as direction. A vector that cannot
  // be read gives false without a report; a matrix that is not finite gives false with one.
  Float3 position, forward, up;
  if (!ReadScriptVector3(a, &position) || !ReadScriptVector3(b, &forward) || !ReadScriptVector3(c, &up)) {
    return false;
  }
  *out = MatrixFromRows(Cross(up, forward), up, forward, position);
  // Tested on the finished matrix because finite inputs can still overflow in the cross product:
  // components of 1e30 multiply to 1e60, beyond a float. By now *out is already written, so
  // callers must not use it after false.
  if (!IsFiniteMatrix(*out)) {
    ReportTransformLinkError("AttachToFixed: the vectors make a matrix that is not finite");
    return false;
  }
  return true;
}

// Picks one value out of an evaluated matrix. The axes are rows 0 to 2 as they stand, not
// normalised, so a scaled transform gives axes of that length.
Float3 ValueOf(const Matrix4& m, TransformLink::Value which) {
  switch (which) {
    case TransformLink::Value::Position:
      return m.GetTranslation();
    case TransformLink::Value::AxisX:
      return {m.m[0][0], m.m[0][1], m.m[0][2]};
    case TransformLink::Value::AxisY:
      return {m.m[1][0], m.m[1][1], m.m[1][2]};
    case TransformLink::Value::AxisZ:
      return {m.m[2][0], m.m[2][1], m.m[2][2]};
    case TransformLink::Value::Scale:
      return m.GetScale();
    case TransformLink::Value::EulerAngles:
      return Quaternion::ToEulerAngles(Quaternion::FromMatrix(m));
  }
  // Reached only with a value outside the enumerators handled above.
  return {};
}

// Creation functions return an attachment that already has one count for the caller. Adopting
// takes that count over; the counting constructor would add a second that nobody releases. Null,
// when memory ran out, becomes an empty reference.
AttachmentRef Adopted(TransformAttachment* a) { return AttachmentRef::Adopt(a); }

// The object of a reference that resolves: live, not destroyed, with a
// native part.
ScriptObject* Resolving(const ScriptRef& ref) {
  // The null test has to come first, since the other two call into the object.
  ScriptObject* o = ref.Get();
  return o != nullptr && !o->IsDestroyed() && o->HasNativePart() ? o : nullptr;
}

}  // namespace

// Two routes, chosen by whether a script is running. Without a VM or with call depth 0, the log
// entry gets level 5 and the error is the plain text; inside a script call the level is 2 and the
// error carries the reason.
void ReportTransformLinkError(const char* message) {
  ScriptVm* vm = GetScriptVm();
  if (vm == nullptr || vm->CallDepth() == 0) {
    LogDirect(0, 5, kLinkCategory, "TransformLink", "%s", message);
    RaiseScriptError(vm, kLinkScriptError);
    return;
  }
  // A script called: the refusal is its own, told with the reason (and
  // logged by the VM if the script does not catch it), no failure of the
  // program's.
  LogDirect(0, 2, kLinkCategory, "TransformLink", "%s", message);
  // For example "transform link: invalid operation (AttachToEntity: the argument is not a live
  // entity)".
  const std::string text = std::string(kLinkScriptError) + " (" + message + ")";
  RaiseScriptError(vm, text);
}

// Null is what the attach operations take to mean that an argument is not a transform link.
TransformLink* TransformLink::Of(ScriptObject* object) { return ResolveTransformLinkObject(object); }

void TransformLink::SetAttachment(AttachmentRef att, bool keepOffsets) {
  // This reference keeps the replaced attachment alive until the function returns. Without it the
  // assignment below could drop the last count, and the modifiers could no longer be read from it.
  AttachmentRef old = attachment;
  attachment = att;
  TransformAttachment* a = att.Get();
  if (a == nullptr) return;
  // Only modifiers whose flag is set are copied, so the new attachment gets no flag the old one
  // lacked. The return matters: the stored script offset is not applied again, so a pre-offset
  // that was reset stays gone after the link is attached elsewhere.
  if (old && keepOffsets) {
    const uint32_t flags = old->Flags();
    if ((flags & TransformAttachment::PreOffsetFlag) != 0) a->SetOffsetMatrix(old->PreOffset(), true);
    if ((flags & TransformAttachment::PostOffsetFlag) != 0) a->SetOffsetMatrix(old->PostOffset(), false);
    if ((flags & TransformAttachment::OverrideTranslationFlag) != 0) {
      a->SetOverrideTranslation(old->Override().GetTranslation());
    }
    if ((flags & TransformAttachment::OverrideRotationFlag) != 0) a->SetOverrideRotation(old->Override());
    return;
  }
  Float3 v;
  // Reached on a first attachment, or when offsets are not kept. The stored reference is read now,
  // not when SetOffset ran, and the script may have changed the vector since, hence another finite
  // test. An unusable vector is passed over and the link is attached without it.
  if (Resolving(offset) != nullptr && ReadScriptVector3(offset, &v) && IsFinite(v)) {
    // The vector becomes a pre-offset, so it is measured along the axes of the followed frame:
    // (0,2,0) moves two units along that frame's own Y axis, whichever way it points.
    a->SetOffsetMatrix(Matrix4::Translation(v), true);
    a->ResetOffsetMatrix(false);
  }
}

bool TransformLink::AttachToFixedFromVectors(const ScriptRef& a, const ScriptRef& b, const ScriptRef& c) {
  Matrix4 m;
  // Vectors that make no usable matrix leave the current attachment in place, and the answer is
  // still true.
  if (!MatrixFromScriptVectors(a, b, c, &m)) return true;
  SetAttachment(Adopted(NewFixedAttachment(m)), true);
  return true;
}

bool TransformLink::AttachToFixedMatrix(const ScriptRef& matrix) {
  // Null here is the type test. Both tests come before SetAttachment, so a refused matrix leaves
  // the link as it was.
  const Matrix4* m = GetBoxedMatrix(&matrix);
  if (m == nullptr) {
    ReportTransformLinkError("AttachToFixedMatrix: the matrix argument is not a matrix");
    return false;
  }
  if (!IsFiniteMatrix(*m)) {
    ReportTransformLinkError("AttachToFixedMatrix: the matrix is not finite");
    return false;
  }
  SetAttachment(Adopted(NewFixedAttachment(*m)), true);
  return true;
}

bool TransformLink::AttachToView(int32_t index) {
  // A slot past the registry's would never follow a camera: the link
  // would stay attached to nothing a script could see.
  if (index < 0 || index >= ViewAttachmentSlots) {
    // Large enough for any index: the longest text, with -2147483648, has 57 characters.
    char message[96];
    std::snprintf(message, sizeof(message), "AttachToView: view slot %d is not one of 0 to %d", index,
                  ViewAttachmentSlots - 1);
    ReportTransformLinkError(message);
    return false;
  }
  // Only the slot range was checked, not whether a view exists. Slot 15 is accepted with no view
  // in it, and the link then counts as invalid until there is one.
  SetAttachment(Adopted(NewViewAttachment(index)), true);
  return true;
}

bool TransformLink::AttachLookAt(ScriptObject* self, const ScriptRef& eye, const ScriptRef& focus) {
  if (Of(eye) == nullptr) {
    ReportTransformLinkError("AttachLookAt: the eye is not a transform link");
    return false;
  }
  if (Of(focus) == nullptr) {
    ReportTransformLinkError("AttachLookAt: the focus is not a transform link");
    return false;
  }
  // self is the script object of this very link. Were it the eye or the focus, evaluating the link
  // would need its own result first.
  if (eye.Get() == self) {
    ReportTransformLinkError("AttachLookAt: a link cannot be its own eye");
    return false;
  }
  if (focus.Get() == self) {
    ReportTransformLinkError("AttachLookAt: a link cannot look at itself");
    return false;
  }
  SetAttachment(Adopted(NewLookAtAttachment(eye.Get(), focus.Get())), true);
  return true;
}

bool TransformLink::AttachSplitPose(const ScriptRef& position, const ScriptRef& rotation) {
  // Both sources only have to be links; whether either is attached at present is not asked here.
  if (Of(position) == nullptr) {
    ReportTransformLinkError("AttachSplitPose: the position source is not a transform link");
    return false;
  }
  if (Of(rotation) == nullptr) {
    ReportTransformLinkError("AttachSplitPose: the rotation source is not a transform link");
    return false;
  }
  SetAttachment(Adopted(NewSplitPoseAttachment(position.Get(), rotation.Get())), true);
  return true;
}

bool TransformLink::AttachRotationFilter(const ScriptRef& link, bool zeroX, bool zeroY, bool zeroZ) {
  if (Of(link) == nullptr) {
    ReportTransformLinkError("AttachRotationFilter: the source is not a transform link");
    return false;
  }
  SetAttachment(Adopted(NewRotationFilterAttachment(link.Get(), zeroX, zeroY, zeroZ)), true);
  return true;
}

bool TransformLink::AttachToEntity(const ScriptRef& entity) {
  // The entity must be live at this moment only. The attachment follows it weakly, so once it is
  // gone the link stays valid with the identity as its base.
  Entity* e = ResolveEntityScriptRef(&entity);
  if (e == nullptr) {
    ReportTransformLinkError("AttachToEntity: the argument is not a live entity");
    return false;
  }
  SetAttachment(Adopted(NewEntityFollowAttachment(e)), true);
  return true;
}

bool TransformLink::SetOffset(const ScriptRef& vector) {
  Float3 v;
  // Only a vector that can be read and is not finite is refused, and the earlier offset then
  // stays. A null or unreadable reference skips this test and is stored below.
  if (Resolving(vector) != nullptr && ReadScriptVector3(vector, &v) &&
      RefusedAsNotFinite(IsFinite(v), "SetOffset: the vector is not finite")) {
    return false;
  }
  // Stored even without an attachment, so that SetAttachment can apply it when the link is first
  // attached.
  offset = vector;
  // An attachment is enough here; its source need not be available. If the reference cannot be
  // read, the attachment keeps the offsets it has.
  if (attachment && Resolving(offset) != nullptr && ReadScriptVector3(offset, &v)) {
    attachment->SetOffsetMatrix(Matrix4::Translation(v), true);
    attachment->ResetOffsetMatrix(false);
  }
  return true;
}

bool TransformLink::SetOffsetFromVectors(const ScriptRef& a, const ScriptRef& b, const ScriptRef& c, bool pre) {
  Matrix4 m;
  // The attachment is tested first, so an unattached link does not read the vectors and reports
  // nothing. The answer is true in every case.
  if (attachment && MatrixFromScriptVectors(a, b, c, &m)) attachment->SetOffsetMatrix(m, pre);
  return true;
}

// Asks for more than an attachment: its source must be available now. A link to a view that has
// closed therefore counts as not attached, and the operations that test this refuse it, clearing
// an override included.
bool TransformLink::IsAttachmentValid() const { return attachment && attachment->IsValid(); }

bool TransformLink::SetOffsetMatrix(const ScriptRef& matrix, bool pre) {
  if (!IsAttachmentValid()) {
    ReportTransformLinkError("SetOffsetMatrix: the link is not attached");
    return false;
  }
  if (const Matrix4* m = GetBoxedMatrix(&matrix)) {
    if (RefusedAsNotFinite(IsFiniteMatrix(*m), "SetOffsetMatrix: the matrix is not finite")) return false;
    attachment->SetOffsetMatrix(*m, pre);
  } else {
    // An argument that holds no matrix is a request to drop the offset, not an error.
    // MultiplyOffsetMatrix, by contrast, refuses it.
    attachment->ResetOffsetMatrix(pre);
  }
  return true;
}

bool TransformLink::ResetOffsetMatrix(bool pre) {
  if (!IsAttachmentValid()) {
    ReportTransformLinkError("ResetOffsetMatrix: the link is not attached");
    return false;
  }
  attachment->ResetOffsetMatrix(pre);
  return true;
}

bool TransformLink::MultiplyOffsetMatrix(const ScriptRef& matrix, bool pre) {
  if (!IsAttachmentValid()) {
    ReportTransformLinkError("MultiplyOffsetMatrix: the link is not attached");
    return false;
  }
  const Matrix4* m = GetBoxedMatrix(&matrix);
  if (m == nullptr) {
    ReportTransformLinkError("MultiplyOffsetMatrix: the argument is not a matrix");
    return false;
  }
  if (RefusedAsNotFinite(IsFiniteMatrix(*m), "MultiplyOffsetMatrix: the matrix is not finite")) return false;
  // Repeated calls add up: after a reset, translations by (1,0,0) and then (2,0,0) leave an offset
  // of (3,0,0).
  attachment->MultiplyOffsetMatrix(*m, pre);
  return true;
}

bool TransformLink::GetOffsetMatrix(bool pre, ScriptRef* out) const {
  // Emptied first, so a caller never finds an earlier object in it. Having no offset is an answer,
  // not a failure: out stays empty and the result is true.
  out->Reset();
  const uint32_t flag = pre ? TransformAttachment::PreOffsetFlag : TransformAttachment::PostOffsetFlag;
  // The flag decides, not the matrix, so an offset set to the identity is still returned. The
  // source need not be available, since nothing is evaluated.
  if (!attachment || (attachment->Flags() & flag) == 0) return true;
  CreateMatrixScriptObject(out, pre ? &attachment->PreOffset() : &attachment->PostOffset());
  return true;
}

bool TransformLink::SetOverrideTranslation(const ScriptRef& vector) {
  if (!IsAttachmentValid()) {
    ReportTransformLinkError("SetOverrideTranslation: the link is not attached");
    return false;
  }
  Float3 v;
  // Attachment, type and finite value are tested in that order, and the override changes only
  // after all three pass.
  if (Resolving(vector) == nullptr || !ReadScriptVector3(vector, &v)) {
    ReportTransformLinkError("SetOverrideTranslation: the argument is not a vector");
    return false;
  }
  if (RefusedAsNotFinite(IsFinite(v), "SetOverrideTranslation: the vector is not finite")) return false;
  attachment->SetOverrideTranslation(v);
  return true;
}

bool TransformLink::ClearOverrideTranslation() {
  if (!IsAttachmentValid()) {
    ReportTransformLinkError("ClearOverrideTranslation: the link is not attached");
    return false;
  }
  attachment->ClearOverrideTranslation();
  return true;
}

bool TransformLink::SetOverrideRotation(const ScriptRef& matrix) {
  if (!IsAttachmentValid()) {
    ReportTransformLinkError("SetOverrideRotation: the link is not attached");
    return false;
  }
  const Matrix4* m = GetBoxedMatrix(&matrix);
  if (m == nullptr) {
    ReportTransformLinkError("SetOverrideRotation: the argument is not a matrix");
    return false;
  }
  // The whole matrix is tested, so a bad value in its translation row refuses it although only the
  // rotation rows are used.
  if (RefusedAsNotFinite(IsFiniteMatrix(*m), "SetOverrideRotation: the matrix is not finite")) return false;
  attachment->SetOverrideRotation(*m);
  return true;
}

bool TransformLink::ClearOverrideRotation() {
  if (!IsAttachmentValid()) {
    ReportTransformLinkError("ClearOverrideRotation: the link is not attached");
    return false;
  }
  attachment->ClearOverrideRotation();
  return true;
}

bool TransformLink::GetWorldMatrix(ScriptRef* out) const {
  out->Reset();
  Matrix4 m;
  // A link that cannot be evaluated gives an empty result and true, where GetValue would raise an
  // error.
  if (IsAttachmentValid() && attachment->Evaluate(&m)) CreateMatrixScriptObject(out, &m);
  return true;
}

bool TransformLink::GetValue(Value which, const char* failure, ScriptRef* out) const {
  out->Reset();
  Matrix4 m;
  // The first test also guards against an empty attachment. Evaluate can still fail after it, when
  // the source turns out to give no matrix.
  if (!IsAttachmentValid() || !attachment->Evaluate(&m)) {
    ReportTransformLinkError(failure);
    return false;
  }
  NewScriptVector3(ValueOf(m, which), out);
  return true;
}

// The counterpart of GetValue for a script that reuses its own vector: the value is written into
// the given object and no new one is made.
bool TransformLink::ReadValue(Value which, const char* badVector, const char* failure,
                              const ScriptRef& vector) const {
  // Read only to prove that the argument is a vector; the value is dropped. This comes before the
  // evaluation, so a bad argument on an unattached link is reported as a bad argument.
  Float3 unused;
  if (Resolving(vector) == nullptr || !ReadScriptVector3(vector, &unused)) {
    ReportTransformLinkError(badVector);
    return false;
  }
  Matrix4 m;
  if (!IsAttachmentValid() || !attachment->Evaluate(&m)) {
    ReportTransformLinkError(failure);
    return false;
  }
  // A failed write is passed on as false, without a report from here.
  return WriteScriptVector3(vector, ValueOf(m, which));
}

bool TransformLink::GetPosition(ScriptRef* out) const {
  // The text names the calling operation, since GetValue cannot tell which getter it serves.
  return GetValue(Value::Position, "GetPosition: the link has no valid attachment", out);
}
bool TransformLink::GetAxisX(ScriptRef* out) const {
  return GetValue(Value::AxisX, "GetAxisX: the link has no valid attachment", out);
}
bool TransformLink::GetAxisY(ScriptRef* out) const {
  return GetValue(Value::AxisY, "GetAxisY: the link has no valid attachment", out);
}
bool TransformLink::GetAxisZ(ScriptRef* out) const {
  return GetValue(Value::AxisZ, "GetAxisZ: the link has no valid attachment", out);
}
bool TransformLink::GetScale(ScriptRef* out) const {
  return GetValue(Value::Scale, "GetScale: the link has no valid attachment", out);
}
bool TransformLink::GetEulerAngles(ScriptRef* out) const {
  return GetValue(Value::EulerAngles, "GetEulerAngles: the link has no valid attachment", out);
}
bool TransformLink::GetPositionB(ScriptRef* out) const {
  // The same value as GetPosition; only the name in the error text differs.
  return GetValue(Value::Position, "GetPositionB: the link has no valid attachment", out);
}
bool TransformLink::GetAxisZB(ScriptRef* out) const {
  // Likewise the same value as GetAxisZ.
  return GetValue(Value::AxisZ, "GetAxisZB: the link has no valid attachment", out);
}

// Orientations are boxed as the Euler angles of the rotation.
bool TransformLink::GetRotation(ScriptRef* out) const {
  out->Reset();
  Matrix4 m;
  if (!IsAttachmentValid() || !attachment->Evaluate(&m)) {
    ReportTransformLinkError("GetRotation: the link has no valid attachment");
    return false;
  }
  // The same three angles as GetEulerAngles, boxed as an orientation. GetValue boxes vectors only,
  // which is why the steps are repeated here.
  NewScriptOrientation(ValueOf(m, Value::EulerAngles), out);
  return true;
}

bool TransformLink::ReadRotation(const ScriptRef& orientation) const {
  // As in ReadValue, a trial read that checks the argument's type, here with the orientation
  // reader, so a plain vector object has to pass that reader to be accepted.
  Float3 unused;
  if (Resolving(orientation) == nullptr || !ReadScriptOrientation(orientation, &unused)) {
    ReportTransformLinkError("ReadRotation: the argument is not an orientation");
    return false;
  }
  Matrix4 m;
  if (!IsAttachmentValid() || !attachment->Evaluate(&m)) {
    ReportTransformLinkError("ReadRotation: the link has no valid attachment");
    return false;
  }
  return WriteScriptOrientation(orientation, ValueOf(m, Value::EulerAngles));
}

bool TransformLink::ReadPosition(const ScriptRef& v) const {
  return ReadValue(Value::Position, "ReadPosition: the argument is not a vector",
                   "ReadPosition: the link has no valid attachment", v);
}
bool TransformLink::ReadAxisX(const ScriptRef& v) const {
  return ReadValue(Value::AxisX, "ReadAxisX: the argument is not a vector",
                   "ReadAxisX: the link has no valid attachment", v);
}
bool TransformLink::ReadAxisY(const ScriptRef& v) const {
  return ReadValue(Value::AxisY, "ReadAxisY: the argument is not a vector",
                   "ReadAxisY: the link has no valid attachment", v);
}
bool TransformLink::ReadAxisZ(const ScriptRef& v) const {
  return ReadValue(Value::AxisZ, "ReadAxisZ: the argument is not a vector",
                   "ReadAxisZ: the link has no valid attachment", v);
}
bool TransformLink::ReadScale(const ScriptRef& v) const {
  return ReadValue(Value::Scale, "ReadScale: the argument is not a vector",
                   "ReadScale: the link has no valid attachment", v);
}
bool TransformLink::ReadEulerAngles(const ScriptRef& v) const {
  // Writes the angles that ReadRotation would write, but into a vector.
  return ReadValue(Value::EulerAngles, "ReadEulerAngles: the argument is not a vector",
                   "ReadEulerAngles: the link has no valid attachment", v);
}

}  // namespace engine

/*
 * Computes matrices from the matrices of other links, which may themselves be links of these
 * kinds. IsValid and Update each open a LinkVisit, then go through Resolve or EvaluateTarget into
 * the targets, which may open visits of their own. The visits share a per-thread chain and a
 * counter, and these end walks that loop, run too deep or grow too wide. A visit that was not
 * entered turns into a false result, which travels back up through every link that depends on it.
 */
#include "core/entity/relative_attachments.h"

#include <new>

#include "core/entity/attachment_constants.h"
#include "core/entity/attachment_script.h"
#include "engine/script/values/script_object.h"

namespace engine {

namespace {

// The links being evaluated on this thread, innermost last. A per-thread
// chain (not a flag in the link) keeps evaluations on two threads apart.
thread_local const void* t_linkChain[kMaxLinkDepth];
thread_local int32_t t_linkDepth = 0;
// The links entered since the outermost one of this evaluation.
thread_local int32_t t_linkVisits = 0;

// Enters a link for the scope. Not entered when the link is already on the
// chain (reached through its own targets), the chain is full or the
// evaluation has entered its bound of links.
class LinkVisit {
 public:
  // The counter restarts when the chain is empty, that is at an outermost link. The depth test
  // comes before the write and so keeps the index inside the array. If A targets B and B targets
  // A, the chain holds A and B when A comes up again; that visit is not entered, so B fails and
  // then A.
  explicit LinkVisit(const void* link) {
    if (t_linkDepth == 0) t_linkVisits = 0;
    if (t_linkDepth >= kMaxLinkDepth || t_linkVisits >= kMaxLinkVisits) return;
    for (int32_t i = 0; i < t_linkDepth; ++i) {
      if (t_linkChain[i] == link) return;
    }
    t_linkChain[t_linkDepth++] = link;
    ++t_linkVisits;
    entered_ = true;
  }
  ~LinkVisit() {
    // Only a visit that pushed may pop, otherwise a refused one would remove the entry of a link
    // still being evaluated.
    if (entered_) --t_linkDepth;
  }
  LinkVisit(const LinkVisit&) = delete;
  LinkVisit& operator=(const LinkVisit&) = delete;
  bool Entered() const { return entered_; }

 private:
  bool entered_ = false;
};

class RelativeAttachment : public TransformAttachment {
 protected:
  // The attachment of a target when it resolves and is valid now.
  static TransformAttachment* Resolve(const ScriptRef& target) {
    TransformAttachment* a = ResolveNodeAttachmentObject(&target);
    return a != nullptr && a->IsValid() ? a : nullptr;
  }
  // Needs no validity test of its own, because Evaluate starts with IsValid. A nested link is
  // therefore entered twice per evaluation, once in IsValid and once in Update, and both count
  // towards kMaxLinkVisits. The target's overrides and offsets are part of the matrix received.
  static bool EvaluateTarget(const ScriptRef& target, Matrix4* out) {
    TransformAttachment* a = ResolveNodeAttachmentObject(&target);
    return a != nullptr && a->Evaluate(out);
  }
};

class SplitPoseAttachment final : public RelativeAttachment {
 public:
  SplitPoseAttachment(ScriptObject* position, ScriptObject* rotation) : position_(position), rotation_(rotation) {}
  int32_t GetKind() const override { return kSplitPoseAttachmentKind; }
  bool IsValid() const override {
    LinkVisit visit(this);
    return visit.Entered() && Resolve(position_) != nullptr && Resolve(rotation_) != nullptr;
  }
  bool Update(Matrix4* out) const override {
    LinkVisit visit(this);
    Matrix4 m1, m2;
    if (!visit.Entered() || !EvaluateTarget(position_, &m1) || !EvaluateTarget(rotation_, &m2)) return false;
    // Row 3 holds the translation. The other rows stay those of the rotation target, so its scale
    // comes along with its rotation.
    m2.m[3][0] = m1.m[3][0];
    m2.m[3][1] = m1.m[3][1];
    m2.m[3][2] = m1.m[3][2];
    *out = m2;
    return true;
  }

 private:
  ScriptRef position_;
  ScriptRef rotation_;
};

class LookAtAttachment final : public RelativeAttachment {
 public:
  LookAtAttachment(ScriptObject* eye, ScriptObject* focus) : eye_(eye), focus_(focus) {}
  int32_t GetKind() const override { return kLookAtAttachmentKind; }
  bool IsValid() const override {
    LinkVisit visit(this);
    return visit.Entered() && Resolve(eye_) != nullptr && Resolve(focus_) != nullptr;
  }
  bool Update(Matrix4* out) const override {
    LinkVisit visit(this);
    Matrix4 eye, focus;
    if (!visit.Entered() || !EvaluateTarget(eye_, &eye) || !EvaluateTarget(focus_, &focus)) return false;
    const Float3 p0 = eye.GetTranslation();
    // The threshold is compared with the squared distance. When the two points nearly coincide
    // there is no direction to face, and the result is a plain translation to the eye; the eye's
    // own rotation is not used in either case.
    const Float3 d = focus.GetTranslation() - p0;
    *out = LengthSquared(d) > kLookAtThreshold ? AttachmentFrame(p0, d) : Matrix4::Translation(p0);
    return true;
  }

  // Public because GetLookAtTargets reads both references.
  ScriptRef eye_;
  ScriptRef focus_;
};

class RotationFilterAttachment final : public RelativeAttachment {
 public:
  RotationFilterAttachment(ScriptObject* target, bool x, bool y, bool z) : target_(target), zero_{x, y, z} {}
  int32_t GetKind() const override { return kRotationFilterAttachmentKind; }
  bool IsValid() const override {
    LinkVisit visit(this);
    return visit.Entered() && Resolve(target_) != nullptr;
  }
  bool Update(Matrix4* out) const override {
    LinkVisit visit(this);
    Matrix4 m;
    if (!visit.Entered() || !EvaluateTarget(target_, &m)) return false;
    Float3 angles = Quaternion::ToEulerAngles(Quaternion::FromMatrix(m));
    if (zero_[0]) angles.x = 0.0f;
    if (zero_[1]) angles.y = 0.0f;
    if (zero_[2]) angles.z = 0.0f;
    // Taken before the rotation is replaced and written back afterwards, so filtering angles never
    // moves the link.
    const Float3 position = m.GetTranslation();
    m.Rotate(Quaternion::FromEulerAngles(angles), MatrixOrder::Replace);
    m.SetTranslation(position);
    *out = m;
    return true;
  }

 private:
  ScriptRef target_;
  // True means the angle is set to zero, in the order x, y, z.
  bool zero_[3];
};

}  // namespace

// The nothrow form gives null when memory runs out, and the constructor is then not run.
TransformAttachment* NewSplitPoseAttachment(ScriptObject* positionTarget, ScriptObject* rotationTarget) {
  return new (std::nothrow) SplitPoseAttachment(positionTarget, rotationTarget);
}

TransformAttachment* NewLookAtAttachment(ScriptObject* eyeTarget, ScriptObject* focusTarget) {
  return new (std::nothrow) LookAtAttachment(eyeTarget, focusTarget);
}

bool GetLookAtTargets(const TransformAttachment* attachment, ScriptObject** eye, ScriptObject** focus) {
  // The cast gives null for another kind and for a null attachment; eye and focus are then left
  // unwritten.
  const auto* look = dynamic_cast<const LookAtAttachment*>(attachment);
  if (look == nullptr) return false;
  *eye = look->eye_.Get();
  *focus = look->focus_.Get();
  return true;
}

TransformAttachment* NewRotationFilterAttachment(ScriptObject* target, bool zeroAngleX, bool zeroAngleY,
                                                 bool zeroAngleZ) {
  return new (std::nothrow) RotationFilterAttachment(target, zeroAngleX, zeroAngleY, zeroAngleZ);
}

}  // namespace engine

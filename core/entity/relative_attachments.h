#pragma once
// Attachments that derive their matrix from other transform-link objects
// (script objects whose native part holds an attachment):
//   - split pose (kind 7): the position of one link with the rotation of
//     another,
//   - look-at (kind 6): at the eye link's position, facing the focus link,
//   - rotation filter (kind 10): a link's matrix with chosen angles zeroed.
// Each holds a count of its target objects for its whole life. It is valid
// while every target lives, holds an attachment, and that attachment is
// valid. Links may reach each other: a link met again while it is being
// evaluated, a chain deeper than kMaxLinkDepth, or more than kMaxLinkVisits
// links entered in one evaluation, makes the evaluation invalid instead of
// recursing.
#include <cstdint>

#include "core/entity/transform_attachment.h"

namespace engine {

class ScriptObject;

inline constexpr int32_t kMaxLinkDepth = 32;
// The links entered in one evaluation, counted over the whole walk: a link
// that takes another twice (a split pose of one source) doubles the walk at
// every level, so a shallow chain could ask for billions of visits. Past
// the bound the evaluation is invalid.
inline constexpr int32_t kMaxLinkVisits = 4096;

// One count for the caller; null when memory runs out. Null targets are
// allowed (the attachment is then invalid).
TransformAttachment* NewSplitPoseAttachment(ScriptObject* positionTarget, ScriptObject* rotationTarget);
TransformAttachment* NewLookAtAttachment(ScriptObject* eyeTarget, ScriptObject* focusTarget);
// The two targets of a look-at attachment (no counts taken); false for
// another kind.
bool GetLookAtTargets(const TransformAttachment* attachment, ScriptObject** eye, ScriptObject** focus);
// Every set flag zeroes its angle, all three included.
TransformAttachment* NewRotationFilterAttachment(ScriptObject* target, bool zeroAngleX, bool zeroAngleY,
                                                 bool zeroAngleZ);

}  // namespace engine

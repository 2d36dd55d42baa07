#pragma once
// What the map widget reads of other modules' script objects, reached
// through functions those modules install (the UI layer includes neither):
//   - the transform attachment behind a transform-link object (null when the
//     object is no link or its link is attached to nothing),
//   - the matrix of the view an object owns (false when it owns none).
// Until a module installs its function every object answers "none".
#include "engine/math.h"

namespace engine {

class ScriptObject;
class TransformAttachment;

using LinkAttachmentFunction = TransformAttachment* (*)(ScriptObject* link);
using OwnerViewMatrixFunction = bool (*)(ScriptObject* owner, Matrix4* out);

// Each answers the function it replaces, so a temporary one can be undone.
LinkAttachmentFunction SetLinkAttachmentFunction(LinkAttachmentFunction function);
OwnerViewMatrixFunction SetOwnerViewMatrixFunction(OwnerViewMatrixFunction function);

// Live objects only (non-null, not destroyed).
TransformAttachment* GetLinkAttachment(ScriptObject* link);
// The installed function itself (null when none), for loops over many
// links that are known to be live.
LinkAttachmentFunction GetLinkAttachmentFunction();
bool GetOwnerViewMatrix(ScriptObject* owner, Matrix4* out);

}  // namespace engine

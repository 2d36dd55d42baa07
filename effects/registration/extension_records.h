#pragma once
// The get-or-create and find operations on the records the effect bindings
// hang off model instances and scene nodes (model_extensions.h). The lists are the
// scene layer's attribute blocks (ExtensionList): a model's own block and,
// per scene node, the block SceneNodeTree::GetNodeAt gives. They are not
// locked: records are looked up and made on the script thread and by the
// plane component's job, which touches only its own model's record.
#include <cstdint>

#include "core/scene/model_extensions.h"
#include "core/scene/model_instance.h"
#include "effects/records/shape_records.h"
#include "engine/math.h"

namespace engine {

// The record classes are the scene layer's (model_extensions.h), which the
// renderer reads; they start from the effect records' default colour.
static_assert(ExtensionDefaultColour.x == DefaultColor.x && ExtensionDefaultColour.y == DefaultColor.y &&
              ExtensionDefaultColour.z == DefaultColor.z && ExtensionDefaultColour.w == DefaultColor.w);

// Get-or-create on a model's list (create false: find only).
EffectExtension* GetOrCreateEffect(ModelInstance* model, bool create);
EffectExtension* FindEffect(ModelInstance* model);
ColorExtension* GetOrCreateColor(ModelInstance* model, bool create);
LightExtension* GetOrCreateLight(ModelInstance* model, bool create);
LightExtension* FindLight(ModelInstance* model);
PlaneExtension* GetOrCreatePlane(ModelInstance* model, bool create);
// A scene node's effect record through the node's list, which is made only
// when `create` is set; null when the node has no list and none was made.
EffectExtension* GetOrCreateNodeEffect(SceneNodeTree* tree, SceneNode* node, bool create);
NodeMarkExtension* FindNodeMark(SceneNodeTree* tree, SceneNode* node);

// Sets or clears the mark of the named node of the model (nothing when the
// model has no node of that name; clearing makes no list or record), then
// clears the node's state bit 0x100 after a write.
void SetNodeMark(ModelInstance* model, std::string_view nodeName, bool on);

}  // namespace engine

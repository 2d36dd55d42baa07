/*
 * Resolves extension records by two routes: straight from a model's own list, or through the list
 * a scene node tree keeps for one of its nodes. A null model, tree or node gives null, and the
 * create flag is passed down unchanged to each step. SetNodeMark builds on the node route,
 * starting from a name.
 */
#include "effects/registration/extension_records.h"

namespace engine {

namespace {

template <class T>
T* OnModel(ModelInstance* model, bool create) {
  return model != nullptr ? model->Extensions().Get<T>(create) : nullptr;
}

// Lists go by the node's index, so the node must belong to this tree; one from another tree would
// reach an unrelated node's list.
ExtensionList* NodeList(SceneNodeTree* tree, SceneNode* node, bool create) {
  return tree != nullptr && node != nullptr ? tree->GetNodeAt(node->index, create) : nullptr;
}

}  // namespace

EffectExtension* GetOrCreateEffect(ModelInstance* model, bool create) {
  return OnModel<EffectExtension>(model, create);
}
EffectExtension* FindEffect(ModelInstance* model) { return OnModel<EffectExtension>(model, false); }
ColorExtension* GetOrCreateColor(ModelInstance* model, bool create) { return OnModel<ColorExtension>(model, create); }
LightExtension* GetOrCreateLight(ModelInstance* model, bool create) { return OnModel<LightExtension>(model, create); }
LightExtension* FindLight(ModelInstance* model) { return OnModel<LightExtension>(model, false); }
PlaneExtension* GetOrCreatePlane(ModelInstance* model, bool create) { return OnModel<PlaneExtension>(model, create); }

EffectExtension* GetOrCreateNodeEffect(SceneNodeTree* tree, SceneNode* node, bool create) {
  ExtensionList* list = NodeList(tree, node, create);
  return list != nullptr ? list->Get<EffectExtension>(create) : nullptr;
}

NodeMarkExtension* FindNodeMark(SceneNodeTree* tree, SceneNode* node) {
  ExtensionList* list = NodeList(tree, node, false);
  return list != nullptr ? list->Find<NodeMarkExtension>() : nullptr;
}

void SetNodeMark(ModelInstance* model, std::string_view nodeName, bool on) {
  if (model == nullptr) return;
  SceneNode* node = model->FindNodeByName(nodeName);
  if (node == nullptr) return;
  NodeMarkExtension* mark = nullptr;
  if (on) {
    ExtensionList* list = NodeList(&model->Nodes(), node, true);
    mark = list != nullptr ? list->Get<NodeMarkExtension>(true) : nullptr;
  } else {
    mark = FindNodeMark(&model->Nodes(), node);
  }
  // Clearing a node that was never marked ends here, with its state flags untouched.
  if (mark == nullptr) return;
  // Clearing keeps the record with flag 0, so a non-null FindNodeMark does not by itself mean
  // marked.
  mark->flag = on ? 1 : 0;
  node->SetStateFlags(0x100, false);
}

}  // namespace engine

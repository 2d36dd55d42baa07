#include "gameobjects/components/script_class_desc.h"

#include "core/reflection/class_desc.h"
#include "engine/document/document_node.h"
#include "engine/script/values/script_class.h"
#include "platform/scriptvm/class_layout.h"
#include "core/objects/ui_class_desc.h"

namespace engine {

ClassEntry* EnsureScriptClassDesc(ScriptClass* scriptClass) {
  if (scriptClass == nullptr) return nullptr;
  ClassDesc* registry = GetUiClassDesc();
  const std::string_view name = scriptClass->Name().View();
  if (ClassEntry* found = registry->FindByName(name)) return found;
  if (ClassEntry* pending = registry->ResolvePending(name, false)) return pending;
  ClassEntry* parent = nullptr;
  if (platform::ClassLayout* layout = platform::LayoutOf(scriptClass)) {
    // Ancestor chains of script classes are short; the recursion ends at
    // the first one listed or at the root.
    if (layout->Parent()) parent = EnsureScriptClassDesc(layout->Parent().Get());
  }
  ClassEntry* entry = registry->CreateEntry(name);
  if (entry == nullptr) return nullptr;
  if (parent != nullptr) {
    entry->parentName = parent->Name();
    entry->parent = parent;
  }
  // The entry's definition: the script class it mirrors and the class it
  // derives from, as two texts.
  DocumentTable metadata;
  metadata.SetChild(std::string_view(ScriptClassMetadataKey), DocumentNode::FromString(name));
  metadata.SetChild(std::string_view(ScriptParentMetadataKey),
                    DocumentNode::FromString(parent != nullptr ? parent->Name().View() : std::string_view()));
  entry->UpdateFromNode(metadata.ToNode());
  if (!registry->AddEntry(entry)) {
    delete entry;
    return registry->FindByName(name);
  }
  return entry;
}

}  // namespace engine

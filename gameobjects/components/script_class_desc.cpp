#include "gameobjects/components/script_class_desc.h"

#include "core/reflection/class_desc.h"
#include "engine/document/document_node.h"
#include "engine/script/values/script_class.h"
#include "platform/scriptvm/class_layout.h"
#include "core/objects/ui_class_desc.h"

namespace engine {

void SetScriptClassTexts(DocumentTable* table, ScriptClass* scriptClass) {
  if (table == nullptr || scriptClass == nullptr) return;
  const platform::ClassLayout* layout = platform::FindLayout(scriptClass);
  const ScriptClass* parent = layout != nullptr ? layout->Parent().Get() : nullptr;
  table->SetChild(std::string_view(ScriptClassMetadataKey), DocumentNode::FromString(scriptClass->Name().View()));
  table->SetChild(std::string_view(ScriptParentMetadataKey),
                  DocumentNode::FromString(parent != nullptr ? parent->Name().View() : std::string_view()));
}

namespace {

ClassEntry* EnsureDesc(ScriptClass* scriptClass, int32_t depth) {
  // A class's parents come from script text, so a chain may be long or
  // loop back on itself; past the registry's own depth limit it is cut.
  if (scriptClass == nullptr || depth > MaxParentDepth) return nullptr;
  ClassDesc* registry = GetUiClassDesc();
  const std::string_view name = scriptClass->Name().View();
  if (ClassEntry* found = registry->FindByName(name)) return found;
  if (ClassEntry* pending = registry->ResolvePending(name, false)) return pending;
  ClassEntry* parent = nullptr;
  if (platform::ClassLayout* layout = platform::LayoutOf(scriptClass)) {
    // The recursion ends at the first ancestor listed or at the root.
    if (layout->Parent()) parent = EnsureDesc(layout->Parent().Get(), depth + 1);
  }
  // A chain that loops made this class's entry on the way down; a second
  // one would replace it and leave its children's parent pointer dangling.
  if (ClassEntry* made = registry->FindByName(name)) return made;
  ClassEntry* entry = registry->CreateEntry(name);
  if (entry == nullptr) return nullptr;
  if (parent != nullptr) {
    entry->parentName = parent->Name();
    entry->parent = parent;
  }
  // The entry's definition: the script class it mirrors and the class it
  // derives from, as two texts.
  DocumentTable metadata;
  SetScriptClassTexts(&metadata, scriptClass);
  entry->UpdateFromNode(metadata.ToNode());
  // A refused entry is deleted by the registry itself.
  if (!registry->AddEntry(entry)) return registry->FindByName(name);
  return entry;
}

}  // namespace

ClassEntry* EnsureScriptClassDesc(ScriptClass* scriptClass) { return EnsureDesc(scriptClass, 0); }

}  // namespace engine

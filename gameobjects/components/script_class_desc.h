#pragma once
// Script classes mirrored into the UI module's class registry: the entry of
// a script class there, made (with its ancestors) when missing.
namespace engine {

class ClassEntry;
class DocumentTable;
class ScriptClass;

// The class's entry in GetUiClassDesc(): found by name or among the
// pending entries; otherwise made, with the entry of its parent class as
// its parent (made first the same way). A class without a parent gets a
// root entry. A made entry takes its definition from a table of two texts:
// the script class's name and its parent's (empty for a root). Null for a
// null class.
inline constexpr const char* ScriptClassMetadataKey = "scriptClass";
inline constexpr const char* ScriptParentMetadataKey = "scriptParent";
ClassEntry* EnsureScriptClassDesc(ScriptClass* scriptClass);
// Writes those two texts of the class into a table (a null view becomes a
// table): its name and its parent's name, empty for a root.
void SetScriptClassTexts(DocumentTable* table, ScriptClass* scriptClass);

}  // namespace engine

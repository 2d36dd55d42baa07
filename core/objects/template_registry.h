#pragma once
// The class registry through which template objects are made: it holds
// named entries, knows a type by class name and creates an instance of a
// type under an instance name from a member document. The UI runtime
// installs its registry here, so the script library reaches it without
// knowing the UI module. Script thread only.
#include <string_view>

#include "engine/script/values/script_object.h"

namespace engine {

class MemberDocument;

class TemplateClassRegistry {
 public:
  virtual ~TemplateClassRegistry() = default;
  virtual bool HasEntry(std::string_view className) const = 0;
  // Removes the entry of that name; false when there was none.
  virtual bool RemoveEntry(std::string_view className) = 0;
  // The type of a class name, null when the registry has none.
  virtual const void* FindType(std::string_view className) const = 0;
  // A new instance of `type` named `instanceName`, read from `document`;
  // its script object, or null when none could be made.
  virtual ScriptRef CreateInstance(std::string_view instanceName, const void* type,
                                   const MemberDocument& document) = 0;
};

// The installed registry (null while none is); returns the one before.
TemplateClassRegistry* SetTemplateClassRegistry(TemplateClassRegistry* registry);
TemplateClassRegistry* GetTemplateClassRegistry();

}  // namespace engine

#pragma once
// Template objects: documents kept as files in the template folder, one per
// script class. CreateTemplateObject makes sure the class is loaded, writes
// the file with default content when it is missing, loads it and asks the
// template class registry (reached through core/) for a new instance under
// a unique instance name; SaveObjectTemplate writes an object's fields into
// the template file of its class.
//
// Template names from scripts name a file in the template folder and
// nothing else: a name that is not a plain file name (empty, "." or "..",
// holding a separator or a zero byte) is refused with a script error.
#include <string_view>

#include "engine/script/values/script_object.h"
#include "engine/string.h"

namespace engine {
class MemberDocument;
class ClassDesc;
namespace platform {
class ScriptVm;
}
}  // namespace engine

namespace script {

// The fixed texts of template files.
inline constexpr std::string_view kTemplateClassSuffix = "Template";
inline constexpr std::string_view kTemplateFileSuffix = ".template";
inline constexpr const char* kTemplateInstanceFormat = "%s_%d";
inline constexpr std::string_view kTemplateNameSeparator = "::";
inline constexpr std::string_view kTemplateMarker = "Template";
inline constexpr std::string_view kTemplateSourceMember = "source";
inline constexpr std::string_view kTemplateClassMember = "class";
inline constexpr std::string_view kTemplateError = "The template object could not be created.";

// What the template functions ask of the script host; unset entries do
// nothing (nothing is loaded, messages are logged, an object's fields
// convert to an empty document, the class texts are empty).
struct TemplateHooks {
  // Loads a script class by name while the library's script-loading switch
  // is 0; a non-empty text is a message for the host.
  engine::EngineString (*loadClass)(std::string_view className) = nullptr;
  void (*report)(std::string_view message) = nullptr;
  // The object's fields as a document; false when it has none to give.
  bool (*objectToDocument)(engine::ScriptObject* object, engine::MemberDocument* out) = nullptr;
  // The class's source and data texts.
  engine::EngineString (*classSource)(engine::ScriptObject* object) = nullptr;
  engine::EngineString (*classData)(engine::ScriptObject* object) = nullptr;
};
void SetTemplateHooks(const TemplateHooks* hooks);

// folder/name.template, empty for a name that is not a plain file name.
std::string TemplateFilePath(std::string_view name);
// The template class name of a template name.
engine::EngineString TemplateClassName(std::string_view name);
// The registry of instance names in use (created once).
engine::ClassDesc* TemplateInstanceNames();

// `out` gets the new instance's script object, or null after a script
// error (a refused name, a missing type, a failed creation or an instance
// without a live script object).
void CreateTemplateObject(engine::platform::ScriptVm* vm, std::string_view name, engine::ScriptRef* out);
// False when nothing could be written (null or dead object, no file).
bool SaveObjectTemplate(engine::platform::ScriptVm* vm, engine::ScriptObject* object);

}  // namespace script

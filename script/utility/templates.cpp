/*
 * Makes script objects from template files and writes live objects back out as such files.
 * CreateTemplateObject turns a name into a path and a class name, has the class loaded if needed,
 * writes a default file when there is none, then creates an instance from the parsed document
 * under an unused name. SaveObjectTemplate goes the other way, from an object's class and members
 * to a file. Work that belongs to other modules goes through g_hooks, where any hook may be null.
 * Creation reports failure as a script error, saving as false.
 */
#include "script/utility/templates.h"

#include <climits>
#include <vector>

#include "core/objects/template_registry.h"
#include "core/reflection/class_desc.h"
#include "engine/document/member_document.h"
#include "engine/files.h"
#include "engine/hash.h"
#include "engine/log.h"
#include "engine/script/script_environment.h"
#include "platform/scriptvm/script_vm.h"
#include "script/utility/source_handlers.h"
#include "script/utility/unit_globals.h"

namespace script {

using namespace engine;

namespace {

// Template files are small documents; a larger file is not read.
constexpr int64_t kMaxTemplateFileBytes = 1 << 20;

const LogSite kRefusedNameSite(5, "script", "A template name is not a file name: {}");
const LogSite kCreateFailedSite(5, "script", "The template {} could not be made as {}");

// Held by value, and each pointer is tested before use, so the code also runs with no hooks
// installed.
TemplateHooks g_hooks;

// A null vm falls back to the global one; with neither, no error is raised.
void RaiseTemplateError(ScriptVm* vm) {
  if (vm == nullptr) vm = GetScriptVm();
  if (vm == nullptr) return;
  ScriptError error;
  ScriptVm::MakeError(&error, kTemplateError);
  vm->SetError(error);
}

void Report(std::string_view message) {
  if (g_hooks.report != nullptr) {
    g_hooks.report(message);
  } else {
    // The length is passed along because a string_view need not end in a zero byte.
    LogDirect(0, 3, "script", "CreateTemplateObject", "%.*s", static_cast<int>(message.size()), message.data());
  }
}

// The template file as a document (null when missing, too large or not a
// document).
MemberDocument LoadTemplate(const std::string& path) {
  MemberDocument document;
  const int64_t size = GetFileSize(path);
  // Checked before reading, so an oversized file is never loaded into memory. A negative size
  // means it could not be read; exactly 1048576 bytes is still accepted.
  if (size < 0 || size > kMaxTemplateFileBytes) return document;
  std::vector<uint8_t> bytes;
  if (!ReadWholeFile(path, &bytes)) return document;
  const std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  // Replaces whatever a failed parse left behind, so callers see either a whole document or a null
  // one.
  if (!MemberDocument::ParseView(text, document)) document = MemberDocument();
  return document;
}

// The first instance name of the class that is not in use.
EngineString UnusedInstanceName(const EngineString& className) {
  // Counts up from 0 on each call: with 0 and 1 taken for a class, the name built with 2 is
  // returned. Other classes have their own numbering, since the class name is part of the
  // candidate.
  ClassDesc* names = TemplateInstanceNames();
  for (int32_t count = 0; count < INT_MAX; ++count) {
    EngineString candidate = EngineString::Format(kTemplateInstanceFormat, className.CStr(), count);
    if (names->FindByName(candidate.View()) == nullptr) return candidate;
  }
  return EngineString();
}

}  // namespace

void SetTemplateHooks(const TemplateHooks* hooks) { g_hooks = hooks != nullptr ? *hooks : TemplateHooks{}; }

// An empty path means the name was refused, which callers must test before touching any file.
std::string TemplateFilePath(std::string_view name) {
  return MakeFilePath(GetTemplateFolder(), name, kTemplateFileSuffix);
}

EngineString TemplateClassName(std::string_view name) {
  EngineString out(name);
  out.Append(kTemplateClassSuffix);
  return out;
}

ClassDesc* TemplateInstanceNames() {
  // Made on the first call and never deleted, so the names in use are remembered for as long as
  // the process runs.
  static ClassDesc* const names = new ClassDesc("TemplateInstances", "templates/", true, 0);
  return names;
}

void CreateTemplateObject(ScriptVm* vm, std::string_view name, ScriptRef* out) {
  // Cleared first, so every failing return below leaves the caller with an empty reference.
  out->Reset();
  // 1.
  const std::string path = TemplateFilePath(name);
  if (path.empty()) {
    kRefusedNameSite.Log({name});
    RaiseTemplateError(vm);
    return;
  }
  const EngineString className = TemplateClassName(name);
  // 2.
  ScriptEnvironment* environment = GetScriptEnvironment();
  const bool loaded = environment != nullptr && environment->Find(NameHash(className.View())).Get() != nullptr;
  // A class the environment already has is not loaded again, and a nonzero ScriptLoadingSwitch
  // turns loading off.
  if (!loaded && ScriptLoadingSwitch == 0 && g_hooks.loadClass != nullptr) {
    const EngineString message = g_hooks.loadClass(className.View());
    // A load message is only reported; whether creation fails is decided by the type lookup and
    // the instance below.
    if (!message.View().empty()) Report(message.View());
  }
  // 3.
  if (!FileExists(path)) {
    // The default content names the class (written as a document, so any
    // name reads back).
    MemberDocument content = MemberDocument::NewObject();
    MemberDocument::SetMember(&content, kTemplateClassMember, MemberDocument::FromString(className.View()));
    EngineString text;
    MemberDocument::ToText(&content, text, MemberTextPretty, 2);
    WriteWholeFile(path, text.CStr(), text.View().size());
  }
  // 4.
  TemplateClassRegistry* registry = GetTemplateClassRegistry();
  // Has to come before FindType, so that the lookup does not return the entry left by an earlier
  // creation.
  if (registry != nullptr && registry->HasEntry(className.View())) registry->RemoveEntry(className.View());
  // 5.
  const MemberDocument document = LoadTemplate(path);
  // 6.
  const EngineString instanceName = UnusedInstanceName(className);
  // 7.
  ScriptRef instance;
  const void* type = registry != nullptr ? registry->FindType(className.View()) : nullptr;
  // The document may be null here, for a file that was too large or did not parse, and is passed
  // on as it is.
  if (type != nullptr) instance = registry->CreateInstance(instanceName.View(), type, document);
  // 8.
  if (instance.Get() == nullptr || instance.Get()->IsDestroyed()) {
    kCreateFailedSite.Log({className.View(), instanceName.View()});
    RaiseTemplateError(vm);
    return;
  }
  // Recorded only on success, so a failed creation leaves its name free for the next attempt.
  TemplateInstanceNames()->AddEntry(new ClassEntry(instanceName.View()));
  *out = std::move(instance);
}

bool SaveObjectTemplate(ScriptVm*, ScriptObject* object) {
  if (object == nullptr || object->IsDestroyed()) return false;
  const ScriptClass* scriptClass = ScriptVm::ClassOfObject(object);
  if (scriptClass == nullptr) return false;
  // 1.
  std::string className(scriptClass->Name().View());
  const size_t separator = className.rfind(kTemplateNameSeparator);
  // Keeps what follows the last separator: a name with two separators loses both leading parts.
  // Adding the separator's size skips all of it, however long it is.
  if (separator != std::string::npos) className = className.substr(separator + kTemplateNameSeparator.size());
  // 2.
  EngineString source = g_hooks.classSource != nullptr ? g_hooks.classSource(object) : EngineString();
  // A class whose name lacks the marker is not yet a template class: its source then comes from
  // classData instead of classSource, and the marker is added to the name it is saved under.
  if (className.find(kTemplateMarker) == std::string::npos) {
    source = g_hooks.classData != nullptr ? g_hooks.classData(object) : EngineString();
    className += kTemplateMarker;
  }
  // 3.
  MemberDocument document = MemberDocument::NewObject();
  if (g_hooks.objectToDocument != nullptr && !g_hooks.objectToDocument(object, &document)) {
    // A failed conversion may have filled in part of the members, so the file then gets only the
    // source and class set below.
    document = MemberDocument::NewObject();
  }
  MemberDocument::SetMember(&document, kTemplateSourceMember, MemberDocument::FromString(source.View()));
  MemberDocument::SetMember(&document, kTemplateClassMember, MemberDocument::FromString(className));
  // 4.
  const std::string path = MakeFilePath(GetTemplateFolder(), className, kTemplateFileSuffix);
  // A class name that cannot be a file name ends here, before anything is written.
  if (path.empty()) return false;
  EngineString text;
  MemberDocument::ToText(&document, text, MemberTextPretty, 2);
  return WriteWholeFile(path, text.CStr(), text.View().size());
}

}  // namespace script

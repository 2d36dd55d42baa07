/*
 * Turns messages from the outside asset service into changes in the running game: rules are handed
 * to a sink, changed files reload a class or recompile a script, and settings documents and texts
 * are written into the scene's records. The changed-file and script handlers first test switches
 * of AssetSyncState, then act through g_hooks, the copy made by SetAssetSyncHooks, so the hooks
 * have to be set before changed files have an effect. Script texts and replaced sources without a
 * hook go to CompileInScriptVm instead. Bad input is logged or skipped, and only
 * RunAssetScriptText reports a failure through its return value.
 */
#include "render/scene/asset_sync.h"

#include <cctype>

#include "core/reflection/class_desc.h"
#include "core/scene/scene.h"
#include "engine/document/tagged_binary.h"
#include "engine/files.h"
#include "engine/hash.h"
#include "engine/script/script_environment.h"
#include "engine/log.h"
#include "engine/stream.h"
#include "platform/scriptvm/script_vm.h"

namespace engine {

namespace {

constinit LogSite kNotArray(5, "assets", "asset rules are not a list");
constinit LogSite kUnknownKind(5, "assets", "asset rule {} has an unknown kind {}");
constinit LogSite kRefused(5, "assets", "asset message {} ignored in this state");
constinit LogSite kUnknownClass(5, "assets", "no script class named {} to reload");
constinit LogSite kUnreadable(5, "assets", "changed file {} is no readable document");
constinit LogSite kScriptFailed(5, "assets", "script text {} failed");
constinit LogSite kBadDocument(5, "assets", "settings document {} is not valid: {}");
constinit LogSite kModuleEmpty(6, "assets", "module file {} compiled to no module of class {}");

// Starts with every entry null. In that state OnAssetFileChanged does nothing for any file, while
// script texts still run through CompileInScriptVm.
AssetSyncHooks g_hooks;

// Accepts one string or an array, so a rule may write a single path without brackets. Elements
// that are not strings are dropped, so positions in the result need not match those in the array;
// null or another type gives an empty list.
std::vector<std::string> TextsOf(const MemberDocument* value) {
  std::vector<std::string> out;
  if (value == nullptr) return out;
  if (MemberDocument::GetType(value) == MemberType::String) {
    out.emplace_back(MemberDocument::GetStringView(value));
    return out;
  }
  if (MemberDocument::GetType(value) != MemberType::Array) return out;
  for (size_t i = 0; i < MemberDocument::GetSize(value); ++i) {
    const MemberDocument* element = MemberDocument::GetElement(value, i);
    if (MemberDocument::GetType(element) == MemberType::String) out.emplace_back(MemberDocument::GetStringView(element));
  }
  return out;
}

// The type test comes before TextsOf and is stricter than it: ["*.png"] gives one pattern, while
// the bare string "*.png" gives none.
std::vector<AssetPattern> PatternsOf(const MemberDocument* value) {
  std::vector<AssetPattern> out;
  if (value == nullptr || MemberDocument::GetType(value) != MemberType::Array) return out;
  for (const std::string& text : TextsOf(value)) out.push_back({text, {}, {}});
  return out;
}

// The result is a view into `path` and lives no longer than it. A dot inside a folder name does
// not count: in "a.b/file" the dot at 1 lies before the slash at 3, so the extension is empty,
// while "maps/door.module" gives "module".
std::string_view ExtensionOf(std::string_view path) {
  const size_t dot = path.rfind('.');
  const size_t slash = path.find_last_of("/\\");
  if (dot == std::string_view::npos || (slash != std::string_view::npos && dot < slash)) return {};
  return path.substr(dot + 1);
}

bool ReadAssetDocument(std::string_view path, MemberDocument* out) {
  std::vector<uint8_t> bytes;
  // The limit is tested once the whole file is in memory; exactly 16777216 bytes still pass.
  if (!ReadWholeFile(path, &bytes) || bytes.size() > kMaxAssetDocumentBytes) return false;
  return MemberDocument::ParseView(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()), *out);
}

// Strips the folders and the last extension only: "a/b.c.module" gives "b.c". The result is a view
// into `path`.
std::string_view FileNameOf(std::string_view path) {
  const size_t slash = path.find_last_of("/\\");
  std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  const size_t dot = name.rfind('.');
  return dot == std::string_view::npos ? name : name.substr(0, dot);
}

// With duplicate names the first record in list order wins. The pointer refers into the world's
// own list, so it is for immediate use.
SpawnRecord* FindObject(Scene* world, std::string_view name) {
  for (SpawnRecord& object : world->spawnRecords)
    if (object.name.View() == name) return &object;
  return nullptr;
}

bool ReadText(std::string_view path, std::string* out) {
  std::vector<uint8_t> bytes;
  if (!ReadWholeFile(path, &bytes) || bytes.size() > kMaxAssetDocumentBytes) return false;
  out->assign(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  return true;
}

// Without a hook of its own, a text runs as a Lua chunk of the process-wide
// script VM (the VM logs a failure with its line): 1 when it ran, 0 when it
// failed, -1 when there is no VM to run it.
int32_t CompileInScriptVm(std::string_view name, std::string_view text) {
  ScriptVm* vm = GetScriptVm();
  if (vm == nullptr) return -1;
  // Clears what an earlier chunk left behind, since the error code is part of the verdict below
  // and an old error would make a good chunk count as failed.
  vm->ClearError();
  return vm->CompileSource(name, text.data(), text.size()) && vm->GetError().code == 0 ? 1 : 0;
}

// The program's hooks.
bool ProgramCompileFile(std::string_view path) {
  std::string text;
  // The three results of CompileInScriptVm shrink to two here: a failed chunk, a missing VM and an
  // unreadable file all give false.
  return ReadText(path, &text) && CompileInScriptVm(path, text) == 1;
}

bool ProgramReloadByName(std::string_view extension, std::string_view, bool* known) {
  *known = extension == kScriptModuleExtension || FindClassDesc(extension) != nullptr;
  // The refusal is deliberate for every extension; `known` alone tells the caller whether to go on
  // with a document or a compile, or to drop the file.
  return false;
}

bool ProgramBoundToScripts(std::string_view extension) { return extension == kScriptModuleExtension; }

bool ProgramReloadFromDocument(std::string_view extension, std::string_view name, const MemberDocument& document) {
  ClassDesc* descriptor = FindClassDesc(extension);
  return descriptor != nullptr && descriptor->ReloadEntry(name, &document);
}

// runText, replaceSource and readDocument stay null, which selects the built-in paths: the script
// VM for texts and ReadAssetDocument for files.
const AssetSyncHooks kProgramHooks = [] {
  AssetSyncHooks hooks;
  hooks.compileFile = &ProgramCompileFile;
  hooks.reloadByName = &ProgramReloadByName;
  hooks.boundToScripts = &ProgramBoundToScripts;
  hooks.reloadFromDocument = &ProgramReloadFromDocument;
  return hooks;
}();

}  // namespace

// The hooks are copied, so the caller's struct may go away afterwards. Null puts back the empty
// set.
void SetAssetSyncHooks(const AssetSyncHooks* hooks) { g_hooks = hooks != nullptr ? *hooks : AssetSyncHooks{}; }

const AssetSyncHooks& ProgramAssetSyncHooks() { return kProgramHooks; }

std::string ModuleClassNameOf(std::string_view path) {
  std::string text;
  if (ReadText(path, &text)) {
    constexpr std::string_view kKeyword = "class ";
    // Only the first match is tried. For "class  Door : Base" the extra blank is skipped and the
    // name ends at the next blank, giving "Door"; for "class {" no name characters follow, so the
    // file name is used.
    const size_t at = text.find(kKeyword);
    if (at != std::string::npos) {
      size_t begin = at + kKeyword.size();
      while (begin < text.size() && (text[begin] == ' ' || text[begin] == '\t')) ++begin;
      size_t end = begin;
      while (end < text.size() && (std::isalnum(static_cast<unsigned char>(text[end])) != 0 || text[end] == '_')) ++end;
      if (end > begin) return text.substr(begin, end - begin);
    }
  }
  return std::string(FileNameOf(path));
}

int32_t ApplyAssetSyncRules(AssetRuleSink* sink, const MemberDocument& rules) {
  if (MemberDocument::GetType(&rules) != MemberType::Array) {
    kNotArray.Log();
    return 0;
  }
  int32_t count = 0;
  for (size_t i = 0; i < MemberDocument::GetSize(&rules); ++i) {
    const MemberDocument* rule = MemberDocument::GetElement(&rules, i);
    // Counted before the kind is checked, so the result includes rules that are then skipped, and
    // those read with a null sink.
    ++count;
    const std::string_view name = MemberDocument::GetStringView(MemberDocument::GetMember(rule, kRuleNameMember));
    const std::string_view kindText = MemberDocument::GetStringView(MemberDocument::GetMember(rule, kRuleKindMember));
    int32_t kind = 0;
    // A kind is the index of its text plus one, which keeps 0 free for unknown: "scripts" sits at
    // index 1 and becomes kind 2.
    for (int32_t k = 0; k < 3; ++k)
      if (kindText == kRuleKindTexts[k]) kind = k + 1;
    if (kind == 0) {
      kUnknownKind.Log({name, kindText});
      continue;
    }
    std::vector<AssetPattern> first = PatternsOf(MemberDocument::GetMember(rule, kRuleFirstPatternsMember));
    const std::vector<AssetPattern> second = PatternsOf(MemberDocument::GetMember(rule, kRuleSecondPatternsMember));
    // Extra patterns join the first list through the sink, which decides how an entry is formed,
    // so this has to come before the registrations that pass the list on.
    for (const std::string& extra : TextsOf(MemberDocument::GetMember(rule, kRuleExtraPatternsMember)))
      if (sink != nullptr) sink->AddPattern(&first, extra);
    // A rule without paths is counted but registers nothing.
    for (const std::string& path : TextsOf(MemberDocument::GetMember(rule, kRulePathsMember)))
      if (sink != nullptr) sink->RegisterRule(name, path, kind, first, second);
  }
  return count;
}

// Works by elimination: refuse in host mode, compile script sources, let the class reload by name,
// then give it the document or compile the file. For "door.module" under the program's hooks,
// reloadByName refuses with `known` true, the class is bound to scripts, and the file is compiled.
int32_t OnAssetFileChanged(const AssetSyncState& state, std::string_view path) {
  if (state.hostMode) {
    kRefused.Log({path});
    return 0;
  }
  const std::string_view extension = ExtensionOf(path);
  if (extension == kScriptSourceExtension) {
    // In script reload mode a changed source file is ignored, and otherwise the compile result is
    // not looked at here.
    if (!state.scriptReloadMode && g_hooks.compileFile != nullptr) g_hooks.compileFile(path);
    return 0;
  }
  bool known = false;
  // A module file's class goes by the name the file declares.
  const bool moduleFile = extension == kScriptModuleExtension;
  const std::string className = moduleFile ? ModuleClassNameOf(path) : std::string(FileNameOf(path));
  // A view into className, which therefore has to stay alive until the end of the function.
  const std::string_view name = className;
  // Ends here in three cases: no hook, a successful reload, or an extension no class answers to.
  // Only a known class that refused goes further.
  if (g_hooks.reloadByName == nullptr || g_hooks.reloadByName(extension, name, &known) || !known) return 0;
  // The class refused to reload by name. One that scripts know nothing of
  // takes the file's document instead.
  if (g_hooks.boundToScripts != nullptr && !g_hooks.boundToScripts(extension)) {
    MemberDocument document;
    const bool read = g_hooks.readDocument != nullptr ? g_hooks.readDocument(path, &document)
                                                      : ReadAssetDocument(path, &document);
    if (!read) {
      kUnreadable.Log({path});
    } else if (g_hooks.reloadFromDocument != nullptr) {
      g_hooks.reloadFromDocument(extension, name, document);
    }
    return 0;
  }
  if (state.scriptReloadMode) {
    // Scripts reload with their module; a name the environment has no class
    // handler for is reported.
    ScriptEnvironment* environment = GetScriptEnvironment();
    // A missing environment is treated like one without a handler for the name.
    if (environment == nullptr || environment->HandlerCount(NameHash(name)) == 0) kUnknownClass.Log({name});
  } else if (g_hooks.compileFile != nullptr && !g_hooks.compileFile(path) && moduleFile) {
    // Reached after the compile has been tried, because the call stands before the moduleFile test
    // in the condition. Swapping the two would stop files of other extensions from being compiled
    // at all.
    kModuleEmpty.Log({FileNameOf(path), name});
  }
  return 0;
}

int32_t RunAssetScriptText(const AssetSyncState& state, std::string_view name, std::string_view text) {
  // A text arriving outside host mode is one the state forbids: told, not run.
  if (!state.hostMode) {
    kRefused.Log({name});
    return 0;
  }
  const int32_t ran = g_hooks.runText != nullptr ? (g_hooks.runText(text) ? 1 : 0) : CompileInScriptVm(name, text);
  // Lets both 1 and -1 through: having no VM to run the text is not a failure, so only 0 reaches
  // the fatal report.
  if (ran != 0) return 0;
  kScriptFailed.Log({name});
  LogFatal("Script host", "A script text from the asset service failed.");
  return 1;
}

int32_t ReplaceAssetScriptSource(const AssetSyncState& state, std::string_view path, std::string_view source) {
  if (state.scriptReloadMode) return 0;
  // The new source runs under the file's path, so that what it defines
  // replaces what the old one did and its errors name the file.
  if (g_hooks.replaceSource != nullptr) {
    // The hook is given the bare module name, the VM the full path. Neither outcome changes the
    // return value.
    g_hooks.replaceSource(FileNameOf(path), source);
  } else {
    CompileInScriptVm(path, source);
  }
  return 0;
}

int32_t ApplySettingsDocument(const AssetSyncState& state, Scene* world, std::string_view name,
                              std::string_view bytes) {
  // Both guards must be set to refuse; one alone lets the document through.
  if (state.guardA && state.guardB) {
    kRefused.Log({name});
    return 0;
  }
  MemberDocument document;
  EngineString error;
  if (!MemberDocument::ParseText(document, bytes, error)) {
    kBadDocument.Log({name, error.View()});
    return 0;
  }
  // A well-formed document that is not an object, or a missing world, is dropped without a record.
  if (MemberDocument::GetType(&document) != MemberType::Object || world == nullptr) return 0;
  for (size_t i = 0; i < MemberDocument::GetSize(&document); ++i) {
    SpawnRecord* object = FindObject(world, MemberDocument::GetMemberName(&document, i));
    // The record's fields are replaced as a whole, not merged, so fields absent from the document
    // are gone afterwards. Names matching no record are skipped.
    if (object != nullptr) object->fields = *MemberDocument::GetMemberValue(&document, i);
  }
  return 0;
}

// The stream holds the shared text, then one text per spawn record, then one per descriptor. The
// texts carry no names, so position is all that ties them to objects: two records and one
// descriptor need four strings.
int32_t ApplyObjectTexts(const AssetSyncState& state, Scene* world, std::string_view name, const void* bytes,
                         size_t size) {
  if (state.guardA && state.guardB) {
    kRefused.Log({name});
    return 0;
  }
  if (world == nullptr) return 0;
  MemoryStream stream(bytes, size);
  TaggedBinaryReader reader(stream);
  EngineString shared;
  if (!reader.ReadString(&shared)) return 0;
  // A stream that ends early leaves the remaining objects as they are.
  auto store = [&](MemberDocument* settings) {
    EngineString own;
    // Read before either member is set, so an object whose own text is missing does not receive
    // the shared text alone.
    if (!reader.ReadString(&own)) return false;
    MemberDocument::SetMember(settings, kObjectTextSharedKey, MemberDocument::FromString(shared.View()));
    MemberDocument::SetMember(settings, kObjectTextOwnKey, MemberDocument::FromString(own.View()));
    return true;
  };
  // Records come before descriptors; another order would hand texts to the wrong objects.
  for (SpawnRecord& object : world->spawnRecords)
    if (!store(&object.fields)) return 0;
  for (SceneDescriptorEntry& entry : world->descriptors)
    if (!store(&entry.document)) return 0;
  return 0;
}

}  // namespace engine

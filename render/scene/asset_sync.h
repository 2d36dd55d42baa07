#pragma once
// The running game's link to the outside asset service: the folder rules
// the service is told to watch, and what the module does with the service's
// messages (a changed file, a script text to run, a script source to
// replace, a settings document for the world's named objects, texts for
// their settings). Documents from the service go through the strict parser;
// stream reads stop at the stream's end. Nothing here opens a socket: the
// service delivers on the main thread.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "engine/document/member_document.h"
#include "engine/string.h"

namespace engine {

class Scene;

// The member names of a rule and the three kind texts (kinds 1 to 3).
inline constexpr std::string_view kRuleNameMember = "name";
inline constexpr std::string_view kRulePathsMember = "paths";
inline constexpr std::string_view kRuleFirstPatternsMember = "include";
inline constexpr std::string_view kRuleSecondPatternsMember = "exclude";
inline constexpr std::string_view kRuleExtraPatternsMember = "patterns";
inline constexpr std::string_view kRuleKindMember = "kind";
inline constexpr std::string_view kRuleKindTexts[3] = {"assets", "scripts", "settings"};
// The extension of script sources, the extension of script module files
// (a class of its own, found by the class name the file declares), and the
// settings keys object texts go to.
inline constexpr std::string_view kScriptSourceExtension = "script";
inline constexpr std::string_view kScriptModuleExtension = "module";
inline constexpr std::string_view kObjectTextSharedKey = "syncText";
inline constexpr std::string_view kObjectTextOwnKey = "syncObjectText";

// A pattern entry: the pattern and two empty texts.
struct AssetPattern {
  std::string pattern, second, third;
};

// What the asset service is asked to do.
class AssetRuleSink {
 public:
  virtual ~AssetRuleSink() = default;
  virtual void RegisterRule(std::string_view rule, std::string_view path, int32_t kind,
                            const std::vector<AssetPattern>& first, const std::vector<AssetPattern>& second) = 0;
  virtual void AddPattern(std::vector<AssetPattern>* list, std::string_view pattern) = 0;
};

// Registers every rule of the array (one registration per path); returns
// how many rules were read. A rules document that is no array registers
// nothing; a rule of an unknown kind is skipped with a level-5 record.
int32_t ApplyAssetSyncRules(AssetRuleSink* sink, const MemberDocument& rules);

// What the handlers reach of the script host and the class list (null
// entries: nothing of that kind happens).
struct AssetSyncHooks {
  // Compiles a file or text; true when a module resulted (and was installed).
  // Without runText and replaceSource, texts and replaced sources run as
  // Lua chunks of the process-wide script VM (none: nothing runs).
  bool (*compileFile)(std::string_view path) = nullptr;
  bool (*runText)(std::string_view text) = nullptr;
  bool (*replaceSource)(std::string_view module, std::string_view source) = nullptr;
  // The asset class of an extension reloads by name; false when it refuses
  // or there is no such class (then `known` is false).
  bool (*reloadByName)(std::string_view extension, std::string_view name, bool* known) = nullptr;
  // Whether the asset class of an extension is bound to scripts (null: every
  // class is). A class that is not takes a refused file as a document.
  bool (*boundToScripts)(std::string_view extension) = nullptr;
  bool (*reloadFromDocument)(std::string_view extension, std::string_view name, const MemberDocument& document) =
      nullptr;
  // Reads the changed file as a document (null: the file is read and parsed
  // here, at most kMaxAssetDocumentBytes).
  bool (*readDocument)(std::string_view path, MemberDocument* out) = nullptr;
};
inline constexpr size_t kMaxAssetDocumentBytes = 16u << 20;
void SetAssetSyncHooks(const AssetSyncHooks* hooks);
// The hooks the program runs with: a changed script file or module file
// is compiled in the process-wide script VM (read at most
// kMaxAssetDocumentBytes); an asset class is the class descriptor of the
// global class list named by the file's extension. Such a class keeps the
// documents it read cached by name, so it never reloads by name (that
// would read the old file back); it is not bound to scripts and takes the
// changed file's document for its entry of that name instead. The module
// extension is the one class bound to scripts.
const AssetSyncHooks& ProgramAssetSyncHooks();
// The class name a module file declares: the name after the first
// "class " of its text (letters, digits, '_'); the file's own name when it
// declares none or cannot be read.
std::string ModuleClassNameOf(std::string_view path);

// The switches of the host link.
struct AssetSyncState {
  bool hostMode = false;
  bool scriptReloadMode = false;
  bool guardA = false;
  bool guardB = false;
};

// 0 (the file is handled or ignored).
int32_t OnAssetFileChanged(const AssetSyncState& state, std::string_view path);
// 1 when the text failed to run (reported as fatal), else 0.
int32_t RunAssetScriptText(const AssetSyncState& state, std::string_view name, std::string_view text);
int32_t ReplaceAssetScriptSource(const AssetSyncState& state, std::string_view path, std::string_view source);
// The world's named objects are the scene's object records (a world
// file's objects and those spawned by name), their settings table the
// record's field values; its second object list is the scene's type
// entries, whose settings table is the entry's document.
int32_t ApplySettingsDocument(const AssetSyncState& state, Scene* world, std::string_view name,
                              std::string_view bytes);
int32_t ApplyObjectTexts(const AssetSyncState& state, Scene* world, std::string_view name, const void* bytes,
                         size_t size);

}  // namespace engine

/*
 * Keeps settings in two forms, a member document addressed by dotted names and a table of typed
 * variables, and runs a small command language over them. Execute cuts a text into commands and
 * ExecuteOne checks, parses and stores one of them, while the Write functions put a value into the
 * document directly. Both paths end in NotifySettingChanged, which refreshes variables from the
 * document and then calls listeners after its own lock scope has closed. One lock per registry
 * covers document, table and listeners; the list of written names has its own. A thread-local
 * source record, set while a settings file runs, lets refusals name file and line.
 */
#include "core/globals/command_registry.h"

#include <algorithm>
#include <new>
#include <string>
#include <utility>
#include <vector>

#include "core/globals/config_variable.h"
#include "engine/atomics.h"
#include "engine/document/data_file.h"
#include "engine/log.h"
#include "engine/user_documents.h"
#include "engine/memory.h"
#include "engine/sync.h"

namespace engine {

namespace {

// Every log site of the settings object; constant-initialised, so they are
// usable from the initialisers of other globals.
constinit LogSite g_settingNotFound(5, "settings", SettingNotFoundMessage);
constinit LogSite g_settingWrongType(5, "settings", SettingWrongTypeMessage);
constinit LogSite g_settingNotArray(5, "settings", SettingNotArrayMessage);
constinit LogSite g_settingBadElement(5, "settings", SettingBadElementMessage);
constinit LogSite g_registryFull(4, "settings", RegistryFullMessage);
constinit LogSite g_commandUnknown(5, "command", CommandUnknownSettingMessage);
constinit LogSite g_commandUnknownHint(5, "command", CommandUnknownSettingHintMessage);
constinit LogSite g_commandMalformed(5, "command", CommandMalformedMessage);
constinit LogSite g_commandBadValue(5, "command", CommandBadValueMessage);
constinit LogSite g_settingValue(4, "command", SettingValueMessage);
constinit LogSite g_commandAt(5, "command", "{}:{}: {}");
constinit LogSite g_commandsNotListed(5, "command", CommandsNotListedMessage);
constinit LogSite g_namedCommandsMissing(4, "command", NamedCommandsMissingMessage);

// The file whose commands Execute runs, while ExecuteSettingsFile runs it:
// refusals name the file and line, and only the first few are listed.
struct CommandSource {
  // Borrowed from the caller's path, so it is valid only while ExecuteSettingsFile runs.
  std::string_view file;
  int32_t line = 1;
  int32_t applied = 0;
  int32_t refused = 0;
};
// Null unless this thread is inside ExecuteSettingsFile. Being per thread, it keeps commands run
// at the same time on another thread out of this file's counts.
thread_local CommandSource* t_source = nullptr;

// Puts the arguments in place of successive "{}" pairs. Inserted text is not scanned again, so
// braces inside an argument stay as they are, and pairs left over when the arguments run out are
// copied unchanged.
std::string FillMessage(std::string_view message, std::initializer_list<std::string_view> arguments) {
  std::string out;
  auto next = arguments.begin();
  for (size_t i = 0; i < message.size(); ++i) {
    if (message[i] == '{' && i + 1 < message.size() && message[i + 1] == '}' && next != arguments.end()) {
      out.append(next->data(), next->size());
      ++next;
      ++i;
    } else {
      out += message[i];
    }
  }
  return out;
}

// Logs a refused command: the texts it shows come from outside (a file, a
// command line), so they are escaped and cut first.
void Refuse(const LogSite& site, const char* message, std::string_view first, std::string_view second = {},
            bool two = false, size_t secondBytes = 80) {
  const std::string a = EscapedExcerpt(first);
  const std::string b = EscapedExcerpt(second, secondBytes);
  CommandSource* source = t_source;
  if (source == nullptr) {
    if (two) {
      site.Log({a, b});
    } else {
      site.Log({a});
    }
    return;
  }
  // The count goes up before the test, so with a limit of 30 the 30th refusal is still logged and
  // the 31st is only counted.
  if (++source->refused > MaxListedSettingErrors) return;
  const std::string line = std::to_string(source->line);
  // The message is filled here first because it becomes the third argument of the "{}:{}: {}"
  // site. Without a source, the message's own site does the filling.
  g_commandAt.Log({source->file, line, two ? FillMessage(message, {a, b}) : FillMessage(message, {a})});
}

// Edits (insert, delete, replace) from one text to the other, letters
// compared without case; stops counting past `bound`.
size_t EditDistance(std::string_view a, std::string_view b, size_t bound) {
  // Folds ASCII letters only, independent of the locale; other bytes must match exactly.
  const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
  // One row of the edit table is enough: row[j] is the distance between the part of `a` read so
  // far and the first j characters of `b`. The starting row is the cost of inserting j characters
  // into an empty text.
  std::vector<size_t> row(b.size() + 1);
  for (size_t j = 0; j <= b.size(); ++j) row[j] = j;
  for (size_t i = 1; i <= a.size(); ++i) {
    // Holds the previous row's value at j - 1, which the loop overwrites in `row` before the next
    // column needs it.
    size_t diagonal = row[0];
    row[0] = i;
    size_t best = row[0];
    for (size_t j = 1; j <= b.size(); ++j) {
      const size_t above = row[j];
      row[j] = std::min({above + 1, row[j - 1] + 1, diagonal + (lower(a[i - 1]) == lower(b[j - 1]) ? 0 : 1)});
      diagonal = above;
      best = std::min(best, row[j]);
    }
    // The smallest value of a row never drops in later rows, so once it passes `bound` the final
    // distance must too. For "vsinc" and "vsync" the result is 1; a result above `bound` means
    // only "too far".
    if (best > bound) return bound + 1;
  }
  return row[b.size()];
}

// "render.shadows.size" gives "size"; a name without a dot is its own last segment.
std::string_view LastSegment(std::string_view name) {
  const size_t dot = name.rfind('.');
  return dot == std::string_view::npos ? name : name.substr(dot + 1);
}

// The known names a person most likely meant by `name`, nearest first: one
// that differs by case or ends in the same last part (the prefix left out
// or wrong) before those a few typing slips away.
std::string NearestNames(const ConfigVariable* const* variables, int32_t count, std::string_view name) {
  // The caller holds the registry's lock, since this walks the variable table. The result is a
  // string of its own, so it can be used after the names it quotes have been left.
  constexpr size_t kMaxShown = 3;
  constexpr size_t kLongestCompared = 128;
  // Comparison cost grows with the product of both lengths, for every variable; the cap keeps a
  // huge mistyped word from becoming expensive.
  if (name.empty() || name.size() > kLongestCompared) return {};
  // Longer names may differ more: up to 11 characters allow 2 edits, 20 characters allow 5.
  const size_t slips = std::max<size_t>(2, name.size() / 4);
  std::vector<std::pair<size_t, std::string_view>> near;
  for (int32_t i = 0; i < count; ++i) {
    const std::string_view known = variables[i]->Name().View();
    size_t score = EditDistance(name, known, slips);
    // Score 0 puts a name with the same last segment ahead of near spellings, however different
    // its prefix is: "size" finds "render.shadows.size".
    if (EqualsIgnoreCase(LastSegment(known), LastSegment(name))) score = 0;
    if (score <= slips) near.emplace_back(score, known);
  }
  // Pairs sort by score and then by name, so equal scores come out in a fixed order that does not
  // depend on registration.
  std::sort(near.begin(), near.end());
  std::string text;
  const size_t shown = std::min(near.size(), kMaxShown);
  for (size_t i = 0; i < shown; ++i) {
    // The last of several names is joined with " or ", those before it with commas: 'a', 'b' or
    // 'c'.
    if (i > 0) text += i + 1 == shown ? " or " : ", ";
    text += '\'';
    text.append(near[i].second.data(), near[i].second.size());
    text += '\'';
  }
  return text;
}

// The registry: one global pointer, created once.
CommandRegistry* g_commandRegistry = nullptr;
int32_t g_commandRegistryOnce = OnceNotStarted;

// The result can still be null, when the process's registry could not be allocated, so callers
// here test it again.
CommandRegistry* Resolve(CommandRegistry* registry) { return registry ? registry : GetSettings(); }

// '\r' counts as space, which matters for files with CRLF line ends: Execute cuts at '\n' only and
// Trim then drops the '\r' left on the command.
bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v'; }

std::string_view Trim(std::string_view text) {
  while (!text.empty() && IsSpace(text.front())) text.remove_prefix(1);
  while (!text.empty() && IsSpace(text.back())) text.remove_suffix(1);
  return text;
}

// Takes the first word off `rest` (which is trimmed) and trims what is left.
std::string_view TakeWord(std::string_view& rest) {
  // From "set a.b 1 2" this returns "set" and leaves "a.b 1 2". An empty `rest` gives an empty
  // word. Both results are views into the same text, so nothing is copied.
  size_t end = 0;
  while (end < rest.size() && !IsSpace(rest[end])) ++end;
  std::string_view word = rest.substr(0, end);
  rest = Trim(rest.substr(end));
  return word;
}

// Dot-separated segments of letters, digits, '_' and '-'.
bool IsSettingName(std::string_view name) {
  if (name.empty()) return false;
  // Starting as true makes a leading dot fail like a doubled one: ".a" and "a..b" are refused at a
  // dot, "a." by the final return.
  bool segmentEmpty = true;
  for (char c : name) {
    if (c == '.') {
      if (segmentEmpty) return false;
      segmentEmpty = true;
      continue;
    }
    const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
                    c == '-';
    if (!ok) return false;
    segmentEmpty = false;
  }
  return !segmentEmpty;
}

// The text is made from the value the variable holds, not from what was typed, so an echo shows
// what the assignment really left. ExecuteOne calls this under the registry's lock.
EngineString ValueText(const ConfigVariable& variable) {
  MemberDocument value = variable.ToValue();
  EngineString text;
  MemberDocument::ToText(&value, text, MemberTextCompact, 0);
  return text;
}

}  // namespace

// ---------------------------------------------------------------------------
// WrittenSettingList
// ---------------------------------------------------------------------------

struct WrittenSettingList::Impl {
  // Mutable so that the const queries can lock it too.
  mutable Mutex lock;
  std::vector<EngineString> texts;
};

WrittenSettingList::WrittenSettingList() : impl_(new Impl) {}
WrittenSettingList::~WrittenSettingList() { delete impl_; }

void WrittenSettingList::Add(std::string_view text) {
  if (text.empty()) return;
  // Search and insertion share one lock scope; otherwise two threads could both miss the same text
  // and add it twice.
  MutexLock lock(impl_->lock);
  for (const EngineString& held : impl_->texts) {
    if (held.View() == text) return;
  }
  impl_->texts.emplace_back(text);
}

bool WrittenSettingList::Contains(std::string_view text) const {
  MutexLock lock(impl_->lock);
  for (const EngineString& held : impl_->texts) {
    if (held.View() == text) return true;
  }
  return false;
}

int32_t WrittenSettingList::Count() const {
  MutexLock lock(impl_->lock);
  return static_cast<int32_t>(impl_->texts.size());
}

// Returns a copy, so the result stays usable after another thread adds to or clears the list. A
// negative index also gives an empty text.
EngineString WrittenSettingList::At(int32_t index) const {
  MutexLock lock(impl_->lock);
  if (index < 0 || static_cast<size_t>(index) >= impl_->texts.size()) return EngineString();
  return impl_->texts[static_cast<size_t>(index)];
}

void WrittenSettingList::Clear() {
  MutexLock lock(impl_->lock);
  impl_->texts.clear();
}

// ---------------------------------------------------------------------------
// CommandRegistry
// ---------------------------------------------------------------------------

struct CommandRegistry::State {
  Mutex lock;
  // Starts as an object, not null, so that a member can be set at the root from the beginning.
  MemberDocument document = MemberDocument::NewObject();
  WrittenSettingList written;
  struct Listener {
    int32_t key;
    EngineString name;
    SettingListener callable;
  };
  std::vector<Listener> listeners;
  // Only counts up, so the key of a removed listener is not handed to a later one.
  int32_t nextListenerKey = 1;
};

CommandRegistry::CommandRegistry() : state_(new State) {
  for (ConfigVariable*& entry : variables_) entry = nullptr;
}

// The table holds plain pointers that the registry does not own; variables are not deleted here.
CommandRegistry::~CommandRegistry() { delete state_; }

bool CommandRegistry::AddVariable(ConfigVariable* variable) {
  if (!variable) return false;
  MutexLock lock(state_->lock);
  // Valid slots are 0 to 1023. Duplicates are not looked for: two variables may share a name, and
  // FindVariable then gives the one registered first.
  if (variableCount_ >= MaxVariables) {
    // Only the name is read: the variable's own class is not built yet.
    g_registryFull.Log({variable->Name().View()});
    return false;
  }
  variables_[variableCount_] = variable;
  ++variableCount_;
  return true;
}

void CommandRegistry::RemoveVariable(ConfigVariable* variable) {
  MutexLock lock(state_->lock);
  for (int32_t i = 0; i < variableCount_; ++i) {
    if (variables_[i] != variable) continue;
    // Closes the gap by moving later entries down one place: A, B, C without A becomes B, C, null.
    // Keeping the order keeps FindVariable's choice among equal names stable. A pointer that is
    // not in the table changes nothing.
    for (int32_t j = i + 1; j < variableCount_; ++j) variables_[j - 1] = variables_[j];
    --variableCount_;
    variables_[variableCount_] = nullptr;
    return;
  }
}

ConfigVariable* CommandRegistry::FindVariable(std::string_view name) const {
  // ExecuteOne calls this with the lock already held, which works only because the lock is
  // re-entrant. Once the function returns, a caller without the lock has nothing that keeps the
  // variable registered.
  MutexLock lock(state_->lock);
  for (int32_t i = 0; i < variableCount_; ++i) {
    if (variables_[i]->Name().View() == name) return variables_[i];
  }
  return nullptr;
}

MemberDocument* CommandRegistry::Document() { return &state_->document; }
WrittenSettingList* CommandRegistry::WrittenSettings() { return &state_->written; }
// Every Lock needs one Unlock on the same thread; SettingsLock pairs them also on early returns.
void CommandRegistry::Lock() { state_->lock.Lock("CommandRegistry"); }
void CommandRegistry::Unlock() { state_->lock.Unlock(); }

// Several listeners may share a name; they are called in the order in which they were added.
int32_t CommandRegistry::AddListener(std::string_view name, SettingListener listener) {
  MutexLock lock(state_->lock);
  const int32_t key = state_->nextListenerKey++;
  state_->listeners.push_back(State::Listener{key, EngineString(name), std::move(listener)});
  return key;
}

bool CommandRegistry::RemoveListener(int32_t key) {
  MutexLock lock(state_->lock);
  for (size_t i = 0; i < state_->listeners.size(); ++i) {
    if (state_->listeners[i].key != key) continue;
    state_->listeners.erase(state_->listeners.begin() + static_cast<std::ptrdiff_t>(i));
    return true;
  }
  return false;
}

void CommandRegistry::PostText(WrittenSettingList* list, const TextRef* text) {
  if (!list || !text) return;
  list->Add(text->View());
}

bool CommandRegistry::Execute(const TextRef* text, bool flag) {
  if (!text) return true;
  const std::string_view all = text->View();
  bool ok = true;
  size_t start = 0;
  bool inQuote = false;
  bool escaped = false;
  // Runs one step past the last character, so a final command without ';' or line break is handled
  // by the same code as the others.
  for (size_t i = 0; i <= all.size(); ++i) {
    const bool atEnd = i == all.size();
    const char c = atEnd ? '\0' : all[i];
    // Inside quotes only the closing '"' and a line break matter. The backslash state makes \"
    // part of the text, so it does not close the quote.
    if (!atEnd && inQuote && c != '\n') {
      if (escaped) {
        escaped = false;
      } else if (c == '\\') {
        escaped = true;
      } else if (c == '"') {
        inQuote = false;
      }
      continue;
    }
    if (!atEnd && c == '"') {
      inQuote = true;
      continue;
    }
    // The text a 1; b "x;y" gives two commands, since the second ';' was skipped as quoted.
    if (!atEnd && c != ';' && c != '\n') continue;
    const std::string_view command = all.substr(start, i - start);
    if (inQuote) {
      // A quoted text may not run past the end of its line.
      Refuse(g_commandMalformed, CommandMalformedMessage, Trim(command), "the quoted text is not closed", true);
      ok = false;
      inQuote = false;
      // Both flags are reset so that an unclosed quote spoils only its own line and the next one
      // is parsed from a fresh state.
      escaped = false;
    } else if (!ExecuteOne(command, flag)) {
      ok = false;
    } else if (t_source != nullptr && !Trim(command).empty()) {
      ++t_source->applied;
    }
    // Moves on only after the command has run, so a refusal names the line the command stands on.
    // Commands separated by ';' share that line.
    if (t_source != nullptr && c == '\n') ++t_source->line;
    start = i + 1;
  }
  return ok;
}

bool CommandRegistry::RunNamed(std::string_view name) {
  UserDocumentSource* source = GetUserDocumentSource();
  MemberDocument document;
  if (source != nullptr) source->Read(&document, name);
  // This one test covers a missing source, a missing document and a value of another type, because
  // `document` is not a string in any of them.
  if (MemberDocument::GetType(&document) != MemberType::String) {
    g_namedCommandsMissing.Log({EscapedExcerpt(name)});
    return false;
  }
  // This local string must outlive the Execute call, whose command and name views point into it.
  const EngineString text = MemberDocument::GetString(&document);
  return Execute(TextRef(text.View()), false);
}

bool CommandRegistry::ExecuteOne(std::string_view command, bool flag) {
  command = Trim(command);
  if (command.empty()) return true;
  std::string_view rest = command;
  std::string_view name = TakeWord(rest);
  // Only the first word is taken as the keyword, in any letter case. A setting that is itself
  // called "set" is therefore reached by "set set 1".
  if (EqualsIgnoreCase(name, "set")) {
    if (rest.empty()) {
      Refuse(g_commandMalformed, CommandMalformedMessage, command, "'set' needs a setting name and a value", true);
      return false;
    }
    name = TakeWord(rest);
    // "set a.b" is refused, although "a.b" alone is valid and shows the value: after 'set' a value
    // is expected.
    if (rest.empty()) {
      Refuse(g_commandMalformed, CommandMalformedMessage, command, "'set' needs a value after the setting name",
             true);
      return false;
    }
  }
  if (!IsSettingName(name)) {
    Refuse(g_commandMalformed, CommandMalformedMessage, command, "a command starts with a setting name", true);
    return false;
  }

  // Filled under the lock and logged after it, so the text belongs to one consistent state of the
  // variable.
  EngineString shown;
  {
    // One scope covers lookup, parsing and storing, so the variable cannot be removed from the
    // table, nor its value changed by another holder of the lock, between these steps.
    MutexLock lock(state_->lock);
    ConfigVariable* variable = FindVariable(name);
    if (!variable) {
      const std::string nearest = NearestNames(variables_, variableCount_, name);
      if (nearest.empty()) {
        Refuse(g_commandUnknown, CommandUnknownSettingMessage, name);
      } else {
        // Up to three quoted names need more room than the default 80 bytes, hence the larger cut.
        Refuse(g_commandUnknownHint, CommandUnknownSettingHintMessage, name, nearest, true, 512);
      }
      return false;
    }
    if (rest.empty()) {
      shown = ValueText(*variable);
    } else {
      MemberDocument parsed;
      // The text goes into a separate document and is checked there first, so Read and Write are
      // not reached with a refused value.
      if (!variable->ParseText(rest, parsed) || !variable->Accepts(&parsed)) {
        Refuse(g_commandBadValue, CommandBadValueMessage, rest, name, true);
        return false;
      }
      // Read puts the value into the variable and Write then carries it from there to the
      // document. In the other order the document would receive the old value.
      variable->Read(&parsed);
      variable->Write();
      if (flag) shown = ValueText(*variable);
    }
  }
  // Showing a value changes nothing, so it neither calls listeners nor records the name.
  if (rest.empty()) {
    g_settingValue.Log({name, shown.View()});
    return true;
  }
  // Stands after the lock scope because listeners may run long or take locks of their own.
  NotifySettingChanged(this, name);
  RecordWrittenSettingPath(WrittenSettings(), name);
  if (flag) g_settingValue.Log({name, shown.View()});
  return true;
}

SettingsFileResult ExecuteSettingsFile(std::string_view path, bool flag) {
  SettingsFileResult result;
  std::vector<uint8_t> bytes;
  // On failure `readable` is still false and both counts are 0; ReadDataFile has been given
  // `error` to fill.
  if (!ReadDataFile(path, &bytes, &result.error, MaxSettingsFileBytes)) return result;
  result.readable = true;
  CommandSource source;
  source.file = path;
  // Saved and put back so that a settings file run from within another, for example by a listener,
  // counts for itself and the outer one goes on with its own line and totals.
  CommandSource* outer = t_source;
  t_source = &source;
  GetSettings()->Execute(TextRef(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size())), flag);
  t_source = outer;
  result.applied = source.applied;
  result.refused = source.refused;
  // With 33 refusals, 30 were logged one by one and this line reports the other 3.
  if (source.refused > MaxListedSettingErrors) {
    g_commandsNotListed.Log({path, std::to_string(source.refused - MaxListedSettingErrors)});
  }
  return result;
}

// The resolved pointer is stored, so a null argument locks and later unlocks the process's
// registry.
SettingsLock::SettingsLock(CommandRegistry* registry) : registry_(Resolve(registry)) {
  if (registry_) registry_->Lock();
}

SettingsLock::~SettingsLock() {
  if (registry_) registry_->Unlock();
}

// ---------------------------------------------------------------------------
// Access by name
// ---------------------------------------------------------------------------

CommandRegistry* GetSettings() {
  RunOnce(&g_commandRegistryOnce, [] {
    void* block = EngineAllocSecondary(sizeof(CommandRegistry), 0, 0, 0);
    // Built in place in engine memory. If the block is null the pointer stays null, which is why
    // GetSettingsDocument and the other users check the result.
    if (block) g_commandRegistry = new (block) CommandRegistry();
  });
  return g_commandRegistry;
}

MemberDocument* GetSettingsDocument() {
  CommandRegistry* registry = GetSettings();
  return registry ? registry->Document() : nullptr;
}

bool GetSettingsValue(CommandRegistry* registry, MemberDocument& out, std::string_view name) {
  // Emptied before anything can fail, so every false return leaves `out` without an old value.
  MemberDocument::Release(out);
  registry = Resolve(registry);
  if (!registry) return false;
  // `value` points into the live document, so the lock must last until the copy below is made.
  SettingsLock lock(registry);
  const MemberDocument* value = MemberDocument::GetValueAtPath(registry->Document(), name);
  if (MemberDocument::GetType(value) == MemberType::Null) return false;
  out = *value;
  return true;
}

bool ResolveSettingsPath(MemberDocument* root, std::string_view name, MemberDocument*& parent,
                         EngineString& key) {
  return MemberDocument::ResolvePath(root, name, parent, key, true);
}

// Takes no lock itself. `parent` points into the document, so the caller should hold a
// SettingsLock from before this call until it is done with the pointer, as WriteSetting does.
bool FindSettingsParent(CommandRegistry* registry, std::string_view name, MemberDocument*& parent,
                        EngineString& key) {
  parent = nullptr;
  key.Clear();
  registry = Resolve(registry);
  if (!registry) return false;
  return MemberDocument::ResolvePath(registry->Document(), name, parent, key, false);
}

void NotifySettingChanged(CommandRegistry* registry, std::string_view name) {
  registry = Resolve(registry);
  if (!registry) return;
  // Holds copies of the callables so they can run without the lock. A listener may then write
  // settings or add and remove listeners without disturbing the walk below; one removed meanwhile
  // may still get this call.
  std::vector<SettingListener> toCall;
  {
    MutexLock lock(registry->state_->lock);
    const MemberDocument* value = MemberDocument::GetValueAtPath(registry->Document(), name);
    // With nothing stored under the name, the variables keep their values, but the listeners are
    // still told.
    if (MemberDocument::GetType(value) != MemberType::Null) {
      for (int32_t i = 0; i < registry->variableCount_; ++i) {
        ConfigVariable* variable = registry->variables_[i];
        // Does not stop at the first match, so all variables sharing the name are updated. One
        // that does not accept the value keeps its old one.
        if (variable->Name().View() == name && variable->Accepts(value)) variable->Read(value);
      }
    }
    for (const CommandRegistry::State::Listener& listener : registry->state_->listeners) {
      // Exact names only: a change of "render.shadows" does not reach a listener of
      // "render.shadows.size".
      if (listener.name.View() == name) toCall.push_back(listener.callable);
    }
  }
  for (const SettingListener& listener : toCall) listener(name);
}

void RecordWrittenSettingPath(WrittenSettingList* list, std::string_view name) {
  if (list) list->Add(name);
}

// ---------------------------------------------------------------------------
// Readers
// ---------------------------------------------------------------------------

namespace {

// `convert` gets a private copy of the value, so it runs without the registry's lock. It must
// leave the caller's output alone when it returns false.
template <class Convert>
bool ReadScalarSetting(CommandRegistry* registry, std::string_view name, Convert&& convert) {
  MemberDocument value;
  if (!GetSettingsValue(registry, value, name)) {
    g_settingNotFound.Log({name});
    return false;
  }
  if (!convert(&value)) {
    g_settingWrongType.Log({name});
    return false;
  }
  return true;
}

// `clear` empties the caller's array; `append` converts one element and
// appends it, returning false for an element of the wrong type (and on a
// failed allocation).
template <class Clear, class Append>
bool ReadListSetting(CommandRegistry* registry, std::string_view name, EngineArray& out, Clear&& clear,
                     Append&& append) {
  clear(out);
  MemberDocument value;
  if (!GetSettingsValue(registry, value, name)) {
    g_settingNotFound.Log({name});
    return false;
  }
  if (MemberDocument::GetType(&value) != MemberType::Array) {
    g_settingNotArray.Log({name});
    return false;
  }
  const size_t size = MemberDocument::GetSize(&value);
  for (size_t i = 0; i < size; ++i) {
    if (!append(out, MemberDocument::GetElement(&value, i))) {
      // Drops what was already appended, so the caller gets the whole list or none of it: a wrong
      // third element also discards the first two.
      clear(out);
      g_settingBadElement.Log({name});
      return false;
    }
  }
  return true;
}

// Resets only the count, which is enough for int, float and bool elements. Strings need
// ClearStringArray instead, since each element is an object of its own.
void ClearPlainArray(EngineArray& array) { array.count = 0; }

}  // namespace

bool ReadIntSetting(CommandRegistry* registry, std::string_view name, int32_t& out) {
  return ReadScalarSetting(registry, name,
                           [&](const MemberDocument* value) { return MemberDocument::ReadInt(value, out); });
}

bool ReadFloatSetting(CommandRegistry* registry, std::string_view name, float& out) {
  return ReadScalarSetting(registry, name,
                           [&](const MemberDocument* value) { return MemberDocument::ReadFloat(value, out); });
}

bool ReadBoolSetting(CommandRegistry* registry, std::string_view name, bool& out) {
  return ReadScalarSetting(registry, name,
                           [&](const MemberDocument* value) { return MemberDocument::ReadBool(value, out); });
}

bool ReadStringSetting(CommandRegistry* registry, std::string_view name, EngineString& out) {
  return ReadScalarSetting(registry, name, [&](const MemberDocument* value) {
    // Tested first because the string view of a non-string is simply empty; without this a number
    // would be read as an empty text.
    if (MemberDocument::GetType(value) != MemberType::String) return false;
    return out.Assign(MemberDocument::GetStringView(value));
  });
}

bool ReadTextSetting(CommandRegistry* registry, std::string_view name, EngineString& out) {
  return ReadScalarSetting(registry, name, [&](const MemberDocument* value) {
    if (MemberDocument::GetType(value) == MemberType::String) return out.Assign(MemberDocument::GetStringView(value));
    EngineString text;
    MemberDocument::ToText(value, text, MemberTextCompact, 0);
    out = text;
    return true;
  });
}

bool ReadIntListSetting(CommandRegistry* registry, std::string_view name, EngineArray& out) {
  return ReadListSetting(registry, name, out, ClearPlainArray, [](EngineArray& array, const MemberDocument* element) {
    int32_t item = 0;
    // The order matters: the array grows only after the element has been converted, so a wrong
    // element adds nothing. The element word must match the type of `item`.
    return MemberDocument::ReadInt(element, item) && array.Grow(Int32ElementWord, &item) != nullptr;
  });
}

bool ReadFloatListSetting(CommandRegistry* registry, std::string_view name, EngineArray& out) {
  return ReadListSetting(registry, name, out, ClearPlainArray, [](EngineArray& array, const MemberDocument* element) {
    float item = 0.0f;
    return MemberDocument::ReadFloat(element, item) && array.Grow(FloatElementWord, &item) != nullptr;
  });
}

bool ReadBoolListSetting(CommandRegistry* registry, std::string_view name, EngineArray& out) {
  return ReadListSetting(registry, name, out, ClearPlainArray, [](EngineArray& array, const MemberDocument* element) {
    bool item = false;
    return MemberDocument::ReadBool(element, item) && array.Grow(BoolElementWord, &item) != nullptr;
  });
}

bool ReadStringListSetting(CommandRegistry* registry, std::string_view name, EngineArray& out) {
  // Every element gives a text (an element that holds none gives an empty
  // one): a list of texts is kept whole, only a failed allocation drops it.
  return ReadListSetting(registry, name, out, ClearStringArray, [](EngineArray& array, const MemberDocument* element) {
    return AppendString(array, MemberDocument::GetStringView(element));
  });
}

// ---------------------------------------------------------------------------
// Writers
// ---------------------------------------------------------------------------

namespace {

bool WriteSetting(CommandRegistry* registry, std::string_view name, MemberDocument value, bool record) {
  registry = Resolve(registry);
  if (!registry) return false;
  bool stored = false;
  {
    SettingsLock lock(registry);
    MemberDocument* parent = nullptr;
    EngineString key;
    // For "render.shadows.size" the parent is the object "render.shadows" and the key "size".
    // Missing objects are not created, so the write is dropped when "render.shadows" does not
    // exist.
    if (FindSettingsParent(registry, name, parent, key) && parent) {
      stored = MemberDocument::SetMember(parent, key.View(), std::move(value));
    }
  }
  // Called after the SettingsLock scope has ended, so listeners do not run under the lock taken
  // here. A dropped write announces nothing.
  if (stored) NotifySettingChanged(registry, name);
  if (record) RecordWrittenSettingPath(registry->WrittenSettings(), name);
  return stored;
}

}  // namespace

bool WriteIntSetting(CommandRegistry* registry, std::string_view name, int32_t value, bool record) {
  return WriteSetting(registry, name, MemberDocument::FromInt(value), record);
}

bool WriteFloatSetting(CommandRegistry* registry, std::string_view name, float value, bool record) {
  return WriteSetting(registry, name, MemberDocument::FromNumber(SettingNumberFromFloat(value)), record);
}

bool WriteBoolSetting(CommandRegistry* registry, std::string_view name, bool value, bool record) {
  return WriteSetting(registry, name, MemberDocument::FromBool(value), record);
}

bool WriteStringSetting(CommandRegistry* registry, std::string_view name, std::string_view value,
                        bool record) {
  return WriteSetting(registry, name, MemberDocument::FromString(value), record);
}

bool WriteValueSetting(CommandRegistry* registry, std::string_view name, const MemberDocument& value, bool record) {
  // Recording is switched off for this call because WriteSetting would add the name even when
  // nothing was stored; the test below adds it only on success.
  const bool stored = WriteSetting(registry, name, value, false);
  registry = Resolve(registry);
  if (stored && record && registry) RecordWrittenSettingPath(registry->WrittenSettings(), name);
  return stored;
}

bool WriteStringListSetting(CommandRegistry* registry, std::string_view name, const EngineArray& texts, bool record) {
  MemberDocument list = MemberDocument::NewArray();
  // Builds the complete array before anything is stored, so the document receives the list in one
  // step and listeners are called once, not for each text.
  for (int32_t i = 0; i < texts.count; ++i) {
    MemberDocument::Append(&list, MemberDocument::FromString(ArrayAt<EngineString>(texts, i).View()));
  }
  return WriteValueSetting(registry, name, list, record);
}

}  // namespace engine

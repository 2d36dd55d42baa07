/*
 * Turns the registered name tables into one index that leads from scope and hash to a row, and
 * from scope and name to a hash. Rows that would make either direction ambiguous are refused with
 * a line of text, and the first row read wins. Lookups go through Current, which builds the index
 * again when the number of tables has changed. Apart from the index, the summary functions split a
 * row's description into text, arguments and result, and list what is lacking in it.
 */
#include "engine/script/script_names.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <set>
#include <unordered_map>

#include "engine/hash.h"
#include "engine/log.h"

namespace engine {

namespace {
// Built during static initialisation, read after it: a function-local
// vector avoids depending on the order in which objects initialise.
std::vector<const ScriptNameTable*>& Tables() {
  static std::vector<const ScriptNameTable*> tables;
  return tables;
}

// Class names share the global scope with the global functions: both are
// names in `_G`.
uint32_t ScopeOf(const ScriptNameRow& row) {
  // Scope 0 is the global one. A method of class e37cdeab lies in scope e37cdeab, while the row of
  // that class itself lies in scope 0.
  return row.kind == ScriptNameKind::Class || row.kind == ScriptNameKind::Function ? 0 : row.classHash;
}

// Scope 1 and hash 2 give 0x0000000100000002. The widening cast must come before the shift, since
// shifting a 32-bit value by 32 is undefined; Build gets the scope back with key >> 32.
uint64_t Key(uint32_t scope, uint32_t hash) { return (static_cast<uint64_t>(scope) << 32) | hash; }

// Points into the table that supplied the row, so nothing is copied.
struct Entry {
  const ScriptNameRow* row;
  const char* module;
};

struct Index {
  // A count no list of tables reaches, so the first use builds the index even when there are no
  // tables.
  size_t tableCount = static_cast<size_t>(-1);
  std::unordered_map<uint64_t, Entry> byHash;
  // The inner keys are views of the rows' own name text, which must outlive the index.
  std::unordered_map<uint32_t, std::unordered_map<std::string_view, uint32_t>> byName;
  std::vector<std::string> refusals;
};

std::string Hex(uint32_t hash) {
  char text[12];
  std::snprintf(text, sizeof(text), "%08x", static_cast<unsigned>(hash));
  return text;
}

// "class Motion (e37cdeab)", or the global scope.
std::string ScopeLabel(const Index& index, uint32_t scope) {
  if (scope == 0) return "the global scope";
  // Class rows are filed under scope 0, hence the key. While the index is being built, a class
  // whose row has not been read yet is labelled by its hash alone.
  auto found = index.byHash.find(Key(0, scope));
  if (found != index.byHash.end() && found->second.row->kind == ScriptNameKind::Class) {
    return std::string("class ") + found->second.row->name + " (" + Hex(scope) + ")";
  }
  return "class " + Hex(scope);
}

std::string MemberLabel(const ScriptNameRow& row) { return std::string(row.name) + " (" + Hex(row.hash) + ")"; }

void Refuse(Index* index, const char* module, uint32_t scope, const std::string& what) {
  index->refusals.push_back("script names: module " + std::string(module != nullptr ? module : "?") + ", " +
                            ScopeLabel(*index, scope) + ": " + what);
}

// Works in two passes. The first files rows in table order and refuses those that clash with an
// earlier one; the second takes out names that shadow another member, which can be judged only
// once every row is in.
void Build(std::span<const ScriptNameTable* const> tables, Index* index) {
  index->byHash.clear();
  index->byName.clear();
  index->refusals.clear();
  index->tableCount = tables.size();
  for (const ScriptNameTable* table : tables) {
    for (const ScriptNameRow& row : table->rows) {
      if (row.name == nullptr || row.name[0] == '\0') continue;
      const uint32_t scope = ScopeOf(row);
      const std::string_view name(row.name);
      auto& names = index->byName[scope];
      auto sameHash = index->byHash.find(Key(scope, row.hash));
      auto sameName = names.find(name);
      // The same name and hash again is no conflict and is passed over silently, keeping the first
      // row. This test must come before the next one, which would refuse the repeat.
      if (sameHash != index->byHash.end() && sameHash->second.row->name == name) continue;  // a repeat
      // With "Start" filed under 0x10, a row "Begin" with 0x10 in the same scope is refused.
      if (sameHash != index->byHash.end()) {
        Refuse(index, table->module, scope,
               MemberLabel(*sameHash->second.row) + " and " + MemberLabel(row) + " name one member; " + row.name +
                   " is refused");
        continue;
      }
      // With "Start" filed under 0x10, a row "Start" with 0x20 is refused. Past this point the
      // name and the hash are both new to the scope, so the two maps stay one to one.
      if (sameName != names.end()) {
        Refuse(index, table->module, scope,
               std::string(row.name) + " names both " + Hex(sameName->second) + " and " + Hex(row.hash) + "; " +
                   MemberLabel(row) + " is refused");
        continue;
      }
      index->byHash.emplace(Key(scope, row.hash), Entry{&row, table->module});
      names.emplace(name, row.hash);
    }
  }
  // A name whose own hash is another member's: a script writing it would
  // get one member from the name and the other from its hash.
  std::vector<std::pair<uint32_t, const ScriptNameRow*>> shadowing;
  for (const auto& [key, entry] : index->byHash) {
    const uint32_t scope = static_cast<uint32_t>(key >> 32);
    const uint32_t own = NameHash(std::string_view(entry.row->name));
    // The usual case: the row is filed under the hash of its own name and cannot shadow another.
    if (own == entry.row->hash) continue;
    auto other = index->byHash.find(Key(scope, own));
    if (other == index->byHash.end()) continue;
    // Gathered here and erased afterwards. Erasing now would invalidate the loop's iterator, and
    // would let the map's unspecified order decide which rows are still there to be shadowed.
    shadowing.emplace_back(scope, entry.row);
    Refuse(index, entry.module, scope,
           MemberLabel(*entry.row) + " is a name whose own hash is that of " + MemberLabel(*other->second.row) + "; " +
               entry.row->name + " is refused");
  }
  for (const auto& [scope, row] : shadowing) {
    // Both maps lose the row, so a lookup by name and one by hash keep agreeing. The member that
    // was shadowed stays.
    index->byHash.erase(Key(scope, row->hash));
    index->byName[scope].erase(std::string_view(row->name));
  }
}

Index& TheIndex() {
  static Index index;
  return index;
}

const Index& Current() {
  IndexScriptNames();
  return TheIndex();
}

}  // namespace

// Keeps the address, so the table must live as long as names are looked up. The new rows show up
// at the next lookup, when the count no longer matches.
void RegisterScriptNameTable(const ScriptNameTable& table) { Tables().push_back(&table); }

std::span<const ScriptNameTable* const> ScriptNameTables() { return Tables(); }

std::span<const std::string> IndexScriptNames() {
  Index& index = TheIndex();
  // Tables are only ever added, so comparing counts is enough to notice a new one. A change to the
  // rows of a table already indexed goes unnoticed.
  if (index.tableCount != Tables().size()) {
    Build(Tables(), &index);
    // Each refusal is logged once in the process, however often the
    // tables are indexed again.
    static std::set<std::string> logged;
    for (const std::string& line : index.refusals) {
      // The line is passed as an argument and not as the format, so a percent sign in a name is
      // printed as it is.
      if (logged.insert(line).second) LogDirect(0, 5, "script", "names", "%s", line.c_str());
    }
  }
  // A view into the shared index: it goes stale when a later registration leads to a rebuild.
  return index.refusals;
}

// Builds an index of its own, so the shared one and the log are left alone and the result is the
// caller's to keep.
std::vector<std::string> CheckScriptNameTables(std::span<const ScriptNameTable* const> tables) {
  Index index;
  Build(tables, &index);
  return index.refusals;
}

// Leaves *hash untouched when it returns false. Classes and global functions are found under scope
// 0.
bool FindScriptNameHash(uint32_t scope, std::string_view name, uint32_t* hash) {
  const Index& index = Current();
  auto names = index.byName.find(scope);
  if (names == index.byName.end()) return false;
  auto found = names->second.find(name);
  if (found == names->second.end()) return false;
  *hash = found->second;
  return true;
}

const ScriptNameRow* FindScriptNameRow(uint32_t scope, uint32_t hash) {
  const Index& index = Current();
  auto found = index.byHash.find(Key(scope, hash));
  // The row belongs to its table and not to the index, so the pointer survives a rebuild.
  return found != index.byHash.end() ? found->second.row : nullptr;
}

namespace {

std::string_view Trim(std::string_view text) {
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front()))) text.remove_prefix(1);
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back()))) text.remove_suffix(1);
  return text;
}

// The cast matters here as in the other character tests: the <cctype> functions are undefined for
// negative values, which plain char may hold.
bool IdentifierChar(char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '_'; }

// Where the next "@name" marker starts (at the start or after a space), npos for none.
size_t NextMarker(std::string_view text, size_t from) {
  for (size_t i = from; i < text.size(); ++i) {
    // An "@" inside a word, as in "a@b", or before anything but an identifier character is
    // ordinary text.
    if (text[i] != '@' || i + 1 >= text.size() || !IdentifierChar(text[i + 1])) continue;
    if (i == 0 || std::isspace(static_cast<unsigned char>(text[i - 1]))) return i;
  }
  return std::string_view::npos;
}

// Lower-case words of letters and digits.
std::vector<std::string> Words(std::string_view text) {
  std::vector<std::string> words;
  std::string word;
  // An apostrophe inside a word is dropped without ending it, so "object's" becomes "objects". Any
  // other character that is not a letter or digit ends the word: "3.5" gives 3 and 5.
  for (char c : text) {
    if (std::isalnum(static_cast<unsigned char>(c))) {
      word.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(c))));
    } else if (c != '\'' || word.empty()) {
      if (!word.empty()) words.push_back(std::move(word));
      word.clear();
    }
  }
  if (!word.empty()) words.push_back(std::move(word));
  return words;
}

// "GetUpdateDeltaTime" -> get, update, delta, time; "Zone0Angle" -> zone, 0, angle.
std::vector<std::string> NameWords(std::string_view name) {
  std::vector<std::string> words;
  std::string word;
  for (size_t i = 0; i < name.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(name[i]);
    if (!std::isalnum(c)) {
      if (!word.empty()) words.push_back(std::move(word));
      word.clear();
      continue;
    }
    const bool upper = std::isupper(c) != 0;
    const bool nextLower = i + 1 < name.size() && std::islower(static_cast<unsigned char>(name[i + 1])) != 0;
    const bool previousLower = i > 0 && std::islower(static_cast<unsigned char>(name[i - 1])) != 0;
    // A run of digits is a word of its own ("Link1" -> link, 1).
    const bool digitEdge = i > 0 && (std::isdigit(c) != 0) != (std::isdigit(static_cast<unsigned char>(name[i - 1])) != 0);
    // A capital starts a word after a small letter or before one, which keeps runs of capitals
    // together: "HUDColor" gives hud, color, because only the C has a small letter next to it.
    if (!word.empty() && ((upper && (previousLower || nextLower)) || digitEdge)) {
      words.push_back(std::move(word));
      word.clear();
    }
    word.push_back(static_cast<char>(std::tolower(c)));
  }
  if (!word.empty()) words.push_back(std::move(word));
  return words;
}

// Words that say nothing of what a member does by themselves.
bool FillerWord(std::string_view word) {
  static const std::set<std::string_view> fillers = {
      "a",       "an",      "and",   "answers", "as",      "at",      "bool",     "boolean", "boxed",  "by",
      "class",   "d",       "float", "for",     "from",    "get",     "gets",     "in",      "int",    "is",
      "it",      "its",     "member", "number", "object",  "of",      "on",       "only",    "or",     "read",
      "reach",   "reaches", "return", "returns", "script", "scripts", "set",      "sets",    "string", "that",
      "the",     "this",    "to",    "true",    "false",   "value",   "vector",   "whether", "with",   "void",
      "3d",      "2d",      "any",   "ref",     "scriptobject", "scriptref", "scriptarray", "enginestring",
      "counted", "i32",     "f32",   "u8",      "u32",     "byte",
      // The opening every declared member's summary shares.
      "implemented", "implement", "called", "told"};
  return fillers.contains(word);
}

// "durations" is the name word "duration", "creates" is "create".
bool SameWord(std::string_view word, std::string_view nameWord) {
  const size_t shorter = std::min(word.size(), nameWord.size());
  // Below three letters only an exact match counts. Longer words match when one begins with the
  // other and is at most three letters longer: "settle" matches "set", while "timeline" exceeds
  // "time" by four and does not.
  if (shorter < 3) return word == nameWord;
  return word.substr(0, shorter) == nameWord.substr(0, shorter) &&
         std::max(word.size(), nameWord.size()) - shorter <= 3;
}

bool LuaKeyword(std::string_view name) {
  static const std::set<std::string_view> keywords = {
      "and",   "break", "do",  "else", "elseif", "end",    "false", "for",  "function", "goto", "if",
      "in",    "local", "nil", "not",  "or",     "repeat", "return", "then", "true",    "until", "while"};
  // Case counts, as it does in Lua: "end" is a keyword, "End" is not.
  return keywords.contains(name);
}

}  // namespace

ScriptSummary ParseScriptSummary(std::string_view summary) {
  ScriptSummary parsed;
  size_t marker = NextMarker(summary, 0);
  // Without a marker the position is npos, and substr then takes the whole summary as text.
  parsed.text = Trim(summary.substr(0, marker));
  // "Turns it. @angle in degrees @return the new angle" gives the text "Turns it.", an argument
  // angle meaning "in degrees" and the result "the new angle". A second "@return" would replace
  // the first.
  while (marker != std::string_view::npos) {
    size_t end = marker + 1;
    while (end < summary.size() && IdentifierChar(summary[end])) ++end;
    const std::string_view name = summary.substr(marker + 1, end - marker - 1);
    const size_t next = NextMarker(summary, end);
    const std::string_view meaning =
        Trim(summary.substr(end, next == std::string_view::npos ? std::string_view::npos : next - end));
    if (name == "return") {
      parsed.result = meaning;
    } else {
      parsed.arguments.push_back({name, meaning});
    }
    marker = next;
  }
  return parsed;
}

// Gathers every problem instead of stopping at the first; an empty list means the summary passed.
// A null name or summary is treated as empty text, and a negative argumentCount skips the
// comparison of counts.
std::vector<std::string> ScriptSummaryProblems(const ScriptNameRow& row, int argumentCount, bool answers) {
  std::vector<std::string> problems;
  const std::string name = row.name != nullptr ? row.name : "";
  const ScriptSummary summary = ParseScriptSummary(row.summary != nullptr ? row.summary : "");
  const std::vector<std::string> nameWords = NameWords(name);
  const std::vector<std::string> words = Words(summary.text);
  // At least five words are needed, and more than the name has: a name of six words asks for
  // seven.
  if (words.size() <= 4 || words.size() <= nameWords.size()) {
    problems.push_back(name + ": says what it does in " + std::to_string(words.size()) +
                       " words, no more than its name's " + std::to_string(nameWords.size()) + " or four");
  }
  // Counts the words that are neither filler nor taken from the name. For "SetAngle", the summary
  // "Sets the angle of the joint" leaves only "joint", so it is reported as repeating the name.
  size_t own = 0;
  for (const std::string& word : words) {
    if (FillerWord(word)) continue;
    bool fromName = false;
    for (const std::string& nameWord : nameWords) fromName = fromName || SameWord(word, nameWord);
    if (!fromName) ++own;
  }
  if (own < 2) problems.push_back(name + ": repeats its name (\"" + std::string(summary.text) + "\")");
  for (const ScriptSummaryArgument& argument : summary.arguments) {
    // NextMarker accepts a digit after the "@", so names such as "@3" get this far and are turned
    // down here.
    const bool identifier = !argument.name.empty() && !std::isdigit(static_cast<unsigned char>(argument.name[0])) &&
                            !LuaKeyword(argument.name);
    if (!identifier) problems.push_back(name + ": the argument @" + std::string(argument.name) + " is no name a script could write");
    // Filler words count here, so "the angle" is enough.
    if (Words(argument.meaning).size() < 2) {
      problems.push_back(name + ": the argument " + std::string(argument.name) + " has no meaning of two words or more");
    }
  }
  const bool callable = row.kind == ScriptNameKind::Method || row.kind == ScriptNameKind::Function;
  if (callable && argumentCount >= 0 && summary.arguments.size() != static_cast<size_t>(argumentCount)) {
    problems.push_back(name + ": takes " + std::to_string(argumentCount) + " arguments, its summary explains " +
                       std::to_string(summary.arguments.size()));
  }
  if (callable && answers && Words(summary.result).size() < 2) {
    problems.push_back(name + ": answers a value its summary does not explain (no \"@return\" of two words or more)");
  }
  return problems;
}

const char* ScriptClassName(uint32_t classHash) {
  const ScriptNameRow* row = FindScriptNameRow(0, classHash);
  // Functions share scope 0 with classes, so the kind decides whether the hash found is a class.
  return row != nullptr && row->kind == ScriptNameKind::Class ? row->name : nullptr;
}

const char* ScriptMemberName(uint32_t classHash, uint32_t memberHash) {
  const ScriptNameRow* row = FindScriptNameRow(classHash, memberHash);
  // Class hash 0 asks for a global function; a class found in that scope is no member.
  if (classHash == 0 && row != nullptr && row->kind == ScriptNameKind::Class) return nullptr;
  return row != nullptr ? row->name : nullptr;
}

// Finds the table by the row's address and not by its content, so a copy of a row gives null. The
// index is not consulted, and a refused row still leads to its module.
const char* ScriptNameModuleOf(const ScriptNameRow* row) {
  if (row == nullptr) return nullptr;
  for (const ScriptNameTable* table : Tables()) {
    if (row >= table->rows.data() && row < table->rows.data() + table->rows.size()) return table->module;
  }
  return nullptr;
}

}  // namespace engine

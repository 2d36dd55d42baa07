/*
 * Turns a key such as "key,a,b" into display text by looking up the part before the comma in the
 * host's string table and filling the braces of the found text with the arguments. LookupKey
 * splits and unescapes, ExpandMarkup translates the runs between markup delimiters, and
 * SubstituteArguments fills braces, translating each argument through FormatArgument. A missing
 * key is not an error: the key itself becomes the text, so callers get something to show. The
 * functions keep no state between calls; the configuration they pass along has no members.
 */
#include "ui/hud/text_translator.h"

#include <cstring>

#include "engine/log.h"
#include "platform/host/host_services.h"
#include "ui/hud/map_constants.h"
#include "ui/hud/ui_frame_jobs.h"

namespace engine {

namespace host = platform::TextTable;

namespace {

constexpr const char* Category = "ui";

// The narrow form of a key: characters that are not ASCII become '?'.
std::string Narrow(std::u16string_view text) {
  std::string out;
  out.reserve(text.size());
  // One character goes out per 16-bit unit, so a surrogate pair gives two question marks, and keys
  // that differ only in non-ASCII characters share one lookup.
  for (char16_t c : text) out.push_back(c < 0x80 ? static_cast<char>(c) : '?');
  return out;
}

WideText Widen(std::string_view text) {
  const WideString wide = WideString::FromUtf8(text);
  return WideText(wide.View());
}

// The table's text of a narrow key; false when the table lacks it.
bool FindText(const std::string& key, WideText* out) {
  // A negative id means the key is missing; `out` is then left untouched, and callers put the key
  // there themselves.
  const int32_t id = host::FindId(key);
  if (id < 0) return false;
  *out = Widen(host::GetText(id));
  return true;
}

// Splits at the first tail mark: the value before it, the tail after it.
void SplitTail(std::u16string_view argument, std::u16string_view* value, std::u16string_view* tail) {
  const size_t at = argument.find(map_hud::ArgumentTailMark);
  *value = argument.substr(0, at);
  *tail = at == std::u16string_view::npos ? std::u16string_view() : argument.substr(at + 1);
}

WideText LowerAscii(std::u16string_view text) {
  WideText out(text);
  for (char16_t& c : out) {
    if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c - u'A' + u'a');
  }
  return out;
}

}  // namespace

const TranslatorConfig& TranslatorConfig::Get() {
  static const TranslatorConfig config;
  return config;
}

// On a miss the whole key, arguments included, becomes the text and no arguments are reported, so
// "Wait, stop" stays intact when the table lacks "Wait".
void LookupKey(const TranslatorConfig&, WideText* text, std::u16string_view key, std::vector<WideText>* args,
               bool* hasArgs) {
  args->clear();
  const size_t comma = key.find(u',');
  // A comma at index 0 leaves no name before it, so the whole string is looked up; its arguments
  // are still split off if that succeeds.
  const std::u16string_view lookup = comma != std::u16string_view::npos && comma >= 1 ? key.substr(0, comma) : key;
  const std::string narrow = Narrow(lookup);
  WideText found;
  if (!FindText(narrow, &found)) {
    *hasArgs = false;
    *text = WideText(key);
    return;
  }
  *hasArgs = comma != std::u16string_view::npos;
  if (*hasArgs) {
    WideText current;
    bool escaped = false;
    auto finish = [&] {
      if (escaped) {
        WideText unescaped;
        for (size_t i = 0; i < current.size(); ++i) {
          // Drops the escape only where a comma follows it; any other escape character is ordinary
          // text. For "key,a/,b,c" the arguments become "a,b" and "c".
          if (current[i] == map_hud::ArgumentEscape && i + 1 < current.size() && current[i + 1] == u',') continue;
          unescaped.push_back(current[i]);
        }
        current.swap(unescaped);
      }
      args->push_back(std::move(current));
      current.clear();
      escaped = false;
    };
    for (size_t i = comma + 1; i < key.size(); ++i) {
      const char16_t c = key[i];
      if (c == u',') {
        if (!current.empty() && current.back() == map_hud::ArgumentEscape) {
          escaped = true;
          current.push_back(c);
          continue;
        }
        finish();
        continue;
      }
      current.push_back(c);
    }
    // The last argument has no comma after it, so it is closed here. "key," therefore yields one
    // empty argument, not none.
    finish();
  }
  *text = std::move(found);
}

bool TranslateSingleKey(const TranslatorConfig&, std::u16string_view key, WideText* out) {
  if (FindText(Narrow(key), out)) return true;
  *out = WideText(key);
  return false;
}

// Translates an argument as a comma-separated list of keys, keeping a piece as it is when the
// table lacks it. Normally the part before the tail mark is used and the tail dropped; with the
// list format the tail holds the list, and an argument without a tail comes back unchanged.
WideText FormatArgument(const TranslatorConfig& config, std::u16string_view format, std::u16string_view argument) {
  std::u16string_view value, tail;
  SplitTail(argument, &value, &tail);
  if (LowerAscii(format) == map_hud::ListFormat) {
    if (tail.empty()) return WideText(argument);
    value = tail;
  }
  WideText out;
  size_t start = 0;
  bool first = true;
  while (true) {
    const size_t comma = value.find(u',', start);
    const std::u16string_view piece = value.substr(start, comma == std::u16string_view::npos ? value.npos : comma - start);
    WideText translated;
    const bool found = TranslateSingleKey(config, piece, &translated);
    // The separator depends on whether the piece after it was found, so one list can mix both
    // separators.
    if (!first) out += found ? map_hud::FoundPieceSeparator : map_hud::MissingPieceSeparator;
    out += translated;
    first = false;
    if (comma == std::u16string_view::npos) break;
    start = comma + 1;
  }
  return out;
}

// The fallback for an argument that FormatArgument turned into nothing, for instance because its
// table text is empty. Unlike there, the value is looked up whole, without splitting at commas,
// and the tail is kept.
WideText TranslateArgumentKey(const TranslatorConfig&, std::u16string_view argument) {
  std::u16string_view key, tail;
  SplitTail(argument, &key, &tail);
  // The key's text (the key itself when the table lacks it), then the tail.
  WideText text;
  if (!FindText(Narrow(key), &text)) text = WideText(key);
  WideText out(map_hud::ArgumentKeyOpen);
  out += text;
  out += tail;
  out += map_hud::ArgumentKeyClose;
  return out;
}

// Arguments are used in the order the braces appear; what stands inside a brace only selects the
// format. With "{0} of {1}", arguments "3" and "10" and neither in the table, the first brace
// becomes "3", the search resumes at 1, finds the next brace at 5 and ends with "3 of 10".
WideText SubstituteArguments(const TranslatorConfig& config, std::u16string_view text,
                             const std::vector<WideText>& args, std::string_view narrowKey) {
  WideText result(text);
  const std::string key(narrowKey);
  size_t position = 0;
  size_t n = 0;
  while (true) {
    const size_t open = result.find(u'{', position);
    if (open == WideText::npos) break;
    const size_t close = result.find(u'}', open + 1);
    if (close == WideText::npos) {
      LogDirect(0, 5, Category, "SubstituteArguments", map_hud::UnterminatedBraceText, key.c_str());
      // Steps past the lone brace without using up an argument; the brace stays in the text.
      position = open + 1;
      continue;
    }
    if (n < args.size() && !args[n].empty()) {
      // This view points into `result`, so it must be used before the replace below, which can
      // move the buffer.
      const std::u16string_view content(result.data() + open + 1, close - open - 1);
      WideText inserted = FormatArgument(config, content, args[n]);
      if (inserted.empty()) inserted = TranslateArgumentKey(config, args[n]);
      if (inserted.empty()) inserted = args[n];
      result.replace(open, close - open + 1, inserted);
      // Resuming behind the inserted text keeps braces that came from an argument from being
      // filled in turn.
      position = open + (inserted.empty() ? 1 : inserted.size());
    } else {
      if (n >= args.size()) {
        LogDirect(0, 5, Category, "SubstituteArguments", map_hud::MissingArgumentText, key.c_str());
      }
      // An empty argument removes its brace silently; only a missing one is logged.
      result.erase(open, close - open + 1);
      position = open;
    }
    ++n;
  }
  return result;
}

WideText ExpandMarkup(const TranslatorConfig& config, std::u16string_view text) {
  if (text.find(map_hud::MarkupOpen) == std::u16string_view::npos) return WideText(text);
  WideText out;
  out.reserve(text.size() * 2);
  size_t position = 0;
  while (position < text.size()) {
    const size_t open = text.find(map_hud::MarkupOpen, position);
    if (open == std::u16string_view::npos) break;
    // Passing false for markup keeps the recursion to one level. The run is a full key, so it may
    // carry its own arguments.
    if (open > position) out += TranslateText(config, text.substr(position, open - position), false);
    const size_t close = text.find(map_hud::MarkupClose, open + 1);
    if (close == std::u16string_view::npos) {
      // An unclosed delimiter: the rest is markup, copied as it is.
      out += text.substr(open);
      return out;
    }
    out += text.substr(open, close - open + 1);
    position = close + 1;
  }
  if (position < text.size()) out += TranslateText(config, text.substr(position), false);
  return out;
}

WideText TranslateText(const TranslatorConfig& config, std::u16string_view key, bool markup) {
  WideText text;
  std::vector<WideText> args;
  bool hasArgs = false;
  LookupKey(config, &text, key, &args, &hasArgs);
  if (markup) {
    // Markup must be expanded before substitution: the runs are looked up as keys, and one with
    // argument values already inserted would no longer match.
    text = ExpandMarkup(config, text);
    for (WideText& argument : args) {
      if (!argument.empty()) argument = ExpandMarkup(config, argument);
    }
  }
  return hasArgs ? SubstituteArguments(config, text, args, Narrow(key)) : text;
}

void UiTextTranslator::Translate(UiTranslateInfo& info) const {
  const TranslatorConfig& config = TranslatorConfig::Get();
  if ((info.flags & UiTranslateInfo::MarkupBit) != 0) {
    info.result = TranslateText(config, info.key, true);
    info.flags |= UiTranslateInfo::MarkupResultBit;
  } else {
    WideText text;
    std::vector<WideText> args;
    bool hasArgs = false;
    LookupKey(config, &text, info.key, &args, &hasArgs);
    info.result = hasArgs ? SubstituteArguments(config, text, args, Narrow(info.key)) : std::move(text);
  }
  // Set even when the key was missing, since the result then holds the key.
  info.hasResult = true;
}

bool UiTextTranslator::GetFontNames(int32_t count, const WideText* names, std::string_view fallback,
                                    std::string* out, size_t capacity) const {
  out->clear();
  if (count > 2) count = 2;
  std::string joined;
  for (int32_t i = 0; i < count; ++i) {
    char narrow[260];
    size_t length = 0;
    for (char16_t c : names[i]) {
      // A name is cut at its first non-ASCII character or after 259 characters, leaving room for
      // the terminator; the reserved check and the lookup see the cut name.
      if (c > 127 || length + 1 >= sizeof(narrow)) break;
      narrow[length++] = static_cast<char>(c);
    }
    narrow[length] = '\0';
    for (const char* reserved : map_hud::ReservedFonts) {
      // The list is built in `joined`, so returning here leaves `out` empty even if an earlier
      // name was accepted.
      if (std::strcmp(narrow, reserved) == 0) return false;
    }
    std::string name = narrow;
    const int32_t id = host::FindId(std::string(map_hud::FontPrefix) + name);
    if (id >= 0) name = std::string(host::GetText(id)).substr(0, capacity);
    if (!joined.empty()) joined += map_hud::FontListSeparator;
    joined += name;
  }
  if (!joined.empty() && !fallback.empty()) joined += map_hud::FontListSeparator;
  joined += fallback;
  *out = joined.substr(0, capacity);
  return true;
}

// After a false return the destination holds the characters before the offending one, without a
// terminator. A zero is written only if the source has one within `length`.
bool UiTextTranslator::ToAscii(const char16_t* source, char* destination, size_t length) {
  for (size_t i = 0; i < length; ++i) {
    const char16_t c = source[i];
    if (c > 127) return false;
    destination[i] = static_cast<char>(c);
    if (c == 0) return true;
  }
  return true;
}

EngineString TranslateToString(const EngineString& key) {
  const WideText wide = TranslateText(TranslatorConfig::Get(), Widen(key.View()), false);
  return WideString(wide).ToUtf8();
}

EngineString LocalizeString(const EngineString& key) {
  // The stand-in table keeps one section, the HUD's category among them.
  if (key.Empty()) return key;
  // The key is looked up whole and unnarrowed, so commas have no special meaning here, unlike in
  // TranslateToString.
  const int32_t id = host::FindId(key.View());
  return id >= 0 ? EngineString(host::GetText(id)) : key;
}

}  // namespace engine

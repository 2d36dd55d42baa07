#pragma once
// UI text translation: texts in UI movies are keys into the string table,
// optionally followed by comma-separated arguments ("key,a,b"; "/," is a
// comma inside an argument). The translator looks the key up, puts the
// arguments into the text's numbered braces (arguments may be keys or key
// lists themselves) and translates markup texts piece by piece, keeping the
// markup. The UI runtime gets it as its translator state; scripts reach the
// same translation and a plain localized lookup as global functions.
// Texts are wide (16-bit); the string table is addressed with narrow keys.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "engine/string.h"
#include "platform/uimovie/ui_movie_runtime.h"

namespace engine {

// The process-wide configuration handed to every translation function.
struct TranslatorConfig {
  static const TranslatorConfig& Get();
};

using WideText = std::u16string;

class UiTextTranslator : public UiTranslatorState {
 public:
  int32_t wordWrapMode = 0;

  void Translate(UiTranslateInfo& info) const override;
  // The font list of up to two names, joined by the list separator, with
  // the fallback after them; names found under the font prefix are replaced
  // by their texts. False (out empty) when a name is one of the reserved
  // fonts.
  bool GetFontNames(int32_t count, const WideText* names, std::string_view fallback, std::string* out,
                    size_t capacity) const;
  bool HandlesFonts() const { return true; }
  // Copies up to the terminator or `length` characters (the terminator
  // too); false at a character above 127.
  static bool ToAscii(const char16_t* source, char* destination, size_t length);
};

// The steps, each given the configuration.
void LookupKey(const TranslatorConfig& config, WideText* text, std::u16string_view key, std::vector<WideText>* args,
               bool* hasArgs);
WideText SubstituteArguments(const TranslatorConfig& config, std::u16string_view text,
                             const std::vector<WideText>& args, std::string_view narrowKey);
WideText FormatArgument(const TranslatorConfig& config, std::u16string_view format, std::u16string_view argument);
WideText TranslateArgumentKey(const TranslatorConfig& config, std::u16string_view argument);
bool TranslateSingleKey(const TranslatorConfig& config, std::u16string_view key, WideText* out);
WideText TranslateText(const TranslatorConfig& config, std::u16string_view key, bool markup);
WideText ExpandMarkup(const TranslatorConfig& config, std::u16string_view text);

// Narrow forms: the translation without markup, and the localized lookup
// under the HUD's text category (a copy of the key when the key is empty or
// missing).
EngineString TranslateToString(const EngineString& key);
EngineString LocalizeString(const EngineString& key);

}  // namespace engine

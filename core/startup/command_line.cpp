/*
 * Splits a command line into arguments in one pass, collecting characters in `current` and moving
 * them to the list at each unquoted separator.
 */
#include "core/startup/command_line.h"

#include "core/startup/string_items.h"

namespace engine {

namespace {

bool IsSeparator(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

}  // namespace

CommandLine::CommandLine(const char* commandLine) : text(commandLine != nullptr ? commandLine : "") {}

CommandLine::~CommandLine() { FreeStringItems(arguments); }

const EngineString& CommandLine::Argument(int32_t index) const { return StringItemAt(arguments, index); }

bool CommandLine::Parse() {
  FreeStringItems(arguments);
  const std::string_view line = text.View();
  EngineString current;
  bool inArgument = false;
  bool quoted = false;
  auto Fail = [this] {
    FreeStringItems(arguments);
    return false;
  };
  for (size_t i = 0; i < line.size(); ++i) {
    const char c = line[i];
    // Tested before the plain quote so that an escaped quote does not toggle quoting; a backslash
    // before anything else is an ordinary character.
    if (c == '\\' && i + 1 < line.size() && line[i + 1] == '"') {
      if (!current.Append('"')) return Fail();
      inArgument = true;
      ++i;
    } else if (c == '"') {
      quoted = !quoted;
      // Marks an argument even without characters, which is how "" survives as an empty one.
      inArgument = true;
    } else if (IsSeparator(c) && !quoted) {
      if (inArgument && !AppendStringItem(arguments, current.View())) return Fail();
      current.Clear();
      inArgument = false;
    } else {
      if (!current.Append(c)) return Fail();
      inArgument = true;
    }
  }
  // The last argument has no separator after it; an unclosed quote simply runs to the end.
  if (inArgument && !AppendStringItem(arguments, current.View())) return Fail();
  return true;
}

}  // namespace engine

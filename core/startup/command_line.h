#pragma once
// The command line as the program entry receives it: the whole text and,
// once parsed, its arguments.
#include <cstdint>

#include "engine/array.h"
#include "engine/string.h"

namespace engine {

struct CommandLine {
  EngineString text;     // the whole command line; empty when there was none
  EngineArray arguments; // EngineString, filled by Parse

  CommandLine() = default;
  // Null gives the empty text.
  explicit CommandLine(const char* commandLine);
  ~CommandLine();
  CommandLine(const CommandLine&) = delete;
  CommandLine& operator=(const CommandLine&) = delete;

  // Splits `text` into `arguments` (replacing what was there): arguments
  // are separated by spaces, tabs and line breaks; a double quote starts or
  // ends a quoted part, inside which separators are kept ("" alone is an
  // empty argument); \" is a quote character. False, with no arguments,
  // when memory runs out.
  bool Parse();

  int32_t ArgumentCount() const { return arguments.count; }
  const EngineString& Argument(int32_t index) const;
};

}  // namespace engine

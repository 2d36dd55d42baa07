#pragma once
// The built-in function table of expressions: 54 named functions with typed
// signatures, filled with constants by the program's last start-up run and
// constant afterwards. Overloads of one name stand next to each other and
// share the name text itself, so a reader may compare names by address.
#include <cstdint>

#include "core/globals/startup_globals.h"

namespace engine {

// Type codes of results and arguments (0: no argument in that slot).
enum BuiltinType : int32_t {
  BuiltinNone = 0,
  BuiltinInt = 2,
  BuiltinFloat = 4,
  BuiltinFloat2 = 5,
  BuiltinFloat3 = 6,
};

// A value of any of the types: `i` for BuiltinInt, `f[0..n)` otherwise.
struct BuiltinValue {
  float f[3] = {};
  int32_t i = 0;
};

using BuiltinInvoke = void (*)(const BuiltinValue* arguments, BuiltinValue& result);

struct BuiltinFunctionEntry {
  const char* name;
  int32_t resultType;
  int32_t argTypes[5];
  uint8_t argCount;
  BuiltinInvoke invoke;
};

inline constexpr int32_t BuiltinFunctionCount = 54;
extern BuiltinFunctionEntry BuiltinFunctionTable[BuiltinFunctionCount];

// The first entry of `name` whose argument types are `types[0..count)`;
// null when there is none (also for a count above 5).
const BuiltinFunctionEntry* FindBuiltinFunction(const char* name, const int32_t* types, int32_t count);

void BuildBuiltinFunctionGlobals(GlobalsRun& run);

}  // namespace engine

/*
 * Defines two boolean configuration variables, constant-initialized so that they exist before any
 * dynamic initialization, and lets the start-up globals run build each with false as its value.
 */
#include "core/objects/object_globals.h"

namespace engine {

constinit StartupVariable<BoolVariable> ModelStreamingDisabled;
constinit StartupVariable<BoolVariable> AlternateTypeLookup;

void BuildObjectModelGlobals(GlobalsRun& run) {
  // Flag 0, an empty description, false by default.
  run.Build(ModelStreamingDisabled, TextRef("ModelStreamingDisabled"), false, false, TextRef("", 0));
  run.Build(AlternateTypeLookup, TextRef("AlternateTypeLookup"), false, false, TextRef("", 0));
}

}  // namespace engine

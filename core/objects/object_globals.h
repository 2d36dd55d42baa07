#pragma once
// The object model's configuration variables, built by its start-up
// globals run.
#include "core/globals/config_variable.h"
#include "core/globals/startup_globals.h"

namespace engine {

// While true, a model whose descriptor asks for streamed loading is set up
// at once instead of waiting for its data.
extern StartupVariable<BoolVariable> ModelStreamingDisabled;
// Selects the second lookup of object type names for the scene-object
// functions of scripts.
extern StartupVariable<BoolVariable> AlternateTypeLookup;

void BuildObjectModelGlobals(GlobalsRun& run);

}  // namespace engine

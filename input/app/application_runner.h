#pragma once
// Runs the program's application callable: the program entry hands each
// start path to RunApplication and returns its result as the exit code.
#include <cstdint>

#include "engine/callable.h"

namespace engine {

struct CommandLine;

using ApplicationCallable = Callable<int32_t(CommandLine*)>;

// Reads the process's current directory and sets it again, invokes `app`
// with the command line (0 when it is empty or null), destroys the callable
// and returns the invoke's result.
int32_t RunApplication(ApplicationCallable* app, CommandLine* commandLine);

}  // namespace engine

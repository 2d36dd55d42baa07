#include "input/app/application_runner.h"

#include <unistd.h>

#include <string>

#include "engine/files.h"

namespace engine {

namespace {

// Setting the directory again turns a relative or aliased start directory
// into the one the system reports, before anything opens files.
void ResetWorkingDirectory() {
  const std::string directory = GetWorkingDirectory();
  if (!directory.empty() && chdir(directory.c_str()) != 0) {
    // Nothing to do: the directory stays as it was.
  }
}

}  // namespace

int32_t RunApplication(ApplicationCallable* app, CommandLine* commandLine) {
  ResetWorkingDirectory();
  if (app == nullptr) return 0;
  const int32_t result = *app ? (*app)(commandLine) : 0;
  app->Reset();
  return result;
}

}  // namespace engine

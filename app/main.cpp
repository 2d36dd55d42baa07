// The program: reads its switches, runs the engine and says what it did.
// The modules are not wired in yet: start-up and shutdown do nothing.
#include <cstdio>

#include "engine/application.h"

int main(int argc, char** argv) {
  engine::RunOptions options;
  char error[256];
  if (!engine::ParseRunOptions(argc, argv, &options, error, sizeof(error))) {
    std::fprintf(stderr, "game: %s\nusage: game [--headless] [--frames N]\n", error);
    return 2;
  }

  engine::Application app;
  app.SetHeadless(options.headless);
  app.SetFrameLimit(options.frameLimit);
  app.AddHook(engine::HookPhase::BeforeFrames, [](engine::ServiceRegistry*) {
    std::printf("engine started\n");
    std::fflush(stdout);
  });

  engine::StartupDescriptor descriptor;
  descriptor.initModules = [](engine::ServiceRegistry*) { return true; };
  descriptor.shutdownModules = [](engine::ServiceRegistry*) {};
  int result = engine::RunEngine(app, descriptor);
  if (result != engine::RunEngineOk) std::printf("engine start failed\n");
  std::printf("ran %llu frames%s\n", static_cast<unsigned long long>(app.FrameCount()),
              app.IsHeadless() ? " (headless)" : "");
  std::printf("engine stopped\n");
  return result == engine::RunEngineOk ? 0 : 1;
}

#pragma once
// The flare module: the flare manager (with the flare steps of the
// program's renderer, when there is one), the flare script class and the 22
// types the flares and effect tracks are made of (the two flare element
// types, 18 parameter-track types, two four-component track types). Its
// shutdown withdraws the script class and the types, in the reverse order,
// and lets the manager go.
#include <string>
#include <vector>

namespace engine {

class TypeCatalogue;

struct FlareModule {
  static constexpr int32_t TypeCount = 22;
  static bool Init();
  static void Shutdown();
  static bool IsStarted();
  // The init's last step and the shutdown's first.
  static bool Ready() { return true; }
  static void BeforeShutdown() {}
};

// One registration of the module: its catalogue and type name.
struct FlareModuleType {
  TypeCatalogue* (*catalogue)();
  std::string name;
};
// The module's types in the order they are registered.
const std::vector<FlareModuleType>& FlareModuleTypes();
// The names the last shutdown withdrew, in its order.
const std::vector<std::string>& FlareModuleWithdrawn();

}  // namespace engine

#pragma once
// The registry of module handlers by name: a module registers its handler
// object under its name at start and removes it at shutdown; others find it
// by that name. A name holds one handler (a second registration replaces
// it); a null handler may be registered (a module whose handler could not
// be made still holds its name). Main thread only.
#include <cstdint>
#include <string_view>

namespace engine {

// What a module registers: its own object, known to the registry only by
// its virtual table.
class NamedHandler {
 public:
  virtual ~NamedHandler() = default;
};

struct NamedHandlerRegistry {
  // False only when memory runs out.
  static bool Register(std::string_view name, NamedHandler* handler);
  // False when the name holds nothing.
  static bool Unregister(std::string_view name);
  static bool Contains(std::string_view name);
  // The handler under the name, null when none (or a null one).
  static NamedHandler* Find(std::string_view name);
  static int32_t Count();
};

}  // namespace engine

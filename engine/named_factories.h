#pragma once
// Factory objects registered by name at start-up: a module describes what it
// offers (its name, a description, a version number and the names of what
// it serves) to whoever looks it up later. The registry owns the objects for
// the life of the process.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace engine {

class NamedFactory {
 public:
  virtual ~NamedFactory() = default;
  virtual std::string_view Name() const = 0;
  virtual std::string_view Description() const = 0;
  virtual int32_t Version() const = 0;
  virtual std::vector<std::string> Entries() const = 0;
};

// Takes ownership of `factory`. False (and the factory destroyed) for an
// empty name or a name registered already (the first keeps it); false for
// a null factory (a failed allocation).
bool RegisterNamedFactory(std::string_view name, NamedFactory* factory);
// The factory registered under `name`; null when none.
NamedFactory* FindNamedFactory(std::string_view name);

}  // namespace engine

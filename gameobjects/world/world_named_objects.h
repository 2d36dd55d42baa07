#pragma once
// Objects of the loaded world's types made by type name: while a world's
// types are built, each of them can be created through the named-object
// factories (a peer's announced object names its type this way). The
// factory places the new object where the parameters say, initialises it
// and answers its script object; a type without a script side makes
// nothing (the object it would leave behind could never be reached).
namespace engine {

class WorldManager;

// Registers a factory under every world type's name that has none yet
// (for the current manager only); names another module serves keep their
// factory.
void RegisterWorldTypeFactories(const WorldManager* manager);
// Removes the factories registered above (and only those).
void UnregisterWorldTypeFactories();

}  // namespace engine

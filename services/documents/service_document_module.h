#pragma once
// The service documents's entry points in the module start-up order, and the
// registration steps they run.

namespace engine {

struct ServiceRegistry;
class EntryStore;

struct ServiceDocumentModule {
  // Registers the module's classes in their fixed order, installs the
  // per-frame hook and picks the entry store up from the registry (none
  // found: no store, and the init still succeeds). False, after LogFatal,
  // when the manager classes cannot be registered.
  static bool Init(ServiceRegistry* registry);
  // Undoes the init's steps in the reverse order; steps that need the
  // script environment are skipped without one.
  static void Shutdown(ServiceRegistry* registry);
};
using ServiceDocumentsModule = ServiceDocumentModule;  // the start-up list's name

// The module's per-frame hook: the current manager's active service runs
// its per-frame update.
void TickActiveService();

// Registration steps of the init and their undoing.
bool RegisterServiceManagerClasses();
void UnregisterServiceManagerClasses();
void RegisterQueueHandleClass();
void UnregisterQueueHandleClass();
void RegisterEntryListClass();
void UnregisterEntryListClass();
// The text-pair and active-service classes, the text pairs' value entry,
// the per-frame hook and the store lookup.
bool RegisterServiceClasses(ServiceRegistry* registry);
void UnregisterServiceClasses();

}  // namespace engine

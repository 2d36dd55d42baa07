#pragma once
// The service client's entry points in the module start-up order.

namespace engine {

struct ApplicationInfo;
struct ServiceRegistry;
class Mutex;
class ServiceClient;

struct ServiceClientModule {
  // Keeps a pointer to the registry's ApplicationInfo (null when there is
  // none) and registers the 25 script classes' definitions with the script
  // environment; always true. The module owns no singleton.
  static bool Init(ServiceRegistry* registry);
  // Forgets the pointer and unregisters the classes (nothing of that
  // without a script environment).
  static void Shutdown(ServiceRegistry* registry);

  // The ApplicationInfo kept by the init; the registry owns it.
  static ApplicationInfo* BootRecord();

  // The module's one lock: it guards the current client and the client
  // fields that the service's handlers read.
  static Mutex& ClientLock();
  // The live client or null; read and written under ClientLock.
  static ServiceClient* CurrentClient();
  static void SetCurrentClient(ServiceClient* client);
};

}  // namespace engine

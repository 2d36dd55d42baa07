#pragma once
// The service client's entry points in the module start-up order.

namespace engine {

struct ApplicationInfo;
struct ServiceRegistry;

struct ServiceClientModule {
  // Keeps a pointer to the registry's ApplicationInfo (null when there is
  // none); always true. The module owns no singleton.
  static bool Init(ServiceRegistry* registry);
  // Forgets the pointer.
  static void Shutdown(ServiceRegistry* registry);

  // The ApplicationInfo kept by the init; the registry owns it.
  static ApplicationInfo* BootRecord();
};

}  // namespace engine

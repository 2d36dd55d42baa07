/*
 * Keeps one global registry pointer without owning it; the returned previous pointer lets a caller
 * put it back.
 */
#include "core/objects/template_registry.h"

namespace engine {

namespace {
TemplateClassRegistry* g_registry = nullptr;
}

TemplateClassRegistry* SetTemplateClassRegistry(TemplateClassRegistry* registry) {
  TemplateClassRegistry* previous = g_registry;
  g_registry = registry;
  return previous;
}
TemplateClassRegistry* GetTemplateClassRegistry() { return g_registry; }

}  // namespace engine

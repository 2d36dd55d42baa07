/*
 * Starts animated models before effect lists, then registers script classes and message handlers;
 * the shutdown releases the classes first and then the two modules in reverse order.
 */
#include "core/components/component_module.h"

#include "core/components/animated_model.h"
#include "core/components/effect_list.h"
#include "core/objects/models/object_creation.h"
#include "engine/script/script_environment.h"
#include "script/jobbindings/component_classes.h"

namespace engine {

bool InitModuleComponents() {
  // Either failure ends start-up before a script class or handler is registered.
  if (!InitAnimatedModels()) return false;
  if (!InitEffectLists()) return false;
  RegisterComponentClasses(GetScriptEnvironment());
  MessageHandlerTable* table = GetObjectHandlerTable();
  RegisterAnimatedModelHandlers(table);
  RegisterEffectListHandlers(table);
  return true;
}

void ShutdownModuleComponents() {
  ReleaseComponentClasses(GetScriptEnvironment());
  ShutdownEffectLists();
  ShutdownAnimatedModels();
}

}  // namespace engine

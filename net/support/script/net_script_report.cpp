/*
 * Binds the net script classes and global functions in a temporary VM and prints how many classes,
 * members and functions were bound. Registration comes first, then each catalogued class is
 * defined and counted, and finally everything is undone in the same function.
 */
#include "net/support/script/net_script_report.h"

#include <vector>

#include "engine/script/script_environment.h"
#include "net/replication/replication_script_parts.h"
#include "net/session/session_script_parts.h"
#include "net/support/script/net_binding_tables.h"
#include "net/support/script/net_catalogue.h"
#include "platform/scriptvm/script_vm.h"

namespace engine {

void PrintNetScriptReport(FILE* out) {
  using net_script::Registrar;
  // A second VM of the report's own: it counts what the net classes and
  // functions alone bind, which the program's VM, holding every module's
  // functions, cannot tell apart.
  ScriptVm vm;
  ScriptEnvironment environment(&vm);
  // The replaced environment is kept so that it can be put back at the end.
  ScriptEnvironment* previous = SetScriptEnvironment(&environment);
  const NativeClassList* lists[] = {&SessionScriptClasses(), &ReplicationScriptClasses(), &RegistryScriptClasses()};
  for (const NativeClassList* list : lists) list->RegisterAll(&environment);
  const Registrar registrars[] = {Registrar::Session, Registrar::Replication, Registrar::Functions};
  for (Registrar registrar : registrars) net_script::RegisterGlobalFunctions(&environment, registrar);

  int32_t loaded = 0;
  int32_t members = 0;
  std::vector<ClassRef> classes;
  for (int32_t i = 0; i < net_script::kClassCount; ++i) {
    const uint32_t hash = net_script::Classes()[i].hash;
    ClassRef made = vm.CreateClass("NetClass");
    for (const NativeClassList* list : lists) {
      // A list that does not define the hash returns false and the next one is tried. The first to
      // accept ends the search, so a class is counted once; one that no list accepts is left out
      // of the totals.
      if (!list->Define(hash, made.Get())) continue;
      ++loaded;
      members += vm.MemberCount(made->Scope());
      break;
    }
    // Holds a reference to each class until the lists have been released below.
    classes.push_back(made);
  }
  environment.BindGlobalFunctions();
  const int32_t functions = vm.MemberCount(environment.GlobalScope());
  std::fprintf(out, "script: %d classes, %d members, %d functions bound\n", loaded, members,
               functions);

  for (Registrar registrar : registrars) net_script::UnregisterGlobalFunctions(&environment, registrar);
  for (const NativeClassList* list : lists) list->ReleaseAll(&environment, false);
  classes.clear();
  // Restored before the local environment and VM are destroyed, so the current environment never
  // points to a dead object.
  SetScriptEnvironment(previous);
}

}  // namespace engine

/*
 * Runs the asset module and the entry-list component against services and owners that live on the
 * stack, and returns what was observed as counts and flags. The asset half fills a registry with
 * its own file and event services, starts the module and exercises its handlers, document creator
 * and name lookup; the entry-list half needs a script VM, because its companion is a script
 * object. Both halves write to one result struct and undo their registrations before their locals
 * die.
 */
#include "gameobjects/components/scene_assets_demo.h"

#include <string>

#include "core/scene/file_service.h"
#include "engine/named_callbacks.h"
#include "engine/script/environment_scope.h"
#include "engine/script/script_environment.h"
#include "engine/startup/service_registry.h"
#include "gameobjects/components/entry_list_component.h"
#include "gameobjects/components/kinematic_transform.h"
#include "gameobjects/components/scene_assets.h"
#include "platform/scriptvm/script_vm.h"
#include "script/utility/source_handlers.h"

namespace engine::gameobjects {

namespace {

void RunAssets(SceneAssetsDemoResult* result) {
  FileService files;
  NamedEventService events;
  ServiceRegistry context;
  // The registry holds plain pointers to locals of this function, so the same two entries are set
  // back to null at the end.
  context.SetEntry(FileService::ServiceTypeId(), nullptr, &files);
  context.SetEntry(GetNamedEventServiceTypeId(), nullptr, &events);
  if (SceneAssetsModuleInit(&context)) {
    result->types = static_cast<int32_t>(files.TypeHandlerCount());
    if (AssetTypeHandler* handler = files.FindTypeHandler(AssetTypeName(AssetKind::B))) {
      AssetDescriptorB first, second;
      first.text = "demo/lamp.script";
      second.text = "demo/door.script";
      handler->OnTextLoaded("lamp = 1", &first);
      handler->OnTextLoaded("door = 2", &second);
    }
    if (const script::ScriptSourceBatch* batch = GetScriptSourceBatch()) {
      result->sourcesQueued = static_cast<int32_t>(batch->PendingCount());
    }
    // A document naming a class of the module class descriptor.
    AssetDescriptorC document;
    document.text = "demo/mover";
    const std::string text = std::string("class = \"") + KinematicTransformClassName + "\"";
    if (InstantiateDescriptorDocument(document, text)) ++result->documentObjects;
    // A set whose references name its children, and one that names none.
    AssetDescriptorD set;
    // The two children are told apart by their text alone; the references below carry a name to be
    // matched against it.
    for (const char* name : {"door", "lamp"}) {
      auto* child = new AssetDescriptorC();
      child->text = name;
      set.children.push_back(CountedRef::Adopt(child));
    }
    set.refs.resize(2);
    set.refs[0].name = "lamp";
    set.refs[1].name = "window";
    // The comparison adds 1 for a found target and 0 for null. Of the two names only "lamp" is
    // also a child's text, so "window" shows the unresolved case.
    for (NamedObjectRef& reference : set.refs) result->namedRefsResolved += ResolveTarget(reference, &set) != nullptr;
    result->namedRefs = static_cast<int32_t>(set.refs.size());
  }
  // Runs whether or not the init succeeded, and while both services are still registered.
  SceneAssetsModuleShutdown();
  context.SetEntry(FileService::ServiceTypeId(), nullptr, nullptr);
  context.SetEntry(GetNamedEventServiceTypeId(), nullptr, nullptr);
}

void RunEntryList(ScriptVm* vm, SceneAssetsDemoResult* result) {
  const ClassRef switchClass = vm->CreateClass(script::kLibraryClasses[script::kPartSwitchClass].name);
  script::SetUpLibraryClass(script::kPartSwitchClass, switchClass.Get());
  RegisterEntryListResourceType();

  CountedRef data = CountedRef::Adopt(new EntryListComponentData());
  auto* d = static_cast<EntryListComponentData*>(data.Get());
  EntryListResource* list = NewEntryListResource();
  // Two entries share category 3 and one has 12, so a switch on 3 must change the first two and
  // leave the third.
  for (int32_t category : {3, 3, 12}) {
    list->entries.emplace_back();
    list->entries.back().value = category;
  }
  d->list = CountedRef::Adopt(list);

  CompositeObject owner;
  EntryListTarget target;
  // The target has to be in place before the component activates, since activation is what fills
  // it.
  SetCurrentContextTarget(&owner, &target);
  {
    EntryListComponent component;
    component.SetOwner(&owner);
    component.SetData(data);
    component.Activate();
    result->entries = target.ElementCount();
    if (ScriptObject* companion = component.Companion()) {
      ScriptValue category = ScriptValue::FromInt(3);
      vm->InvokeByHash(companion, 0x1f14b246u, 1, &category, nullptr);
      // Expects the states 1, 1, 0 for the categories 3, 3, 12.
      result->companionReady = target.SwitchAt(0, 0) == 1 && target.SwitchAt(1, 0) == 1 && target.SwitchAt(2, 0) == 0;
    }
    component.Detach();
  }
  // The component is already detached and destroyed here; the owner drops its pointer to the local
  // target before that goes too.
  SetCurrentContextTarget(&owner, nullptr);
  script::UnregisterLibraryClass(script::kPartSwitchClass);
}

}  // namespace

SceneAssetsDemoResult RunSceneAssetsDemo() {
  SceneAssetsDemoResult result;
  // The process-wide environment (one of its own when none is installed).
  ScriptEnvironmentScope scriptScope;
  ScriptVm& vm = scriptScope.Vm();
  RunAssets(&result);
  RunEntryList(&vm, &result);
  result.ran = true;
  return result;
}

}  // namespace engine::gameobjects

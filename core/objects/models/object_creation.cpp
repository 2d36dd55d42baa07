#include "core/objects/models/object_creation.h"

#include "core/objects/models/model_variations.h"

#include <cctype>
#include <cstdio>
#include <iterator>
#include <vector>

#include "core/entity/entity.h"
#include "core/jobs/frame_graph.h"
#include "core/objects/descriptor_refs.h"
#include "core/objects/message_handlers.h"
#include "core/objects/models/model_descriptor.h"
#include "core/objects/models/model_object.h"
#include "core/objects/object_globals.h"
#include "core/objects/object_registries.h"
#include "core/objects/object_registry.h"
#include "core/objects/script/object_checkers.h"
#include "core/objects/script/part_script.h"
#include "core/objects/volumes/volume_component.h"
#include "core/reflection/object_type_registry.h"
#include "engine/log.h"
#include "core/scene/scene.h"
#include "engine/script/script_environment.h"
#include "script/binding/signature.h"
#include "script/binding/thunk.h"

namespace engine {

namespace {

constexpr LogSite kUnknownTypeSite(5, "objects", "no object type '{}'");
constexpr LogSite kUnknownGlobalSite(5, "objects", "no global object '{}'");
constexpr LogSite kUnknownTemplateSite(5, "objects", "no scene template '{}'");
constexpr const char* kTemplateError = "the scene has no such template";
constexpr const char* kGeneratedNameFormat = "object%d";

std::vector<CompositeObject*>& LiveObjects() {
  static std::vector<CompositeObject*> objects;
  return objects;
}

int32_t g_namedObjectCounter = 0;
int32_t g_worldRefreshes = 0;

// Object types are object descriptors; records of the registry only name them.
bool EqualsIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) return false;
  }
  return true;
}

const MemberDesc* LookupTypeIgnoringCase(std::string_view name) {
  const TypeRecordRegistry* registry = GetObjectTypeRegistry();
  for (int32_t i = 0; i < registry->TypeCount(); ++i) {
    if (EqualsIgnoringCase(registry->TypeAt(i)->name.View(), name)) return registry->TypeAt(i);
  }
  return nullptr;
}

ModelObject* ModelPartOf(CompositeObject* object) {
  return object != nullptr ? object->FindPartAs<ModelObject>(GetModelObjectTypeKey()) : nullptr;
}

const ModelResource* ResourceOfPart(const ModelObject* part) {
  if (part == nullptr) return nullptr;
  const ModelDescriptor* d = part->Model();
  if (d == nullptr) return nullptr;
  if (d->modelName.Text().View() == ModelObject::KeepCurrentModel) {
    return part->model != nullptr ? part->model->resource : nullptr;
  }
  return GetModelRegistry()->LoadResource(d->modelName.Text().View());
}

}  // namespace

TypeRecordRegistry* GetObjectTypeRegistry() {
  static TypeRecordRegistry* registry = new TypeRecordRegistry("ObjectTypes", "objects");
  return registry;
}

const MemberDesc* FindObjectType(std::string_view name) {
  if (AlternateTypeLookup.Value()) return LookupTypeIgnoringCase(name);
  return GetObjectTypeRegistry()->FindType(name);
}

const MemberDesc* DeclareObjectType(std::string_view name, ObjectDescriptor* descriptor) {
  MemberDesc* type = DeclareDescriptorType(GetObjectTypeRegistry(), name, NoneTypeName, {});
  if (type != nullptr && descriptor != nullptr) type->defaultDescriptor = CountedRef(descriptor);
  return type;
}

MessageHandlerTable* GetObjectHandlerTable() {
  static MessageHandlerTable* table = [] {
    auto* made = new MessageHandlerTable();
    ModelObject::RegisterHandlers(made);
    ModelVariationPart::RegisterHandlers(made);
    VolumeComponent::RegisterHandlers(made);
    return made;
  }();
  return table;
}

int32_t LiveObjectCount() { return static_cast<int32_t>(LiveObjects().size()); }
CompositeObject* LiveObjectAt(int32_t index) {
  return index >= 0 && index < LiveObjectCount() ? LiveObjects()[static_cast<size_t>(index)] : nullptr;
}

void DestroyObject(CompositeObject* object) {
  if (object == nullptr) return;
  object->TearDown();
  auto& objects = LiveObjects();
  for (size_t i = 0; i < objects.size(); ++i) {
    if (objects[i] == object) {
      objects.erase(objects.begin() + static_cast<std::ptrdiff_t>(i));
      break;
    }
  }
  delete object;
}

// ---- creation -------------------------------------------------------------------

CompositeObject* CreateObjectFromDescriptor(DescriptorRef descriptor, const ObjectInitContext* context) {
  // The registry of content-defined object types exists before the first
  // object is made, so that the object's parts can look types up in it.
  (void)GetNavClassDesc();
  auto* objectDescriptor = dynamic_cast<ObjectDescriptor*>(descriptor.GetAs<DescriptorBase>());
  if (objectDescriptor == nullptr) return nullptr;
  auto* object = new CompositeObject();
  object->handlers = GetObjectHandlerTable();
  if (context != nullptr) {
    object->name = !context->strings[3].Empty() ? context->strings[3]
                   : context->source != nullptr ? context->source->name
                                                : EngineString();
  }
  // The descriptor's application replaces the object's whole part layout
  // (listed parts are handed their entries, the others go), so a type's
  // defaults applied first would leave nothing behind; objects made from a
  // type are handed the type's default descriptor itself.
  object->SetDescriptor(objectDescriptor);
  if (objectDescriptor->scriptClass) {
    CreateObjectScriptObject(&object->scriptObject, &objectDescriptor->scriptClass, object);
  }
  SpawnRecord spawn;
  const Matrix4 placement = context != nullptr && context->source != nullptr ? context->source->placement : Matrix4();
  spawn.placement = &placement;
  for (int32_t i = 0; i < object->PartCount(); ++i) {
    if (auto* holder = dynamic_cast<TransformHolder*>(object->PartAt(i))) holder->OnCreate(&spawn);
  }
  // An object whose set-up stopped is not handed out half made.
  if (!SetUpCompositeObject(object, nullptr)) {
    object->TearDown();
    delete object;
    return nullptr;
  }
  // Ready: the frame scheduler activates it when it is asked to.
  GetFrameScheduler().AddReady(object, false);
  LiveObjects().push_back(object);
  return object;
}

ObjectInitContext ObjectInitContext::FromParent(CompositeObject* parentObject) {
  ObjectInitContext context;
  context.parent = parentObject;
  if (parentObject != nullptr) context.strings[3] = parentObject->GetName();
  return context;
}

bool SetUpCompositeObject(CompositeObject* object, void* argument) {
  if (object == nullptr) return false;
  const MessageHandlerTable* handlers = object->handlers;
  if (handlers != nullptr && !handlers->Run(GetObjectSetupMessageKind(), object, argument)) return false;
  object->OnSetUp(argument);
  return handlers == nullptr || handlers->Run(GetObjectSecondSetupMessageKind(), object, argument);
}

CompositeObject* CreateObjectFromContext(const ObjectInitContext* context, const DescriptorRef* reference) {
  DescriptorRef descriptor = reference != nullptr ? *reference : DescriptorRef();
  const ObjectSource* source = context != nullptr ? context->source : nullptr;
  if (!descriptor && source != nullptr && source->document.HasValue()) {
    // An inline descriptor names its type (`type`, else `class`; `None`
    // makes nothing). Object types carry no fields a document could set over
    // their defaults, so the descriptor is the named type's own.
    const DocumentTable table = source->document.GetTable();
    EngineString inlineType = table.GetString(TypeKeyName);
    if (inlineType.View() == NoneTypeName) return nullptr;
    if (inlineType.Empty()) inlineType = table.GetString(ClassKeyName);
    if (!inlineType.Empty()) {
      const MemberDesc* type = GetObjectTypeRegistry()->FindOrResolveType(inlineType.View());
      if (type == nullptr || !type->defaultDescriptor) {
        kUnknownTypeSite.Log({inlineType.View()});
        return nullptr;
      }
      descriptor = type->defaultDescriptor;
    }
  }
  if (!descriptor) {
    EngineString typeName = context != nullptr ? context->strings[2] : EngineString();
    if (typeName.Empty() && context != nullptr && context->source != nullptr) typeName = context->source->typeName;
    const MemberDesc* type = FindObjectType(typeName.View());
    if (type == nullptr || !type->defaultDescriptor) {
      kUnknownTypeSite.Log({typeName.View()});
      return nullptr;
    }
    descriptor = type->defaultDescriptor;
  }
  return CreateObjectFromDescriptor(static_cast<DescriptorRef&&>(descriptor), context);
}

CompositeObject* CreateObjectFromSource(const ObjectSource* source) {
  ObjectInitContext context;
  context.source = source;
  if (source != nullptr) context.strings[3] = source->name;
  return CreateObjectFromContext(&context, nullptr);
}

CompositeObject* CreateObjectFromSourceAs(std::string_view typeName, const ObjectSource* source) {
  ObjectInitContext context;
  context.source = source;
  if (source != nullptr) context.strings[3] = source->name;
  context.strings[2] = typeName;
  return CreateObjectFromContext(&context, nullptr);
}

// ---- the scene-object functions ----------------------------------------------------

bool ObjectExists(std::string_view name) {
  for (CompositeObject* object : LiveObjects()) {
    if (object->GetName().View() == name) return true;
  }
  // The world's objects by the names the registry finds them under, as a
  // script's FindScriptObjectByName finds them (a trigger volume with no
  // model among them), until their teardown.
  const RegisteredObject* registered = GetObjectRegistry().FindByName(name);
  return registered != nullptr &&
         (registered->objectFlags & (RegisteredObject::TornDown | RegisteredObject::TearingDown)) == 0;
}

void RefreshWorldManager() { ++g_worldRefreshes; }
int32_t WorldManagerRefreshCount() { return g_worldRefreshes; }
int32_t NamedObjectCounter() { return g_namedObjectCounter; }

void ActivateObjectsByModelName(std::string_view name) {
  Scene* scene = GetGlobalScene();
  for (int32_t slot = 0; slot < Scene::SceneEntrySlots; ++slot) {
    ModelInstance* model = scene->EntryAt(slot);
    if (model == nullptr || model->owner == nullptr) continue;
    auto* object = static_cast<CompositeObject*>(model->owner);
    const ModelResource* resource = ResourceOfPart(ModelPartOf(object));
    if (resource == nullptr || resource->name.View() != name) continue;
    ActivateReadyObject(object);
  }
}

void ActivateReadyObject(CompositeObject* object) { QueueObjectActivation(object); }

EngineString GetObjectTypeName(const CompositeObject* object) {
  const DescriptorBase* descriptor = object != nullptr ? object->descriptor.GetAs<DescriptorBase>() : nullptr;
  if (descriptor == nullptr) return EngineString();
  // Objects made from a type share its default descriptor.
  const TypeRecordRegistry* registry = GetObjectTypeRegistry();
  for (int32_t i = 0; i < registry->TypeCount(); ++i) {
    const MemberDesc* type = registry->TypeAt(i);
    if (type->defaultDescriptor.Get() == descriptor) return type->name;
  }
  return descriptor->name;
}

ScriptRef SpawnAttachedObject(const EngineString& typeName, const EngineString& attachmentPath,
                              const EngineString& instanceName, const EngineString& objectName) {
  if (GetObjectTypeRegistry()->FindType(typeName.View()) == nullptr) {
    kUnknownTypeSite.Log({typeName.View()});
    return {};
  }
  ObjectSource source;
  if (!instanceName.Empty()) {
    source.typeName = instanceName;
  } else {
    char generated[32];
    std::snprintf(generated, sizeof(generated), kGeneratedNameFormat, ++g_namedObjectCounter);
    source.typeName = generated;
  }
  source.name = objectName;
  // "object/node" (or "object\node"): the placement follows that node.
  const std::string_view path = attachmentPath.View();
  if (!path.empty()) {
    const size_t split = path.find_first_of("/\\");
    const std::string_view objectPart = path.substr(0, split);
    const std::string_view nodePart = split == std::string_view::npos ? std::string_view() : path.substr(split + 1);
    for (CompositeObject* object : LiveObjects()) {
      if (object->GetName().View() != objectPart) continue;
      ModelObject* part = ModelPartOf(object);
      if (part == nullptr || part->model == nullptr) break;
      const SceneNode* node = nodePart.empty() ? part->model->OwnNode() : part->model->FindNodeByName(nodePart);
      if (node != nullptr) {
        source.placement = node->world;
        source.placement.RemoveScale();
      }
      break;
    }
  }
  ObjectInitContext context;
  context.source = &source;
  context.strings[2] = typeName;
  context.strings[3] = objectName.Empty() ? source.typeName : objectName;
  CompositeObject* object = CreateObjectFromContext(&context, nullptr);
  return object != nullptr ? object->scriptObject : ScriptRef();
}

ScriptRef GetGlobalObjectScriptObject(std::string_view name) {
  ScriptEnvironment* environment = GetScriptEnvironment();
  const ScriptRef held = environment != nullptr ? environment->FindGlobalObject(name) : ScriptRef();
  // A weak holder says nothing of its target's type: the target counts only
  // when it is one of the live scene objects, so nothing else is read as one.
  void* native = WeakHolder::NativeOf(held.Get());
  if (native != nullptr) {
    for (CompositeObject* object : LiveObjects()) {
      if (object == native && object->scriptObject) return object->scriptObject;
    }
  }
  kUnknownGlobalSite.Log({name});
  return ScriptRef();
}

ScriptRef SpawnTemplateObject(ScriptVm* vm, const EngineString& name, ScriptObject* argument, const EngineString& text) {
  // The document class keeps its document in the native part itself.
  const MemberDocument* payload = nullptr;
  if (argument != nullptr && !argument->IsDestroyed() && argument->HasNativePart()) {
    payload = static_cast<const MemberDocument*>(argument->NativePartAddress()->Embedded());
  }
  const Scene* scene = GetGlobalScene();
  if (scene->HasTemplate(name.View(), payload) || scene->HasTemplateByName(name.View())) {
    return SpawnObjectFromTemplate(name, payload, text, &TemplateSpawnDefaults::Position, &TemplateSpawnDefaults::AxisA,
                                   &TemplateSpawnDefaults::AxisB, &TemplateSpawnDefaults::Scale);
  }
  kUnknownTemplateSite.Log({name.View()});
  if (vm != nullptr) RaiseScriptError(vm, kTemplateError);
  return ScriptRef();
}

int32_t ReloadModelObjects(std::string_view name) {
  if (name.empty()) return 0;
  const ModelResource* resource = GetModelRegistry()->LoadResource(name);
  if (resource == nullptr) {
    RefreshWorldManager();
    return 0;
  }
  struct Reload {
    ModelObject* part;
    Matrix4 placement;
  };
  std::vector<Reload> reloads;
  for (CompositeObject* object : LiveObjects()) {
    if ((object->activationState & CompositeObject::QueuedFlag) != 0) continue;
    ModelObject* part = ModelPartOf(object);
    if (part == nullptr || ResourceOfPart(part) != resource) continue;
    // Where the entity stands, as for a replaced model descriptor: the
    // model's world matrix holds the descriptor's scale already.
    Matrix4 placement;
    if (Entity* entity = part->GetEntity()) placement = entity->WorldMatrix();
    part->OnDestroy();
    reloads.push_back(Reload{part, placement});
  }
  RefreshWorldManager();
  const EngineString modelName(name);
  for (const Reload& reload : reloads) {
    reload.part->RecreateModel(reload.placement, modelName);
    // The owner is given its own descriptor again: its parts take it anew
    // over the recreated model.
    CompositeObject* owner = reload.part->Owner();
    if (owner != nullptr && owner->descriptor) owner->SetDescriptor(owner->descriptor.GetAs<ObjectDescriptor>());
  }
  return static_cast<int32_t>(reloads.size());
}

// ---- bindings ------------------------------------------------------------------------

namespace {

bool ObjectExistsThunk(ScriptVm* vm, ScriptObject*, int32_t argc, ScriptValue* argv, ScriptValue* result) {
  if (!BeginFunctionCall(vm, argc, 1, argv)) return true;
  ScriptArguments args(vm, argv);
  const EngineString& name = args.String(0);
  if (args.Failed()) return true;
  ReturnBool(result, ObjectExists(name.View()));
  return EndCall(vm);
}

bool RefreshThunk(ScriptVm* vm, ScriptObject*, int32_t argc, ScriptValue* argv, ScriptValue*) {
  if (!BeginFunctionCall(vm, argc, 0, argv)) return true;
  RefreshWorldManager();
  return EndCall(vm);
}

bool GlobalObjectThunk(ScriptVm* vm, ScriptObject*, int32_t argc, ScriptValue* argv, ScriptValue* result) {
  if (!BeginFunctionCall(vm, argc, 1, argv)) return true;
  ScriptArguments args(vm, argv);
  const EngineString& name = args.String(0);
  if (args.Failed()) return true;
  ReturnObject(result, GetGlobalObjectScriptObject(name.View()));
  return EndCall(vm);
}

bool SpawnTemplateThunk(ScriptVm* vm, ScriptObject*, int32_t argc, ScriptValue* argv, ScriptValue* result) {
  if (!BeginFunctionCall(vm, argc, 5, argv)) return true;
  ScriptArguments args(vm, argv);
  const EngineString name = args.String(0);
  ScriptObject* argument = args.Object(1);
  const EngineString text = args.String(2);
  (void)args.String(3);
  (void)args.Float(4);
  if (args.Failed()) return true;
  ReturnObject(result, SpawnTemplateObject(vm, name, argument, text));
  return EndCall(vm);
}

bool ActivateThunk(ScriptVm* vm, ScriptObject*, int32_t argc, ScriptValue* argv, ScriptValue*) {
  if (!BeginFunctionCall(vm, argc, 1, argv)) return true;
  ScriptArguments args(vm, argv);
  const EngineString& name = args.String(0);
  if (args.Failed()) return true;
  ActivateObjectsByModelName(name.View());
  return EndCall(vm);
}

bool SpawnAttachedThunk(ScriptVm* vm, ScriptObject*, int32_t argc, ScriptValue* argv, ScriptValue* result) {
  if (!BeginFunctionCall(vm, argc, 5, argv)) return true;
  ScriptArguments args(vm, argv);
  const EngineString type = args.String(0);
  const EngineString path = args.String(1);
  const EngineString instance = args.String(2);
  const EngineString object = args.String(3);
  (void)args.Bool(4);
  if (args.Failed()) return true;
  ReturnObject(result, SpawnAttachedObject(type, path, instance, object));
  return EndCall(vm);
}

bool ReloadThunk(ScriptVm* vm, ScriptObject*, int32_t argc, ScriptValue* argv, ScriptValue* result) {
  if (!BeginFunctionCall(vm, argc, 1, argv)) return true;
  ScriptArguments args(vm, argv);
  const EngineString& name = args.String(0);
  if (args.Failed()) return true;
  ReturnInt(result, ReloadModelObjects(name.View()));
  return EndCall(vm);
}

template <int32_t Arity>
bool CountOnlyThunk(ScriptVm* vm, ScriptObject*, int32_t argc, ScriptValue* argv, ScriptValue*) {
  if (!BeginFunctionCall(vm, argc, Arity, argv)) return true;
  return EndCall(vm);
}

using namespace expect;

struct GlobalFunction {
  uint32_t hash;
  ScriptMethodThunk thunk;
  ScriptSignatureChecker checker;
};

const GlobalFunction kFunctions[] = {
    {0xee30bc2bu, &ObjectExistsThunk, &CheckSignatureOf<Bool, String>},
    {0x5d80cde4u, &CountOnlyThunk<3>, &CheckSignatureOf<Void, String, String, Float>},
    {0xcbdd9d40u, &RefreshThunk, &CheckSignatureOf<Void>},
    {0xd3d318d3u, &GlobalObjectThunk, &CheckSignatureOf<AnyObject, String>},
    {0x0f71bf39u, &CountOnlyThunk<2>, &CheckSignatureOf<Void, String, String>},
    {0xc48a13bcu, &SpawnTemplateThunk, &CheckSignatureOf<AnyObject, String, ClassED82B86C, String, String, Float>},
    {0xb28a19edu, &ActivateThunk, &CheckSignatureOf<Void, String>},
    {0x8e1ac030u, &CountOnlyThunk<2>, &CheckSignatureOf<Void, String, String>},
    {0x8402a873u, &SpawnAttachedThunk, &CheckSignatureOf<AnyObject, String, String, String, String, Bool>},
    {0x2288ce4du, &ReloadThunk, &CheckSignatureOf<Int, String>},
};

}  // namespace

void BindSceneObjectFunctions(ScriptEnvironment* environment) {
  if (environment == nullptr) return;
  for (const GlobalFunction& f : kFunctions) {
    ScriptVm::BindMethod(environment->GlobalScope(), f.hash, f.thunk, f.checker, nullptr);
  }
}

namespace {

// Registers the binders of the listed functions, in list order; a hash
// that has a handler already is left as it is.
void RegisterFunctionHandlers(ScriptEnvironment* environment, const uint32_t* hashes, size_t count) {
  if (environment == nullptr) return;
  for (size_t i = 0; i < count; ++i) {
    if (environment->HandlerCount(hashes[i]) > 0) continue;
    for (const GlobalFunction& f : kFunctions) {
      if (f.hash != hashes[i]) continue;
      const GlobalFunction* function = &f;
      // Each binder binds its function when the environment binds its globals.
      const ScriptEnvironmentHandler handler([function](ScriptClass* global) {
        if (global != nullptr) {
          ScriptVm::BindMethod(global->Scope(), function->hash, function->thunk, function->checker, nullptr);
        }
      });
      environment->RegisterHash(f.hash, &handler);
    }
  }
}

}  // namespace

void RegisterSceneObjectHandlers(ScriptEnvironment* environment) {
  RegisterFunctionHandlers(environment, SceneObjectFunctionHashes, std::size(SceneObjectFunctionHashes));
}

void RegisterObjectModelFunctionHandlers(ScriptEnvironment* environment) {
  RegisterFunctionHandlers(environment, ObjectModelFunctionHashes, std::size(ObjectModelFunctionHashes));
}

void UnregisterObjectModelFunctionHandlers(ScriptEnvironment* environment) {
  if (environment == nullptr) return;
  for (uint32_t hash : ObjectModelFunctionHashes) environment->Unregister(hash);
}

void RegisterObjectDocumentHandlers(ScriptEnvironment* environment) {
  RegisterFunctionHandlers(environment, ObjectDocumentFunctionHashes, std::size(ObjectDocumentFunctionHashes));
}

void RunObjectModelStartupSteps(void*) {
  RequestScriptRegistration(&RegisterSceneObjectHandlers);
  RequestScriptRegistration(&RegisterObjectDocumentHandlers);
}

void InstallObjectModelStartupHook() {
  FrameGraphHooks hooks = GetFrameGraphHooks();
  hooks.objectModelStartup = &RunObjectModelStartupSteps;
  SetFrameGraphHooks(&hooks);
}

void RemoveObjectModelStartupHook() {
  FrameGraphHooks hooks = GetFrameGraphHooks();
  if (hooks.objectModelStartup == &RunObjectModelStartupSteps) {
    hooks.objectModelStartup = nullptr;
    SetFrameGraphHooks(&hooks);
  }
  CancelScriptRegistration(&RegisterSceneObjectHandlers);
  CancelScriptRegistration(&RegisterObjectDocumentHandlers);
  if (ScriptEnvironment* environment = GetScriptEnvironment()) {
    for (uint32_t hash : SceneObjectFunctionHashes) environment->Unregister(hash);
    for (uint32_t hash : ObjectDocumentFunctionHashes) environment->Unregister(hash);
  }
}

void UnregisterSceneObjectHandlers(ScriptEnvironment* environment) {
  if (environment == nullptr) return;
  for (const GlobalFunction& f : kFunctions) environment->Unregister(f.hash);
}

ObjectDescriptor* NewOneNodeModelObjectDescriptor(std::string_view objectName, std::string_view modelName,
                                                  std::string_view nodeName) {
  if (GetModelRegistry()->LoadResource(modelName) == nullptr) {
    auto resource = std::make_unique<ModelResource>();
    resource->name = EngineString(modelName);
    ModelNodeTemplate node;
    node.name = EngineString(nodeName);
    resource->nodes.push_back(static_cast<ModelNodeTemplate&&>(node));
    GetModelRegistry()->AddResource(std::move(resource));
  }
  auto* descriptor = new ObjectDescriptor();
  descriptor->name = EngineString(objectName);
  if (ModelDescriptor* model = NewModelDescriptor()) {
    model->modelName.SetText(modelName);
    descriptor->layout.AddPart(model);
    DescriptorBase::Release(model);
  }
  return descriptor;
}

CompositeObject* CreateNamedObjectAt(ObjectDescriptor* descriptor, const EngineString& name, const Matrix4& placement) {
  ObjectSource source;
  source.name = name;
  source.placement = placement;
  ObjectInitContext context;
  context.source = &source;
  context.strings[3] = source.name;
  return CreateObjectFromDescriptor(CountedRef::Adopt(descriptor), &context);
}

}  // namespace engine

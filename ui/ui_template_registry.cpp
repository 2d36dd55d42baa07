/*
 * Answers template lookups by class name from the UI class descriptors and turns a descriptor type
 * plus a document into a script object. Creation reads the document into a record, wraps that in a
 * native instance and hands it to the new object's initializer. Saving goes the other way: the
 * installed hook finds the instance in the object and writes its record to a document.
 * Installation and removal set or clear the registry and the hooks together.
 */
#include "ui/ui_template_registry.h"

#include <new>

#include "engine/document/member_document.h"
#include "engine/script/script_environment.h"
#include "script/utility/templates.h"
#include "script/utility/native_box.h"
#include "core/objects/ui_class_desc.h"

namespace engine {

namespace {

using InstanceBox = script::NativeBox<UiTemplateInstance>;

class UiTemplateRegistry final : public TemplateClassRegistry {
 public:
  bool HasEntry(std::string_view className) const override {
    return GetUiClassDesc()->FindByName(className) != nullptr;
  }
  bool RemoveEntry(std::string_view className) override {
    ClassEntry* entry = GetUiClassDesc()->FindByName(className);
    return entry != nullptr && GetUiClassDesc()->RemoveEntry(entry, -1);
  }
  const void* FindType(std::string_view className) const override { return GetUiClassDesc()->FindType(className); }
  ScriptRef CreateInstance(std::string_view instanceName, const void* type, const MemberDocument& document) override {
    ScriptRef out;
    // The cast is unchecked, so type must really point to a MemberDesc or be null.
    const auto* memberType = static_cast<const MemberDesc*>(type);
    ScriptEnvironment* environment = GetScriptEnvironment();
    if (memberType == nullptr || environment == nullptr) return out;
    RecordDescriptor* descriptor = CreateRecordFromMember(memberType, &document, nullptr);
    if (descriptor == nullptr) return out;
    auto* instance = new (std::nothrow) UiTemplateInstance();
    if (instance == nullptr) {
      // No instance owns the record yet, so its count is given back here. Once it is stored in the
      // instance, the destructor does this.
      CountedObject::Release(descriptor);
      return out;
    }
    instance->name = EngineString(instanceName);
    instance->descriptor = descriptor;
    const ClassRef scriptClass = environment->BuildClass(memberType->name.View());
    ScriptVm* vm = environment->Vm();
    // Objects of a template class hold their instance as the native part.
    InstanceBox::SetCallbacks(scriptClass.Get());
    // The object takes the instance when its initializer runs (Install
    // deletes it on failure); until then it is ours.
    bool taken = false;
    ScriptConstructionRecord record;
    record.initializer = [instance, &taken](ScriptObject* object, void*) {
      // Set before Install, whose failure already deletes the instance; setting it only on success
      // would lead to a second delete below.
      taken = true;
      return InstanceBox::Install(object, instance);
    };
    if (scriptClass.Get() == nullptr || vm == nullptr ||
        !vm->CreateObjectWith(vm->ObjectAllocator(), scriptClass, &record, &out)) {
      out.Reset();
    }
    // Reached with taken still false when the class or VM is null, or when creation failed before
    // the initializer ran. The delete also releases the record.
    if (!taken) delete instance;
    return out;
  }
};

// A saved template holds the values its instance was made with (and those
// scripts changed since), so the next instance made of it starts from them.
bool WriteInstanceDocument(ScriptObject* object, MemberDocument* out) {
  const UiTemplateInstance* instance = GetUiTemplateInstance(ScriptRef(object));
  // An object without a template instance, or one without a record, reports false and leaves the
  // document untouched.
  if (instance == nullptr || instance->descriptor == nullptr) return false;
  instance->descriptor->WriteMember(*out);
  return true;
}

}  // namespace

UiTemplateInstance::~UiTemplateInstance() { CountedObject::Release(descriptor); }

const UiTemplateInstance* GetUiTemplateInstance(const ScriptRef& object) { return InstanceBox::Of(object); }

TemplateClassRegistry* GetUiTemplateRegistry() {
  static UiTemplateRegistry registry;
  return &registry;
}

void InstallUiTemplates() {
  SetTemplateClassRegistry(GetUiTemplateRegistry());
  script::TemplateHooks hooks;
  hooks.objectToDocument = &WriteInstanceDocument;
  script::SetTemplateHooks(&hooks);
}

void RemoveUiTemplates() {
  // Compared by address, which works because the registry is a single static object. If another
  // registry has been set since, both it and the hooks stay.
  if (GetTemplateClassRegistry() != GetUiTemplateRegistry()) return;
  SetTemplateClassRegistry(nullptr);
  script::SetTemplateHooks(nullptr);
}

}  // namespace engine

#include "services/documents/document_report.h"

#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

#include "engine/script/environment_scope.h"
#include "engine/script/script_environment.h"
#include "engine/startup/service_registry.h"
#include "platform/online/online_platform.h"
#include "platform/scriptvm/script_vm.h"
#include "script/jobbindings/native_class.h"
#include "script/values/promise.h"
#include "services/documents/document_classes.h"
#include "services/documents/document_functions.h"
#include "services/documents/completion_handlers.h"
#include "services/documents/document_settings.h"
#include "services/documents/file_entry_store.h"
#include "services/documents/item_tracker.h"
#include "services/documents/named_entry_list.h"
#include "services/documents/service_document_module.h"

namespace engine {

namespace {

// Two entries written at once by one store and read back by another over
// the same folder (a folder of the run's own, removed afterwards).
int32_t EntriesInFiles() {
  std::error_code error;
  const std::filesystem::path base = std::filesystem::temp_directory_path(error);
  if (error) return 0;
  std::string folder = (base / "service-documents-XXXXXX").string();
  if (mkdtemp(folder.data()) == nullptr) return 0;
  int32_t found = 0;
  {
    const StoreKeyPair key;
    const uint8_t first[] = {'o', 'n', 'e'};
    const uint8_t second[] = {'t', 'w', 'o'};
    EncodedEntryStore writer(folder);
    writer.WriteNow(key, "first", first, sizeof(first));
    writer.WriteNow(key, "second", second, sizeof(second));
    EncodedEntryStore reader(folder);
    EngineArray value;
    for (const char* name : {"first", "second"}) found += reader.GetValue(key, name, &value) ? 1 : 0;
    value.Free();
  }
  std::filesystem::remove_all(folder, error);
  return found;
}

}  // namespace

void PrintServiceDocumentsReport(std::FILE* out) {
  const int32_t files = EntriesInFiles();

  // A list on an identity; its tracker starts from the catalog setting. The
  // service is taken as unavailable, so nothing is asked over the network:
  // the platform's flagged names and a record result arrive by hand.
  const MemberDocument savedCatalog = ItemCatalogSetting.Value();
  MemberDocument catalog;
  MemberDocument::ParseView(R"([{"key":"k1","name":"shield"},{"key":"k2","name":"sword"},{"key":"k3","name":"map"}])",
                            catalog);
  ItemCatalogSetting.SetValue(catalog);
  const bool available = platform::IsServiceAvailable();
  platform::SetServiceAvailable(false);
  int32_t items = 0;
  int32_t found = 0;
  int32_t entries = 0;
  {
    NamedEntryList list;
    list.OpenWith("player", "player display");
    ItemTracker* tracker = list.Tracker();
    if (tracker != nullptr) {
      tracker->RefreshFlaggedNames();
      platform::SetItemSourceAnswers({{EngineString("k1"), false, 1}}, {});
      platform::DeliverItemSources();
      TrackedItem& sword = tracker->MutableItems()[1];
      sword.sourceFlags = static_cast<uint8_t>(sword.sourceFlags | ItemInRecords);
      sword.count = 1;
      tracker->UpdateItem(sword);
      items = static_cast<int32_t>(tracker->Items().size());
      for (const TrackedItem& item : tracker->Items()) found += item.state != 0 ? 1 : 0;
    }
    entries = list.EntryCount();
    list.Close();
  }
  platform::SetItemSourceAnswers({}, {});
  platform::SetServiceAvailable(available);
  ItemCatalogSetting.SetValue(savedCatalog);
  std::fprintf(out, "documents: %d entries in files, %d tracker items (%d found), %d list entries\n", files,
               items, found, entries);
}

void PrintServiceScriptsReport(std::FILE* out) {
  // The module's classes and its two global functions, reached only through
  // their bindings.
  // The process-wide environment (one of its own when none is installed).
  ScriptEnvironmentScope scriptScope;
  ScriptVm& vm = scriptScope.Vm();
  ScriptEnvironment& environment = scriptScope.Environment();
  constexpr uint32_t kClasses[] = {StringPairIntClassHash, ActiveServiceClassHash, NamedEntryListClassHash,
                                   ObjectPairClassHash,    ObjectHolderClassHash,  IntegerValueClassHash,
                                   TaskQueueHandleClassHash, ServiceManagerClassHash, ServiceOwnerClassHash};
  // The module's own start-up registers the classes, the two global
  // functions and the text pairs' value entry (the module stopped with the
  // run); the classes are built by their hashes.
  ServiceRegistry registry;
  const bool started = ServiceDocumentModule::Init(&registry);
  for (uint32_t hash : kClasses) environment.BuildClass(hash);
  environment.BindGlobalFunctions();

  // The command changes the setting; the run's own value comes back after.
  const std::string saved =
      "set " + std::string(LocalUserNameSettingName) + " " + std::string(LocalUserNameSetting.Value().View());
  bool active = false;
  bool ran = false;
  std::string userName = "none";
  bool received = false;
  {
    ScriptRef owner;
    vm.CreateObject(vm.ObjectAllocator(), DocumentClassHandle(ServiceOwnerClassHash)->Get(), &owner);
    ScriptValue result;
    ScriptValue args[2] = {ScriptValue::FromBool(true), ScriptValue::FromObject(owner.Get())};
    vm.InvokeByHash(nullptr, CreateServiceManagerFunction, 2, args, &result);
    ScriptRef manager(result.AsObject());
    ScriptValue none;
    vm.InvokeByHash(manager.Get(), 0x5f103c05u, 0, nullptr, &none);  // start
    ScriptValue isActive;
    vm.InvokeByHash(manager.Get(), 0xd9adb736u, 0, nullptr, &isActive);
    active = isActive.Is(ScriptValueTag::Bool) && isActive.AsBool();
    ScriptValue serviceValue, queueValue;
    vm.InvokeByHash(manager.Get(), 0x12b07dd1u, 0, nullptr, &serviceValue);
    vm.InvokeByHash(manager.Get(), 0x973f2e4eu, 0, nullptr, &queueValue);
    ScriptRef service(serviceValue.Is(ScriptValueTag::Object) ? serviceValue.AsObject() : nullptr);
    ScriptRef queue(queueValue.Is(ScriptValueTag::Object) ? queueValue.AsObject() : nullptr);
    // The command names the local user; the queue's name query answers it.
    ScriptValue command = ScriptValue::FromString("set services.localUserName Robin");
    ran = vm.InvokeByHash(service.Get(), 0xb39b2fccu, 1, &command, &none);
    ScriptValue pair = ScriptValue::FromObject(nullptr);
    ScriptValue promise;
    vm.InvokeByHash(queue.Get(), 0xfed87424u, 1, &pair, &promise);
    const Promise* answer = promise.Is(ScriptValueTag::Object) ? Promise::OfObject(promise.AsObject()) : nullptr;
    if (answer != nullptr && answer->GetState() == Promise::Resolved && answer->Value().Is(ScriptValueTag::String))
      userName = std::string(answer->Value().AsString()->View());
    // The answered name goes to a text pair through its value entry.
    ScriptRef textPair;
    vm.CreateObject(vm.ObjectAllocator(), DocumentClassHandle(StringPairIntClassHash)->Get(), &textPair);
    received = SendTextToScriptObject(textPair, userName) && StringPairIntOf(textPair) != nullptr &&
               StringPairIntOf(textPair)->first.View() == userName;
    vm.InvokeByHash(manager.Get(), 0x63451129u, 0, nullptr, &none);  // stop
  }
  GetSettings()->Execute(TextRef(saved), false);
  if (started) ServiceDocumentModule::Shutdown(&registry);
  std::fprintf(out, "scripts: a script-made manager went %s, %s a command, user name %s%s\n",
               active ? "Active" : "nowhere", ran ? "ran" : "did not run", userName.c_str(),
               received ? ", taken by a text pair's value receiver" : "");
}

}  // namespace engine

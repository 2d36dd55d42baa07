#include "services/documents/document_bindings.h"

#include <utility>

#include "script/binding/field_thunks.h"
#include "script/binding/thunk.h"
#include "services/documents/active_service.h"
#include "services/documents/document_classes.h"
#include "services/documents/document_signatures.h"
#include "services/documents/named_entry_list.h"
#include "services/documents/service_manager.h"

namespace engine {

namespace {

namespace sig = document_signatures;


// ---- The active service: each thunk calls one virtual operation.

template <void (ActiveService::*Op)(EngineString*) const>
bool ServiceTextThunk(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* argv, ScriptValue* result) {
  return NativeMethodCall<ActiveService, 0>(vm, self, argc, argv, [result](ActiveService* s, ScriptArguments&) {
    ScriptValue local;
    EngineString text;
    (s->*Op)(&text);
    local.SetString(std::move(text));  // the text moves in: no second copy
    local.MoveInto(result);
  });
}

template <bool (ActiveService::*Op)(ScriptRef*) const>
bool ServicePromiseThunk(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* argv, ScriptValue* result) {
  return NativeMethodCall<ActiveService, 0>(vm, self, argc, argv, [result](ActiveService* s, ScriptArguments&) {
    ScriptRef promise;
    (s->*Op)(&promise);
    ReturnObject(result, std::move(promise));
  });
}

template <void (ActiveService::*Op)()>
bool ServiceVoidThunk(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* argv, ScriptValue*) {
  return NativeMethodCall<ActiveService, 0>(vm, self, argc, argv, [](ActiveService* s, ScriptArguments&) { (s->*Op)(); });
}

bool ServiceIdentityThunk(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* argv, ScriptValue* result) {
  return NativeMethodCall<ActiveService, 0>(vm, self, argc, argv, [result](ActiveService* s, ScriptArguments&) {
    ScriptRef pair;
    s->GetIdentityValue(&pair);
    ReturnObject(result, std::move(pair));
  });
}

bool ServiceRecordValuesThunk(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* argv, ScriptValue*) {
  return NativeMethodCall<ActiveService, 3>(vm, self, argc, argv, [](ActiveService* s, ScriptArguments& a) {
    ScriptRef record = a.ObjectRef(0);
    const int32_t first = a.Int(1);
    const int32_t second = a.Int(2);
    if (!a.Failed()) s->LogRecordWithValues(record, first, second);
  });
}

bool ServiceRecordIntThunk(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* argv, ScriptValue* result) {
  return NativeMethodCall<ActiveService, 1>(vm, self, argc, argv, [result](ActiveService* s, ScriptArguments& a) {
    ScriptRef record = a.ObjectRef(0);
    if (!a.Failed()) ReturnInt(result, s->LogRecordInt(record));
  });
}

template <void (ActiveService::*Op)(const ScriptRef&)>
bool ServiceObjectThunk(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* argv, ScriptValue*) {
  return NativeMethodCall<ActiveService, 1>(vm, self, argc, argv, [](ActiveService* s, ScriptArguments& a) {
    ScriptRef object = a.ObjectRef(0);
    if (!a.Failed()) (s->*Op)(object);
  });
}

template <bool (ActiveService::*Op)(const ScriptRef&)>
bool ServiceObjectBoolThunk(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* argv, ScriptValue* result) {
  return NativeMethodCall<ActiveService, 1>(vm, self, argc, argv, [result](ActiveService* s, ScriptArguments& a) {
    ScriptRef object = a.ObjectRef(0);
    if (!a.Failed()) ReturnBool(result, (s->*Op)(object));
  });
}

bool ServiceTextPairThunk(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* argv, ScriptValue*) {
  return NativeMethodCall<ActiveService, 2>(vm, self, argc, argv, [](ActiveService* s, ScriptArguments& a) {
    const EngineString& first = a.String(0);
    const EngineString& second = a.String(1);
    if (!a.Failed()) s->LogTextPair(first.View(), second.View());
  });
}

template <auto Op>
bool ServiceTextArgThunk(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* argv, ScriptValue*) {
  return NativeMethodCall<ActiveService, 1>(vm, self, argc, argv, [](ActiveService* s, ScriptArguments& a) {
    const EngineString& text = a.String(0);
    if (!a.Failed()) (s->*Op)(text.View());
  });
}

bool ServiceQueueCommandThunk(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* argv,
                              ScriptValue* result) {
  return NativeMethodCall<ActiveService, 1>(vm, self, argc, argv, [result](ActiveService* s, ScriptArguments& a) {
    const EngineString& name = a.String(0);
    if (a.Failed()) return;
    ScriptRef promise;
    s->QueueCommand(&promise, name.View());
    ReturnObject(result, std::move(promise));
  });
}

bool ServiceBackgroundJobThunk(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* argv, ScriptValue*) {
  return NativeMethodCall<ActiveService, 0>(vm, self, argc, argv,
                                        [](ActiveService* s, ScriptArguments&) { s->StartBackgroundJob(); });
}

bool ServiceSwitchThunk(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* argv, ScriptValue*) {
  return NativeMethodCall<ActiveService, 1>(vm, self, argc, argv, [](ActiveService* s, ScriptArguments& a) {
    const bool on = a.Bool(0);
    if (!a.Failed()) s->SetSwitch(on);
  });
}

using ActiveServiceTable = ScriptBindingTableOf<ActiveServiceEntryCount>;

void BuildActiveServiceBindings(ActiveServiceTable& t) {
  using S = ActiveService;
  t.AddMethod(0x02628345u, &ServiceIdentityThunk, sig::kStringPair, t.Slot(0));
  t.AddMethod(0x18faf2afu, &ServiceTextThunk<&S::GetServiceText>, sig::kString, t.Slot(1));
  t.AddMethod(0xc7bdb750u, &ServicePromiseThunk<&S::ResolvedTextPromise>, sig::kPromise, t.Slot(2));
  t.AddMethod(0x7cc6141fu, &ServiceTextThunk<&S::GetSecondText>, sig::kString, t.Slot(3));
  t.AddMethod(0x03daa207u, &ServiceRecordValuesThunk, sig::kVoidStringPairIntIntInt, t.Slot(4));
  t.AddMethod(0xc3777b1bu, &ServiceRecordIntThunk, sig::kIntStringPairInt, t.Slot(5));
  t.AddMethod(0xb8dccd74u, &ServiceObjectThunk<&S::LogRecord>, sig::kVoidStringPairInt, t.Slot(6));
  t.AddMethod(0x4fe267cfu, &ServiceObjectBoolThunk<&S::LogRecordBool>, sig::kBoolStringPairInt, t.Slot(7));
  t.AddMethod(0xcfa837c8u, &ServiceVoidThunk<&S::FrameUpdate>, sig::kVoid, t.Slot(8));
  t.AddMethod(0xbed7bcddu, &ServiceTextPairThunk, sig::kVoidStringString, t.Slot(9));
  t.AddMethod(0xbf64240eu, &ServiceTextArgThunk<&S::LogText>, sig::kVoidString, t.Slot(10));
  t.AddMethod(0x2bedfac0u, &ServiceQueueCommandThunk, sig::kPromiseString, t.Slot(11));
  t.AddMethod(0xa012fcd3u, &ServiceTextArgThunk<&S::ApplyText>, sig::kVoidString, t.Slot(12));
  t.AddMethod(0xb39b2fccu, &ServiceTextArgThunk<&S::ExecuteCommand>, sig::kVoidString, t.Slot(13));
  t.AddMethod(0xc12446fcu, &ServiceBackgroundJobThunk, sig::kVoid, t.Slot(14));
  t.AddMethod(0x7b0972e6u, &ServiceTextThunk<&S::GetThirdText>, sig::kString, t.Slot(15));
  t.AddMethod(0xec1a36abu, &ServiceObjectThunk<&S::UseObject>, sig::kVoidClass40ACADD9, t.Slot(16));
  t.AddMethod(0xd2309824u, &ServiceObjectBoolThunk<&S::TestPair>, sig::kBoolStringPair, t.Slot(17));
  t.AddMethod(0xb9a3d249u, &ServiceSwitchThunk, sig::kVoidBool, t.Slot(18));
  t.AddMember(ServicePairEventMember, t.Slot(19));
  t.AddMember(ServiceEventBMember, t.Slot(20));
  t.AddMember(ServiceEventCMember, t.Slot(21));
  t.AddMember(ServiceEventEMember, t.Slot(22));
  t.AddMember(ServiceEventDMember, t.Slot(23));
  t.AddMethod(0xc5216ed0u, &ServicePromiseThunk<&S::EmptyPromise>, sig::kPromise, t.Slot(24));
  t.AddMethod(0x16646570u, &ServiceVoidThunk<&S::Refresh>, sig::kVoid, t.Slot(25));
  t.AddMember(ServiceEventAMember, t.Slot(26));
  t.AddMethod(0x69783867u, &ServicePromiseThunk<&S::IdentityRequestPromise>, sig::kPromise, t.Slot(27));
}

// ---- The service manager and its queue handle.

template <void (ServiceManager::*Op)()>
bool ManagerVoidThunk(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* argv, ScriptValue*) {
  return NativeMethodCall<ServiceManager, 0>(vm, self, argc, argv, [](ServiceManager* m, ScriptArguments&) { (m->*Op)(); });
}

template <auto Op>
bool ManagerBoolThunk(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* argv, ScriptValue* result) {
  return NativeMethodCall<ServiceManager, 0>(vm, self, argc, argv,
                                         [result](ServiceManager* m, ScriptArguments&) { ReturnBool(result, (m->*Op)()); });
}

template <void (ServiceManager::*Op)(ScriptRef*) const>
bool ManagerObjectThunk(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* argv, ScriptValue* result) {
  return NativeMethodCall<ServiceManager, 0>(vm, self, argc, argv, [result](ServiceManager* m, ScriptArguments&) {
    ScriptRef object;
    (m->*Op)(&object);
    ReturnObject(result, std::move(object));
  });
}

bool ManagerPairThunk(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* argv, ScriptValue*) {
  return NativeMethodCall<ServiceManager, 1>(vm, self, argc, argv, [](ServiceManager* m, ScriptArguments& a) {
    ScriptRef pair = a.ObjectRef(0);
    if (!a.Failed()) m->UsePair(pair);
  });
}

bool ManagerLocaleThunk(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* argv, ScriptValue* result) {
  return NativeMethodCall<ServiceManager, 0>(vm, self, argc, argv, [result](ServiceManager* m, ScriptArguments&) {
    EngineString text;
    m->GetLocaleText(&text);
    ReturnString(result, text.View());
  });
}

using ServiceManagerTable = ScriptBindingTableOf<ServiceManagerMethodCount + ServiceManagerMemberCount>;

void BuildServiceManagerBindings(ServiceManagerTable& t) {
  using M = ServiceManager;
  t.AddMethod(0x5f103c05u, &ManagerVoidThunk<&M::Start>, sig::kVoid, t.Slot(0));
  t.AddMethod(0x63451129u, &ManagerVoidThunk<&M::Stop>, sig::kVoid, t.Slot(1));
  t.AddMethod(0xd9adb736u, &ManagerBoolThunk<&M::IsActive>, sig::kBool, t.Slot(2));
  t.AddMethod(0x12b07dd1u, &ManagerObjectThunk<&M::GetActiveServiceObject>, sig::kActiveService, t.Slot(3));
  t.AddMethod(0x973f2e4eu, &ManagerObjectThunk<&M::GetServiceQueryObject>, sig::kTaskQueueHandle, t.Slot(4));
  t.AddMethod(0x087ee6d1u, &ManagerVoidThunk<&M::Refresh>, sig::kVoid, t.Slot(5));
  t.AddMethod(0x45b12473u, &ManagerPairThunk, sig::kVoidStringPair, t.Slot(6));
  t.AddMethod(0x6ab4f0c5u, &ManagerLocaleThunk, sig::kString, t.Slot(7));
  t.AddMethod(0xcf204f2fu, &ManagerBoolThunk<&M::IsDeactivated>, sig::kBool, t.Slot(8));
  for (int32_t i = 0; i < ServiceManagerMemberCount; ++i)
    t.AddMember(ServiceManagerMembers[i], t.Slot(ServiceManagerMethodCount + i));
}

bool QueueUserNameThunk(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* argv, ScriptValue* result) {
  return NativeMethodCall<TaskQueueHandle, 1>(vm, self, argc, argv, [result](TaskQueueHandle* h, ScriptArguments& a) {
    ScriptRef pair = a.ObjectRef(0);
    if (a.Failed()) return;
    ScriptRef promise;
    h->RequestUserName(&promise, pair);
    ReturnObject(result, std::move(promise));
  });
}

bool QueueUserPictureThunk(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* argv, ScriptValue* result) {
  return NativeMethodCall<TaskQueueHandle, 2>(vm, self, argc, argv, [result](TaskQueueHandle* h, ScriptArguments& a) {
    ScriptRef pair = a.ObjectRef(0);
    const int32_t size = a.Int(1);
    if (a.Failed()) return;
    ScriptRef promise;
    h->RequestUserPicture(&promise, pair, size);
    ReturnObject(result, std::move(promise));
  });
}

// ---- The named-entry list.

bool ListOpenThunk(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* argv, ScriptValue*) {
  return NativeMethodCall<NamedEntryList, 1>(vm, self, argc, argv, [](NamedEntryList* list, ScriptArguments& a) {
    ScriptRef pair = a.ObjectRef(0);
    if (!a.Failed()) list->Open(&pair);
  });
}

bool ListCloseThunk(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* argv, ScriptValue*) {
  return NativeMethodCall<NamedEntryList, 0>(vm, self, argc, argv,
                                         [](NamedEntryList* list, ScriptArguments&) { list->Close(); });
}

bool ListIsOpenThunk(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* argv, ScriptValue* result) {
  return NativeMethodCall<NamedEntryList, 0>(vm, self, argc, argv, [result](NamedEntryList* list, ScriptArguments&) {
    ReturnBool(result, list->Tracker() != nullptr);
  });
}

bool ListEntryStateThunk(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* argv, ScriptValue* result) {
  return NativeMethodCall<NamedEntryList, 1>(vm, self, argc, argv, [result](NamedEntryList* list, ScriptArguments& a) {
    const EngineString& name = a.String(0);
    if (!a.Failed()) ReturnInt(result, list->GetEntryState(name.View()));
  });
}

bool ListLogLookupThunk(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* argv, ScriptValue*) {
  return NativeMethodCall<NamedEntryList, 1>(vm, self, argc, argv, [](NamedEntryList* list, ScriptArguments& a) {
    const EngineString& name = a.String(0);
    if (!a.Failed()) list->LogLookup(name.View());
  });
}

constexpr uint32_t kProperty = ScriptPropertyPlainField;

}  // namespace

ScriptBindingTable* GetActiveServiceBindings() {
  static ActiveServiceTable table(&BuildActiveServiceBindings);
  return &table;
}

ScriptBindingTable* GetServiceManagerBindings() {
  static ServiceManagerTable table(&BuildServiceManagerBindings);
  return &table;
}

ScriptBindingTable* GetTaskQueueHandleBindings() {
  using Table = ScriptBindingTableOf<2>;
  static Table table([](Table& t) {
    t.AddMethod(0xfed87424u, &QueueUserNameThunk, sig::kPromiseStringPair, t.Slot(0));
    t.AddMethod(0xdde2ef76u, &QueueUserPictureThunk, sig::kPromiseStringPairSize, t.Slot(1));
  });
  return &table;
}

ScriptBindingTable* GetBindingsD63D65AC() {
  using Table = ScriptBindingTableOf<7>;
  static Table table([](Table& t) {
    t.AddMember(EntryUpdateFirstMember, t.Slot(0));
    t.AddMember(EntryUpdateSecondMember, t.Slot(1));
    t.AddMethod(0xc6db3acau, &ListOpenThunk, sig::kVoidStringPair, t.Slot(2));
    t.AddMethod(0x1f094f52u, &ListCloseThunk, sig::kVoid, t.Slot(3));
    t.AddMethod(0xe40bba23u, &ListIsOpenThunk, sig::kBool, t.Slot(4));
    t.AddMethod(0x3c1430f8u, &ListEntryStateThunk, sig::kEntryStateText, t.Slot(5));
    t.AddMethod(0xb6afe14au, &ListLogLookupThunk, sig::kVoidText, t.Slot(6));
  });
  return &table;
}

ScriptBindingTable* GetBindingsBC630FBF() {
  using Table = ScriptBindingTableOf<3>;
  using R = StringPairInt;
  static Table table([](Table& t) {
    t.AddProperty(0xb633f53au, &TextFieldGet<R, &R::first>, &TextFieldSet<R, &R::first>, kProperty, t.Slot(0));
    t.AddProperty(0xeba84a0fu, &TextFieldGet<R, &R::second>, &TextFieldSet<R, &R::second>, kProperty, t.Slot(1));
    t.AddProperty(0xc3d23aedu, &IntFieldGet<R, &R::value>, &IntFieldSet<R, &R::value>, kProperty, t.Slot(2));
  });
  return &table;
}

ScriptBindingTable* GetBindingsF1D0E46C() {
  using Table = ScriptBindingTableOf<2>;
  using R = ObjectPair;
  static Table table([](Table& t) {
    t.AddProperty(0x3d0f65c6u, &ObjectFieldGet<R, &R::first>, &ObjectFieldSet<R, &R::first>, kProperty, t.Slot(0));
    t.AddProperty(0xe73b3a27u, &ObjectFieldGet<R, &R::second>, &ObjectFieldSet<R, &R::second>, kProperty,
                  t.Slot(1));
  });
  return &table;
}

ScriptBindingTable* GetObjectHolderBindings() {
  using Table = ScriptBindingTableOf<1>;
  using R = ObjectHolder;
  static Table table([](Table& t) {
    t.AddProperty(0x4570a247u, &ObjectFieldGet<R, &R::object>, &ObjectFieldSet<R, &R::object>, kProperty, t.Slot(0));
  });
  return &table;
}

ScriptBindingTable* GetIntegerValueBindings() {
  using Table = ScriptBindingTableOf<1>;
  using R = IntegerValue;
  static Table table([](Table& t) {
    t.AddProperty(0x1efd05f8u, &IntFieldGet<R, &R::value>, &IntFieldSet<R, &R::value>, kProperty, t.Slot(0));
  });
  return &table;
}

ScriptBindingTable* GetServiceOwnerBindings() {
  using Table = ScriptBindingTableOf<1>;
  using R = ServiceOwner;
  static Table table([](Table& t) {
    t.AddProperty(0xd4303649u, &ObjectFieldGet<R, &R::object>, &ObjectFieldSet<R, &R::object>, kProperty, t.Slot(0));
  });
  return &table;
}

}  // namespace engine

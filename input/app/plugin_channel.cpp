#include "input/app/plugin_channel.h"

#include <new>
#include <utility>

#include "core/events/engine_hooks.h"
#include "core/jobs/frame_scheduler.h"
#include "engine/log.h"
#include "engine/script/binding_table.h"
#include "engine/script/script_environment.h"
#include "input/app/plugin_loader.h"
#include "platform/scriptvm/script_vm.h"
#include "script/binding/signature.h"
#include "script/binding/thunk.h"
#include "script/jobbindings/native_class.h"
#include "script/utility/utility_signatures.h"
#include "script/values/script_containers.h"

namespace engine {

namespace {

constexpr LogSite kPostLog(3, "plug-in", "message from the plug-in");
constexpr LogSite kDroppedLog(4, "plug-in", "message dropped: no channel object");
constexpr LogSite kSendLog(3, "plug-in", "message to the plug-in");

constexpr int32_t SendSlot = 0;
constexpr int32_t OnMessageSlot = 1;

struct PluginChannelTraits
    : CountedClassTraits<PluginChannel, PluginChannelClassHash, InstanceHookKind::BindWeakSelf> {
  static ScriptBindingTable* Table() { return GetPluginChannelTable(); }
};
using PluginChannelScript = NativeScriptClass<PluginChannelTraits>;

PluginChannel* g_channel = nullptr;

// Send (string, array of strings). The array must be a live one whose
// elements are all strings: anything else is an argument error at 1 and
// nothing is sent.
bool SendEventThunk(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* argv, ScriptValue*) {
  if (argc != 2) return vm->ReportArgumentCount(argc, 2, argv);
  auto* channel = self != nullptr && self->HasNativePart() ? static_cast<PluginChannel*>(ResolveThunkSelf(self)) : nullptr;
  if (channel == nullptr) return vm->ReportBadSelf(self, argc, argv);
  vm->EnterCall(self, argc, argv);
  const EngineString* name = argv[0].AsString();
  if (name == nullptr) {
    vm->ReportArgumentType(0, "string");
    return EndCall(vm);
  }
  const ScriptArrayPayload* array = GetScriptArray(ScriptRef(argv[1].AsObject()));
  std::vector<EngineString> texts;
  bool strings = array != nullptr;
  for (int32_t i = 0; strings && i < array->Count(); ++i) {
    const EngineString* text = array->At(i).AsString();
    if (text == nullptr) {
      strings = false;
    } else {
      texts.push_back(*text);
    }
  }
  if (!strings) {
    vm->ReportArgumentType(1, "array of strings");
    return EndCall(vm);
  }
  channel->SendToHandler(name->View(), texts);
  return EndCall(vm);
}

bool GetPluginChannelThunk(ScriptVm* vm, ScriptObject*, int32_t argc, ScriptValue* argv, ScriptValue* result) {
  if (!BeginFunctionCall(vm, argc, 0, argv)) return true;
  ScriptRef object;
  GetPluginChannelObject(&object);
  ReturnObject(result, std::move(object));
  return EndCall(vm);
}

constexpr ExpectedType kChannelType = expect::Class(PluginChannelClassHash);
constexpr ScriptSignatureChecker kSendSignature = script::sig::Of<expect::Void, expect::String, script::sig::Array>;
constexpr ScriptSignatureChecker kGetChannelSignature = script::sig::Of<kChannelType>;

void BindGetPluginChannel(ScriptClass* global) {
  if (global != nullptr)
    ScriptVm::BindMethod(global->Scope(), GetPluginChannelFunctionHash, &GetPluginChannelThunk, kGetChannelSignature,
                         nullptr);
}

}  // namespace

PluginChannel* PluginChannel::Create() { return new (std::nothrow) PluginChannel(); }

void PluginChannel::Release(PluginChannel* channel) {
  if (channel != nullptr && channel->count_.fetch_sub(1, std::memory_order_acq_rel) == 1) delete channel;
}

PluginChannel::~PluginChannel() {
  DetachHandler();
  weakSelf.Release();
}

void PluginChannel::AttachHandler(PluginHandler* handler) {
  if (handler_ != nullptr || handler == nullptr) return;
  handler_ = handler;
  handler->OnAttached(this);
}

void PluginChannel::DetachHandler() {
  PluginHandler* handler = handler_;
  if (handler == nullptr) return;
  handler_ = nullptr;
  handler->OnDetached();
}

void PluginChannel::Post(std::string_view name, std::vector<EngineString>* arguments) {
  kPostLog.Log({name});
  Message message{EngineString(name), {}};
  if (arguments != nullptr) message.arguments.swap(*arguments);
  std::lock_guard<std::mutex> lock(lock_);
  pending_.push_back(std::move(message));
}

int32_t PluginChannel::Dispatch() {
  {
    std::lock_guard<std::mutex> lock(lock_);
    dispatching_.swap(pending_);
  }
  int32_t delivered = 0;
  ScriptVm* vm = GetScriptVm();
  const uint32_t handle = GetPluginChannelTable()->HandleAt(ScriptBindingTable::SlotOffsetOf(OnMessageSlot));
  for (const Message& message : dispatching_) {
    ScriptRef object = ScriptRef::FromWeak(weakSelf);
    if (!object || vm == nullptr) {
      kDroppedLog.Log({message.name.View()});
      continue;
    }
    ScriptRef array;
    if (NewScriptArray(&array, ScriptType::String())) {
      ScriptArrayPayload* payload = GetScriptArray(array);
      for (const EngineString& text : message.arguments)
        if (payload != nullptr) payload->PushBack(ScriptValue::FromString(text.View()));
    }
    ScriptValue arguments[2] = {ScriptValue::FromString(message.name.View()), ScriptValue::FromObject(array.Get())};
    if (handle != InvalidMemberHandle) vm->InvokeMember(object.Get(), handle, 2, arguments);
    ++delivered;
  }
  dispatching_.clear();
  return delivered;
}

void PluginChannel::SendToHandler(std::string_view name, const std::vector<EngineString>& texts) {
  // The name only: the texts may carry what the log should not.
  kSendLog.Log({name});
  if (handler_ == nullptr) return;
  const TextRef nameRef(name);
  const TextListRef list{texts.data(), static_cast<int32_t>(texts.size())};
  handler_->OnMessage(nameRef, list);
}

int32_t PluginChannel::PendingCount() {
  std::lock_guard<std::mutex> lock(lock_);
  return static_cast<int32_t>(pending_.size());
}

PluginChannel* GetOrCreatePluginChannel() {
  if (g_channel == nullptr) g_channel = PluginChannel::Create();
  return g_channel;
}

PluginChannel* ProcessPluginChannel() { return g_channel; }

void ReleasePluginChannel() {
  PluginChannel* channel = g_channel;
  g_channel = nullptr;
  PluginChannel::Release(channel);
}

ScriptBindingTable* GetPluginChannelTable() {
  static ScriptBindingTableOf<2> table([](ScriptBindingTableOf<2>& t) {
    t.AddMethod(PluginChannelSendHash, &SendEventThunk, kSendSignature, t.Slot(SendSlot));
    t.AddMember(PluginChannelOnMessageHash, t.Slot(OnMessageSlot));
  });
  return &table;
}

void DefinePluginChannelClass(ScriptClass* scriptClass) { PluginChannelScript::Register(scriptClass); }

ClassRef PluginChannelClass() { return PluginChannelScript::Handle().Get(); }

ScriptObject* GetPluginChannelObject(ScriptRef* out) {
  *out = ScriptRef();
  PluginChannel* channel = g_channel;
  if (channel == nullptr) return nullptr;
  ScriptRef existing = ScriptRef::FromWeak(channel->weakSelf);
  if (existing) {
    *out = std::move(existing);
    return out->Get();
  }
  const ClassRef scriptClass = PluginChannelClass();
  if (!scriptClass) return nullptr;
  ScriptObject* made = nullptr;
  PluginChannelScript::CreateScriptInstance(&made, nullptr, &scriptClass, channel);
  *out = ScriptRef::Adopt(made);
  return made;
}

void PluginChannelModule::DispatchStep() {
  if (g_channel != nullptr) g_channel->Dispatch();
}

bool PluginChannelModule::Init() {
  if (ScriptEnvironment* environment = GetScriptEnvironment()) {
    RegisterPluginFunctions(environment);
    PluginChannelScript::RegisterWith(environment);
    const ScriptEnvironmentHandler binder(&BindGetPluginChannel);
    environment->RegisterHash(GetPluginChannelFunctionHash, &binder);
  }
  AppendPlainFunction(GetFrameScheduler().postGraphFunctions, &DispatchStep);
  return true;
}

void PluginChannelModule::Shutdown() {
  RemoveFirstPlainFunction(GetFrameScheduler().postGraphFunctions, &DispatchStep);
  ReleasePluginChannel();
  if (ScriptEnvironment* environment = GetScriptEnvironment()) {
    environment->Unregister(GetPluginChannelFunctionHash);
    UnregisterPluginFunctions(environment);
    PluginChannelScript::Release(environment);
  }
}

}  // namespace engine

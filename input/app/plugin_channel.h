#pragma once
// PluginChannel: the counted native object through which named messages,
// each with a list of texts, pass between scripts and the one PluginHandler
// attached to it (the plug-in side). Messages the plug-in posts (any
// thread) wait under the channel's lock and are delivered at frame end to
// the channel's script object through its script-implemented OnMessage;
// scripts send the other way with the class's Send method, which reaches
// the handler at once.
//
// One channel serves the process (made on first use); a script object that
// a script creates directly gets a channel of its own.
#include <atomic>
#include <cstdint>
#include <mutex>
#include <string_view>
#include <vector>

#include "engine/string.h"
#include "engine/script/values/script_object.h"
#include "engine/weak_ref.h"

namespace engine {

class ClassRef;
class ScriptClass;
class ScriptEnvironment;
struct ScriptBindingTable;

inline constexpr uint32_t PluginChannelClassHash = 0x6a3a1589;
inline constexpr uint32_t PluginChannelSendHash = 0xe35793f2;       // (string, array of strings)
inline constexpr uint32_t PluginChannelOnMessageHash = 0x59e957e1;  // (string, array of strings), script side
inline constexpr uint32_t GetPluginChannelFunctionHash = 0xd297c286;
inline constexpr uint32_t ScriptArrayClassHash = 0x40acadd9;

// A list of texts passed by address, valid only during the call that
// receives it.
struct TextListRef {
  const EngineString* items = nullptr;
  int32_t count = 0;
};

class PluginChannel;

// The plug-in side's receiver.
class PluginHandler {
 public:
  virtual ~PluginHandler() = default;
  virtual void OnAttached(PluginChannel* channel) = 0;
  virtual void OnDetached() = 0;
  virtual void OnMessage(const TextRef& name, const TextListRef& texts) = 0;
};

class PluginChannel {
 public:
  struct Message {
    EngineString name;
    std::vector<EngineString> arguments;
  };

  // Count 1; null when memory runs out.
  static PluginChannel* Create();
  void AddRef() { count_.fetch_add(1, std::memory_order_relaxed); }
  // At zero the handler is detached and the channel freed. Null is ignored.
  static void Release(PluginChannel* channel);

  // Only while none is attached: keeps `handler` and tells it.
  virtual void AttachHandler(PluginHandler* handler);
  // Clears the handler, then tells it.
  virtual void DetachHandler();
  // Any thread: logs the name, queues a copy of the name and the texts for
  // the next dispatch; `arguments` is emptied.
  virtual void Post(std::string_view name, std::vector<EngineString>* arguments);
  virtual ~PluginChannel();

  // Main thread: delivers the queued messages in order to the channel's
  // script object (OnMessage with the name and a new array of the texts);
  // without a live object each is logged and dropped. Returns how many were
  // delivered.
  int32_t Dispatch();
  // A script's send: logs the name only, hands the handler copies of the
  // texts for the duration of one call; without a handler only the log.
  void SendToHandler(std::string_view name, const std::vector<EngineString>& texts);

  PluginHandler* Handler() const { return handler_; }
  int32_t PendingCount();

  WeakRef weakSelf;  // the channel's script object, when one exists

 protected:
  PluginChannel() = default;

 private:
  std::atomic<int32_t> count_{1};
  PluginHandler* handler_ = nullptr;
  std::mutex lock_;
  std::vector<Message> pending_;
  std::vector<Message> dispatching_;
};

// The process channel: made on first use (null when memory runs out); the
// getter alone makes nothing.
PluginChannel* GetOrCreatePluginChannel();
PluginChannel* ProcessPluginChannel();
// Drops the process channel's count (detaching its handler when that was
// the last).
void ReleasePluginChannel();

// The script event bridge of the input module is this channel, its peer the
// handler.
using ScriptEventBridge = PluginChannel;
using ScriptEventPeer = PluginHandler;

ScriptBindingTable* GetPluginChannelTable();
void DefinePluginChannelClass(ScriptClass* scriptClass);
ClassRef PluginChannelClass();
// The process channel's script object, made when it has none; null without
// a channel or a class.
ScriptObject* GetPluginChannelObject(ScriptRef* out);

// The script side's module: the channel class, the GetPluginChannel
// function and the frame-end dispatch. Init true.
struct PluginChannelModule {
  static bool Init();
  static void Shutdown();
  static void DispatchStep();
};

}  // namespace engine

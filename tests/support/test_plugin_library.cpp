// A plug-in for the tests: it attaches itself to the channel as its handler,
// posts every command back as an "echo" message, answers each message from
// scripts with a "reply" carrying the same texts, posts each notice it is
// given as a "notice" message, and reports what it saw through the exported
// counters; TestPluginEvents lists its life in order (start, stop with
// whether its handler was still attached, detached), and after the command
// "keep-handler" its Stop leaves its handler attached.
#include <string>
#include <vector>

#include "input/app/plugin_channel.h"
#include "input/app/plugin_loader.h"

namespace {

using engine::EngineString;

struct Seen {
  int starts = 0, stops = 0, updates = 0, value = 0;
  bool active = false;
  bool keepHandler = false;
  std::string arguments;
  std::string events;
};
Seen g_seen;

class EchoPlugin final : public engine::PluginInterface, public engine::PluginHandler {
 public:
  void Start(const engine::TextRef& arguments, bool flag, void*, engine::PluginChannel* channel) override {
    ++g_seen.starts;
    g_seen.events = "start;";  // each load tells its own life
    g_seen.keepHandler = false;
    g_seen.active = flag;
    g_seen.arguments = std::string(arguments.View());
    channel_ = channel;
    if (channel_ != nullptr) channel_->AttachHandler(this);
  }
  void Stop() override {
    ++g_seen.stops;
    const bool attached = channel_ != nullptr && channel_->Handler() == this;
    g_seen.events += attached ? "stop attached;" : "stop;";
    if (attached && !g_seen.keepHandler) channel_->DetachHandler();
    channel_ = nullptr;
  }
  void Execute(const engine::TextRef& command) override {
    if (command.View() == "keep-handler") g_seen.keepHandler = true;
    std::vector<EngineString> texts{EngineString(command.View())};
    if (channel_ != nullptr) channel_->Post("echo", &texts);
  }
  void Update() override { ++g_seen.updates; }
  bool IsActive() override { return g_seen.active; }
  void SetValue(int32_t value) override { g_seen.value = value; }
  // Tells the scripts what it was told: "notice" with "on" or "off".
  void Notify(bool on) override {
    std::vector<EngineString> texts{EngineString(on ? "on" : "off")};
    if (channel_ != nullptr) channel_->Post("notice", &texts);
  }

  void OnAttached(engine::PluginChannel*) override {}
  void OnDetached() override { g_seen.events += "detached;"; }
  void OnMessage(const engine::TextRef& name, const engine::TextListRef& texts) override {
    std::vector<EngineString> copy(texts.items, texts.items + texts.count);
    copy.insert(copy.begin(), EngineString(name.View()));
    if (channel_ != nullptr) channel_->Post("reply", &copy);
  }

 private:
  engine::PluginChannel* channel_ = nullptr;
};

}  // namespace

extern "C" __attribute__((visibility("default"))) engine::PluginInterface* GamePluginCreate() { return new EchoPlugin(); }

#ifndef TEST_PLUGIN_WITHOUT_DESTROY
extern "C" __attribute__((visibility("default"))) void GamePluginDestroy(engine::PluginInterface* plugin) {
  delete plugin;
}
#endif

extern "C" __attribute__((visibility("default"))) const Seen* TestPluginSeen() { return &g_seen; }

extern "C" __attribute__((visibility("default"))) const char* TestPluginEvents() { return g_seen.events.c_str(); }

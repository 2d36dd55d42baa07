#include "net/support/class_table_channel.h"

#include <algorithm>

#include "engine/script/script_environment.h"
#include "net/session/class_lookup.h"
#include "net/session/connection_manager.h"
#include "net/session/text_field.h"
#include "net/support/net_fields.h"
#include "net/transport/net_log.h"
#include "net/transport/transport_clock.h"
#include "script/bitstream/message_header.h"

namespace engine {

namespace {

constexpr const char* kCategory = "net.classes";
constexpr NetLogSite kEntrySent(1, kCategory, "class table entry sent");
constexpr NetLogSite kTextSent(1, kCategory, "class table text sent");
constexpr NetLogSite kTextReceived(3, kCategory, "class table text received");
constexpr NetLogSite kIdOutsideTable(5, kCategory, "class table message id outside the session's id table");
constexpr NetLogSite kHostGotEntry(5, kCategory, "the host was sent a class table entry; ignored");

BitStreamMessage kNameFailed{"class table entry: the class name did not read", -1};
BitStreamMessage kDigestFailed{"class table entry: the layout digest did not read", -1};
BitStreamMessage kTextFailed{"class table text: the text did not read", -1};
BitStreamMessage kIdFailed{"class table message: the message id did not read", -1};

ClassTableChannel* g_channel = nullptr;

class HostHandler : public ClassTableHandler {
 public:
  void RegisterClass(const ClassRef& scriptClass) override { RegisterReplicatedClass(scriptClass); }
  void OnText(std::string_view text) override { kTextReceived(text); }
  void OnClassEntry(std::string_view name, uint32_t) override { kHostGotEntry(name); }
};

class PeerHandler : public ClassTableHandler {
 public:
  explicit PeerHandler(const ClassTableChannel* channel) : channel_(channel) {}
  // A class of this peer's own joins its own table: the active one while
  // alone, the saved one while it holds the host's.
  void RegisterClass(const ClassRef& scriptClass) override {
    ReplicatedClassTable& own = channel_->Peers().empty() ? ActiveClassTable() : SavedClassTable();
    const EngineString name = scriptClass->Name();
    if (own.IndexOfName(name.View()) < 0) own.Append(ComputeClassLayoutDigest(scriptClass.Get()), name.View());
  }
  void OnText(std::string_view text) override { kTextReceived(text); }
  void OnClassEntry(std::string_view name, uint32_t digest) override {
    const ClassRef known =
        FindScriptClassByName(GetScriptEnvironment(), name.data(), static_cast<int32_t>(name.size()));
    if (known.Get() != nullptr && SavedClassTable().IndexOfName(name) < 0) return;
    ActiveClassTable().Append(digest, name);
  }

 private:
  const ClassTableChannel* channel_;
};

}  // namespace

bool ClassTableChannel::Create(ConnectionManager* manager, bool host) {
  if (g_channel != nullptr) return true;
  auto channel = std::make_unique<ClassTableChannel>();
  if (!channel->Init(manager, host)) return false;
  g_channel = channel.release();
  return true;
}

void ClassTableChannel::Destroy() {
  if (g_channel == nullptr) return;
  g_channel->Shutdown();
  delete g_channel;
  g_channel = nullptr;
}

ClassTableChannel* ClassTableChannel::Get() { return g_channel; }

ClassTableChannel::~ClassTableChannel() { Shutdown(); }

bool ClassTableChannel::Init(ConnectionManager* manager, bool host) {
  if (manager == nullptr) return false;
  const int32_t first = manager->MessageIds().Acquire(kClassTableMessageKey, kMessageCount);
  if (first < 0) return false;
  manager_ = manager;
  host_ = host;
  firstId_ = first;
  key_ = kClassTableMessageKey;
  count_ = kMessageCount;
  if (host) {
    handler_ = std::make_unique<HostHandler>();
  } else {
    handler_ = std::make_unique<PeerHandler>(this);
  }
  SetClassTableHandler(handler_.get());
  return true;
}

void ClassTableChannel::Shutdown() {
  firstId_ = 0;
  key_ = 0;
  count_ = 0;
  if (handler_ != nullptr && GetClassTableHandler() == handler_.get()) SetClassTableHandler(nullptr);
  handler_.reset();
  manager_ = nullptr;
}

bool ClassTableChannel::AddTo(SmallList8* handlers) {
  return handlers != nullptr && handlers->FindOrAdd(kClassTableMessageKey, this) >= 0;
}

bool ClassTableChannel::SendEntry(ConnectionHandle peer, std::string_view name, uint32_t digest, uint16_t index) {
  if (manager_ == nullptr) return false;
  BitWriter writer;
  manager_->BeginMessage(peer, firstId_, 0, &writer);
  if (!WriteShortString(kClassEntryBlockKey, &writer, name) || !writer.WriteInt32B(kClassEntryDigestKey, 32, digest) ||
      !writer.WriteInt32B(kClassEntryIndexKey, 16, index) || writer.errorFlag != 0) {
    ClearWriterErrorText();
    return false;
  }
  const int32_t number = NextSequenceId();
  kEntrySent(number, peer, index);
  manager_->SendToSlot(static_cast<uint32_t>(number), peer, writer, kSendClass);
  return true;
}

bool ClassTableChannel::SendEntryToAll(std::string_view name, uint32_t digest, uint16_t index) {
  bool all = true;
  for (ConnectionHandle peer : peers_) all = SendEntry(peer, name, digest, index) && all;
  return all;
}

void ClassTableChannel::SendText(ConnectionHandle peer, std::string_view text) {
  if (manager_ == nullptr) return;
  BitWriter writer;
  manager_->BeginMessage(peer, firstId_, 1, &writer);
  if (!WriteTextField(&writer, kClassTableTextKey, text) || writer.errorFlag != 0) {
    ClearWriterErrorText();
    return;
  }
  const int32_t number = NextSequenceId();
  kTextSent(number, peer);
  manager_->SendToSlot(static_cast<uint32_t>(number), peer, writer, kSendClass);
}

void ClassTableChannel::AddPeer(ConnectionHandle peer) {
  peers_.push_back(peer);
  if (host_) {
    const ReplicatedClassTable& table = ActiveClassTable();
    for (int32_t i = 0; i < table.Count(); ++i) {
      SendEntry(peer, table.At(i).name.View(), table.At(i).digest, static_cast<uint16_t>(i));
    }
    return;
  }
  // The own table goes aside at the first peer only: a second would swap
  // the host's entries away.
  if (peers_.size() == 1) SwapClassTables();
}

void ClassTableChannel::RemovePeer(ConnectionHandle peer) {
  const auto found = std::find(peers_.begin(), peers_.end(), peer);
  if (found == peers_.end()) return;
  *found = peers_.back();
  peers_.pop_back();
  if (host_ || !peers_.empty()) return;
  SwapClassTables();
  SavedClassTable().Clear();
}

bool ClassTableChannel::Receive(ConnectionHandle, BitReader* reader) {
  int32_t id = 0;
  if (!reader->ReadInt32(kMessageIdKey, kMessageIdBits, &id)) {
    reader->Fail(&kIdFailed);
    return false;
  }
  int32_t kind = id;
  uint32_t owner = 0;
  if (manager_ != nullptr && manager_->MessageIds().KeyOf(id, &owner)) {
    if (owner == key_) kind = id - firstId_;
  } else {
    kIdOutsideTable(id);
  }
  if (kind == 0) {
    char name[kShortStringBufferSize];
    int32_t length = 0;
    if (!ReadShortStringText(kClassEntryBlockKey, reader, name, &length)) {
      reader->Fail(&kNameFailed);
      return false;
    }
    uint32_t digest = 0;
    if (!reader->ReadInt32B(kClassEntryDigestKey, 32, &digest)) {
      reader->Fail(&kDigestFailed);
      return false;
    }
    if (handler_ != nullptr) handler_->OnClassEntry(std::string_view(name, static_cast<size_t>(length)), digest);
    return true;
  }
  if (kind == 1) {
    EngineString text;
    if (!ReadTextField(reader, kClassTableTextKey, &text)) {
      reader->Fail(&kTextFailed);
      return false;
    }
    if (handler_ != nullptr) handler_->OnText(text.View());
    return true;
  }
  reader->FailFormatted("class table message of unknown kind %d", kind);
  return false;
}

void RegisterReplicatedClass(const ClassRef& scriptClass) {
  if (scriptClass.Get() == nullptr) return;
  const EngineString name = scriptClass->Name();
  ReplicatedClassTable& table = ActiveClassTable();
  if (!table.Append(ComputeClassLayoutDigest(scriptClass.Get()), name.View())) return;
  if (ClassTableChannel* channel = ClassTableChannel::Get()) {
    channel->SendEntryToAll(name.View(), table.At(table.Count() - 1).digest, static_cast<uint16_t>(table.Count() - 1));
  }
}

}  // namespace engine

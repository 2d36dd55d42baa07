#include "net/session/handshake.h"

#include <algorithm>

#include "engine/log.h"
#include "net/session/connection_manager.h"
#include "net/transport/transport_clock.h"
#include "script/bitstream/message_header.h"

namespace engine {

namespace {

constexpr LogSite kSent(2, "net", "handshake sent to {}");
constexpr LogSite kSentTrace(1, "net", "handshake trace {}");
constexpr LogSite kDone(2, "net", "handshake done: {}");
constexpr LogSite kIdOutside(5, "net", "handshake: message id {} is outside the id table");
constexpr LogSite kWrongVersion(4, "net", "handshake: {} speaks protocol version {}");
constexpr LogSite kUnexpected(4, "net", "handshake: expected a message of key {}");
constexpr LogSite kCountDiffers(6, "net", "handshake: the host has {} id blocks, this process {}");
constexpr LogSite kExtraBlock(6, "net", "handshake: host block {} ({}) is not reserved here");
constexpr LogSite kKeyDiffers(6, "net", "handshake: block {} is {} on the host, {} here");
constexpr LogSite kIdsDiffer(6, "net", "handshake: block {} ({}) has {} ids on the host, {} here");

BitStreamMessage kVersionWriteFailed{"handshake: the protocol version could not be written", -1};
BitStreamMessage kCountWriteFailed{"handshake: the id block count could not be written", -1};
BitStreamMessage kKeyWriteFailed{"handshake: an id block key could not be written", -1};
BitStreamMessage kIdsWriteFailed{"handshake: an id block count could not be written", -1};
BitStreamMessage kIdReadFailed{"handshake: the message id could not be read", -1};
BitStreamMessage kVersionReadFailed{"handshake: the protocol version could not be read", -1};
BitStreamMessage kCountReadFailed{"handshake: the id block count could not be read", -1};
BitStreamMessage kKeyReadFailed{"handshake: an id block key could not be read", -1};
BitStreamMessage kIdsReadFailed{"handshake: an id block count could not be read", -1};

std::string KeyText(uint32_t key) { return EngineString::Format("0x%08x", key).CStr(); }

}  // namespace

void HandshakeHandler::Init(ConnectionManager* connections, bool isHost) {
  connections_ = connections;
  isHost_ = isHost;
  firstMessageId_ = connections->MessageIds().Acquire(kHandshakeKey, 1);
  messageKey_ = kHandshakeKey;
  messageCount_ = 1;
  connections->ReasonNames().Register(KickReason);
}

void HandshakeHandler::Shutdown() {
  if (connections_ != nullptr) connections_->ReasonNames().Unregister(KickReason);
  nextHandlers_ = nullptr;
  firstMessageId_ = 0;
  messageCount_ = 0;
  pending_.clear();
}

void HandshakeHandler::Report() {
  if (onFailure_.IsEmpty()) return;
  // The owner's callable may clear or replace itself while it runs.
  HandshakeFailureCallable running = std::move(onFailure_);
  running(EngineString(KickReason));
}

bool HandshakeHandler::End(ConnectionHandle handle) {
  finished_ = true;
  const auto it = std::find(pending_.begin(), pending_.end(), handle);
  if (it == pending_.end()) return false;
  pending_.erase(it);
  return true;
}

void HandshakeHandler::Kick(ConnectionHandle handle) {
  End(handle);
  if (connections_ != nullptr) connections_->Disconnect(handle, KickReason);
  Report();
}

void HandshakeHandler::Fail(ConnectionHandle handle) { Kick(handle); }

uint64_t HandshakeHandler::Attach(ConnectionHandle handle) {
  if (std::find(pending_.begin(), pending_.end(), handle) == pending_.end()) pending_.push_back(handle);
  BitWriter writer;
  connections_->BeginMessage(handle, firstMessageId_, 0, &writer);
  if (!writer.WriteInt32B(kHandshakeVersionKey, 32, static_cast<uint32_t>(kProtocolVersion)))
    writer.Fail(&kVersionWriteFailed);
  bool tableWritten = true;
  if (isHost_) {
    const IdRangeTable& ids = connections_->MessageIds();
    if (!writer.WriteRangedInt(kHandshakeBlockCountKey, 0, IdRangeTable::kMaxBlocks, ids.BlockCount())) {
      writer.Fail(&kCountWriteFailed);
      tableWritten = false;
    }
    for (int32_t i = 0; tableWritten && i < ids.BlockCount(); ++i) {
      const IdRangeTable::Block& block = ids.BlockAt(i);
      if (!writer.WriteNameHash(kHandshakeBlockKeyKey, block.key)) {
        writer.Fail(&kKeyWriteFailed);
        tableWritten = false;
      } else if (!writer.WriteInt32(kHandshakeBlockIdsKey, 8, std::clamp(block.count, 0, 255))) {
        writer.Fail(&kIdsWriteFailed);
        tableWritten = false;
      }
    }
  }
  if (!tableWritten) {
    writer.ReleaseErrorText();
    Kick(handle);
    return 0;
  }
  kSent.LogInt(handle);
  // The transport's trace line of the send names the same id as ours.
  const auto trace = static_cast<uint32_t>(NextSequenceId());
  kSentTrace.LogInt(trace);
  if (connections_->FindSlot(handle) != nullptr) connections_->SendToSlot(trace, handle, writer, kHandshakeSendClass);
  if (writer.errorFlag) writer.ReleaseErrorText();
  return 0;
}

bool HandshakeHandler::OnMessage(ConnectionHandle handle, BitReader* reader, uint64_t) {
  int32_t id = 0;
  bool expected = false;
  if (!reader->ReadInt32(kMessageIdKey, kMessageIdBits, &id)) {
    reader->Fail(&kIdReadFailed);
  } else if (id < 0 || id >= connections_->MessageIds().EntryCount()) {
    kIdOutside.LogInt(id);
  } else {
    expected = connections_->MessageIds().EntryAt(id).key == kHandshakeKey;
  }
  if (!expected) {
    kUnexpected.Log({KeyText(kHandshakeKey)});
    Kick(handle);
    return true;
  }
  const EngineString peer = connections_->GetSlotEndpoint(handle).Describe();
  uint32_t version = 0;
  if (!reader->ReadInt32B(kHandshakeVersionKey, 32, &version)) {
    reader->Fail(&kVersionReadFailed);
    return false;
  }
  if (version != static_cast<uint32_t>(kProtocolVersion)) {
    kWrongVersion.Log({peer.View(), std::to_string(version)});
    Fail(handle);
    return true;
  }
  if (!isHost_ && !CheckIdTable(reader)) {
    Fail(handle);
    return false;
  }
  End(handle);
  kDone.Log({EngineString::Format("%u %s", handle, peer.CStr()).View()});
  if (nextHandlers_ != nullptr) {
    connections_->SwapHandlers(handle, *nextHandlers_);
  } else {
    connections_->SwapHandlers(handle, SmallList8{});
  }
  return true;
}

void HandshakeHandler::Detach(ConnectionHandle handle, uint64_t) {
  // A connection that closed before its handshake finished.
  if (End(handle)) Report();
}

bool HandshakeHandler::CheckIdTable(BitReader* reader) {
  const IdRangeTable& own = connections_->MessageIds();
  int32_t count = 0;
  if (!reader->ReadRangedInt(kHandshakeBlockCountKey, 0, IdRangeTable::kMaxBlocks, &count)) {
    reader->Fail(&kCountReadFailed);
    return false;
  }
  bool same = true;
  if (count != own.BlockCount()) {
    kCountDiffers.Log({std::to_string(count), std::to_string(own.BlockCount())});
    same = false;
  }
  for (int32_t i = 0; i < count; ++i) {
    uint32_t key = 0;
    if (!reader->ReadNameHash(kHandshakeBlockKeyKey, &key)) {
      reader->Fail(&kKeyReadFailed);
      return false;
    }
    if (i >= own.BlockCount()) {
      kExtraBlock.Log({std::to_string(i), KeyText(key)});
      return false;
    }
    const IdRangeTable::Block& block = own.BlockAt(i);
    if (key != block.key) {
      kKeyDiffers.Log({std::to_string(i), KeyText(key), KeyText(block.key)});
      return false;
    }
    int32_t ids = 0;
    if (!reader->ReadInt32(kHandshakeBlockIdsKey, 8, &ids)) {
      reader->Fail(&kIdsReadFailed);
      return false;
    }
    if (ids != std::clamp(block.count, 0, 255)) {
      kIdsDiffer.Log({std::to_string(i), KeyText(key), std::to_string(ids), std::to_string(block.count)});
      return false;
    }
  }
  return same;
}

}  // namespace engine

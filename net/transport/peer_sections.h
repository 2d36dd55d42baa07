#pragma once
// The sections of one peer's packet in packet order (header, primary
// reliable channel, unreliable channel, secondary reliable channel) with the
// flags that tell the packet code which operations each takes.
#include <memory>

#include "net/transport/packet_assembly.h"
#include "net/transport/reliable_channel.h"
#include "net/transport/unreliable_channel.h"

namespace engine {

struct PeerSections {
  PacketHeaderRecord header;
  std::unique_ptr<ReliableChannel> primary = std::make_unique<ReliableChannel>();
  std::unique_ptr<ReliableChannel> secondary = std::make_unique<ReliableChannel>();
  UnreliableChannel unreliable;
  PacketSectionList list;

  PeerSections();
  // Opens the header under the name and attaches the three channels.
  void Open(ChannelOwner* owner, const MessageTypeTable* types, const EngineString& name);
  // Settled packets leave the header's window; then every outcome event
  // reaches the sections that asked for it.
  void ProcessAcknowledgements();
};

}  // namespace engine

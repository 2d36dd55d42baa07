#include "net/session/handshake.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "engine/log_capture.h"
#include "net/session/connection_manager.h"
#include "net/session/session_trace.h"
#include "script/bitstream/message_header.h"
#include "tests/net/session_pair.h"
#include "tests/support/bit_stream_buffer.h"

namespace engine {
namespace {

using testing_support::BitStreamBuffer;
using testing_support::RecordingHandler;
using testing_support::SessionPair;

class SessionHandshakeTest : public ::testing::Test {
 protected:
  SessionHandshakeTest() {
    hostShake.Init(&pair.host, true);
    clientShake.Init(&pair.client, false);
    hostNext.FindOrAdd(0x11u, &hostWork);
    clientNext.FindOrAdd(0x11u, &clientWork);
    hostShake.SetNextHandlers(&hostNext);
    clientShake.SetNextHandlers(&clientNext);
    clientShake.SetFailureCallback([this](const EngineString& reason) { failures.push_back(reason.CStr()); });
  }
  ~SessionHandshakeTest() override {
    hostShake.Shutdown();
    clientShake.Shutdown();
  }
  void Connect() {
    SmallList8 defaults;
    defaults.FindOrAdd(kHandshakeKey, &hostShake);
    SmallList8 outgoing;
    outgoing.FindOrAdd(kHandshakeKey, &clientShake);
    pair.Connect(&defaults, outgoing);
  }
  // A message of id `id` carrying `version` as the handshake's version.
  bool Receive(HandshakeHandler* handler, ConnectionHandle handle, int32_t id, uint32_t version) {
    BitStreamBuffer stream(0, 64);
    stream.writer.WriteInt32(kMessageIdKey, kMessageIdBits, id);
    stream.writer.WriteInt32B(kHandshakeVersionKey, 32, version);
    BitReader reader = stream.Reader();
    return handler->OnMessage(handle, &reader, 0);
  }
  bool Kicked(const testing_support::FakeSessionTransport& transport) const {
    for (const auto& [peer, hash] : transport.disconnects) {
      if (hash == ReasonHash(KickReason)) return true;
    }
    return false;
  }

  SessionPair pair;
  HandshakeHandler hostShake;
  HandshakeHandler clientShake;
  std::vector<std::string> log;
  RecordingHandler hostWork{&log, "host work"};
  RecordingHandler clientWork{&log, "client work"};
  SmallList8 hostNext;
  SmallList8 clientNext;
  std::vector<std::string> failures;
};

TEST_F(SessionHandshakeTest, BothSidesSwapToTheirWorkingHandlersAfterMatchingTables) {
  pair.host.MessageIds().Acquire(0x77u, 3);
  pair.client.MessageIds().Acquire(0x77u, 3);
  Connect();
  pair.Pump();
  std::sort(log.begin(), log.end());
  EXPECT_EQ(log, (std::vector<std::string>{"attach client work", "attach host work"}));
  EXPECT_TRUE(hostShake.Finished());
  EXPECT_TRUE(clientShake.Finished());
  EXPECT_TRUE(failures.empty());
  EXPECT_FALSE(Kicked(pair.hostTransport));
  EXPECT_FALSE(Kicked(pair.clientTransport));
  // A close after success reports nothing.
  pair.client.SetSlotState(0, 0, 0);
  EXPECT_TRUE(failures.empty());
}

// Each side's handshake goes out under the trace id its own trace line
// names, so the transport's line of the send can be matched with it.
TEST_F(SessionHandshakeTest, TheHandshakeIsSentUnderTheTraceIdItLogs) {
  LogCapture capture;
  Connect();
  for (const testing_support::FakeSessionTransport* transport : {&pair.hostTransport, &pair.clientTransport}) {
    ASSERT_EQ(transport->sent.size(), 1u);
    const uint32_t trace = transport->sent[0].traceId;
    EXPECT_NE(trace, 0u);
    EXPECT_NE(trace, kNoTraceId);
    EXPECT_EQ(transport->sent[0].sendClass, kHandshakeSendClass);
    const std::vector<LogEntry> entries = capture.Entries();
    EXPECT_TRUE(std::any_of(entries.begin(), entries.end(), [&](const LogEntry& entry) {
      return entry.message == "handshake trace {}" && entry.arguments == std::vector<std::string>{std::to_string(trace)};
    }));
  }
  pair.Pump();
  EXPECT_TRUE(hostShake.Finished());
  EXPECT_TRUE(clientShake.Finished());
}

TEST_F(SessionHandshakeTest, TablesThatDifferMakeTheClientKickTheHostAndReportOnce) {
  struct Case {
    const char* name;
    uint32_t hostKey;
    int32_t hostCount;
    uint32_t clientKey;
    int32_t clientCount;
    const char* logged;
  };
  const Case cases[] = {
      {"one block more", 0x77u, 3, 0, 0, "is not reserved here"},
      {"another key", 0x77u, 3, 0x78u, 3, "on the host"},
      {"another count", 0x77u, 3, 0x77u, 2, "ids on the host"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SessionPair fresh;
    HandshakeHandler host, client;
    host.Init(&fresh.host, true);
    client.Init(&fresh.client, false);
    if (c.hostKey != 0) fresh.host.MessageIds().Acquire(c.hostKey, c.hostCount);
    if (c.clientKey != 0) fresh.client.MessageIds().Acquire(c.clientKey, c.clientCount);
    int32_t reported = 0;
    client.SetFailureCallback([&](const EngineString& reason) {
      ++reported;
      EXPECT_EQ(reason.View(), KickReason);
    });
    SmallList8 defaults, outgoing;
    defaults.FindOrAdd(kHandshakeKey, &host);
    outgoing.FindOrAdd(kHandshakeKey, &client);
    LogCapture logs;
    fresh.Connect(&defaults, outgoing);
    fresh.Pump();
    EXPECT_TRUE(Kicked(fresh.clientTransport));
    EXPECT_EQ(reported, 1);
    EXPECT_TRUE(logs.Contains(c.logged));
    if (c.clientKey == 0) {
      EXPECT_TRUE(logs.Contains("the host has 2 id blocks, this process 1"));
    }
    host.Shutdown();
    client.Shutdown();
  }
}

TEST_F(SessionHandshakeTest, AnotherVersionOrAnotherComponentsMessageIsKickedButHandled) {
  Connect();
  const ConnectionHandle handle = pair.hostHandle;
  EXPECT_TRUE(Receive(&hostShake, handle, hostShake.FirstMessageId(), 7));
  EXPECT_TRUE(Kicked(pair.hostTransport));
  EXPECT_TRUE(log.empty());  // the working handlers never came

  pair.hostTransport.disconnects.clear();
  pair.host.SetSlotState(0, 3, 0);
  const int32_t other = pair.host.MessageIds().Acquire(0x99u, 1);
  EXPECT_TRUE(Receive(&hostShake, pair.host.HandleOfIndex(0), other, 8));
  EXPECT_TRUE(Kicked(pair.hostTransport));
  EXPECT_TRUE(Receive(&hostShake, pair.host.HandleOfIndex(0), 31, 8));  // outside the table
}

TEST_F(SessionHandshakeTest, AConnectionThatClosesBeforeTheHandshakeReportsOnce) {
  Connect();
  pair.client.SetSlotState(0, 0, 0);
  EXPECT_EQ(failures, (std::vector<std::string>{std::string(KickReason)}));
}

TEST_F(SessionHandshakeTest, EachOfAHostsConnectionsReportsItsOwnCloseBeforeTheHandshake) {
  // Two connections under way; the first finishes (here by failing), the
  // second then closes before its handshake: that one is reported as well.
  std::vector<std::string> hostFailures;
  auto listen = [&] { hostShake.SetFailureCallback([&](const EngineString& r) { hostFailures.push_back(r.CStr()); }); };
  listen();
  const ConnectionHandle first = 0x101u, second = 0x102u;
  hostShake.Attach(first);
  hostShake.Attach(second);
  EXPECT_FALSE(hostShake.Finished());
  hostShake.Fail(first);
  ASSERT_EQ(hostFailures.size(), 1u);
  EXPECT_FALSE(hostShake.Finished()) << "the second is still under way";
  listen();
  hostShake.Detach(first, 0);
  EXPECT_EQ(hostFailures.size(), 1u) << "the first ended already";
  hostShake.Detach(second, 0);
  EXPECT_EQ(hostFailures.size(), 2u);
  EXPECT_TRUE(hostShake.Finished());
}

}  // namespace
}  // namespace engine

// The class-table channel between a host and a client in two processes
// over UDP on 127.0.0.1: the client gets the host's three classes when it
// joins, a fourth registered later, and its own table back when it leaves;
// the host keeps its table.
//
// The two processes run in lock step over a socket pair: the host steps,
// tells the client what to do, and waits (poll, bounded) for the client's
// report of its tables; no step waits on the clock.
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>

#include "net/session/connection_manager.h"
#include "net/session/reason_names.h"
#include "net/session/transport_bridge.h"
#include "net/support/class_table_channel.h"
#include "net/transport/loopback_check.h"
#include "net/transport/transport_clock.h"
#include "tests/net/net_test_support.h"
#include "tests/net/process_control.h"
#include "tests/net/script_fixture.h"

namespace engine {
namespace {

using nettest::ManualClock;
using nettest::ReceiveAll;
using nettest::SendAll;
using nettest::SendText;

constexpr uint8_t kQuit = 0;
constexpr uint8_t kStep = 1;
constexpr uint8_t kLeave = 2;
constexpr uint32_t kMaxReportBytes = 4096;

// "name,name,...|saved count" of this process's tables.
std::string TablesText() {
  std::string text;
  for (int32_t i = 0; i < ActiveClassTable().Count(); ++i) {
    if (i > 0) text += ',';
    text += ActiveClassTable().At(i).name.View();
  }
  return text + "|" + std::to_string(SavedClassTable().Count());
}

bool ReceiveText(int fd, std::string* text) { return nettest::ReceiveText(fd, text, kMaxReportBytes); }

class ClassTableProcessesTest : public testing_support::ScriptFixture {
 protected:
  ClassTableProcessesTest() {
    ActiveClassTable().Clear();
    SavedClassTable().Clear();
  }
  ~ClassTableProcessesTest() override {
    if (child_ > 0) {
      kill(child_, SIGKILL);
      waitpid(child_, nullptr, 0);
    }
    if (control_ >= 0) close(control_);
    ClassTableChannel::Destroy();
    ActiveClassTable().Clear();
    SavedClassTable().Clear();
  }

  // The client's process: its own class, then the connection to the host;
  // steps when told and answers with its tables.
  [[noreturn]] void RunClient(int control) {
    uint16_t port = 0;
    if (!ReceiveAll(control, &port, sizeof port)) _exit(2);
    ManualClock clock;
    clock.Advance(1);
    Transport transport;
    TransportBridge bridge{&transport};
    ConnectionManager manager{&bridge};
    if (!transport.Startup(&bridge)) _exit(3);
    manager.Start();
    if (manager.OpenSocket(NetEndpoint::FromText("udp://127.0.0.1:0")) != 0) _exit(4);
    if (!ClassTableChannel::Create(&manager, false)) _exit(5);
    ReplicatedClassTable::Register(environment_.BuildClass("ClientOwn"));
    SmallList8 handlers;
    ClassTableChannel::Get()->AddTo(&handlers);
    const NetEndpoint host = NetEndpoint::FromText("udp://127.0.0.1:" + std::to_string(port));
    const ConnectionHandle handle = manager.Connect(0, host, handlers, [](const EngineString&) {});
    if (handle == kInvalidConnectionHandle) _exit(6);
    for (;;) {
      uint8_t command = 0;
      if (!ReceiveAll(control, &command, 1)) _exit(7);
      if (command == kQuit) break;
      if (command == kLeave) manager.Disconnect(handle, reason_names::Stop);
      manager.Update();
      if (!SendText(control, TablesText())) _exit(8);
      clock.Advance(5);
      UpdateNetClock();
    }
    ClassTableChannel::Destroy();
    manager.Stop();
    transport.Shutdown();
    _exit(0);
  }

  pid_t child_ = -1;
  int control_ = -1;
};

TEST_F(ClassTableProcessesTest, AClientGetsTheHostsClassesAndItsOwnTableBack) {
  LoopbackTransportSettings settings;
  int pair[2] = {-1, -1};
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
  // Nothing with a thread exists yet: the child is a copy of one thread.
  child_ = fork();
  ASSERT_GE(child_, 0);
  if (child_ == 0) {
    close(pair[0]);
    RunClient(pair[1]);
  }
  close(pair[1]);
  control_ = pair[0];

  ManualClock clock;
  clock.Advance(1);
  Transport transport;
  TransportBridge bridge{&transport};
  ConnectionManager manager{&bridge};
  ASSERT_TRUE(transport.Startup(&bridge));
  transport.SetServing(true);
  manager.Start();
  ASSERT_TRUE(ClassTableChannel::Create(&manager, true));
  for (const char* name : {"Ship", "Crate", "Buoy"}) ReplicatedClassTable::Register(environment_.BuildClass(name));
  SmallList8 defaults;
  ClassTableChannel::Get()->AddTo(&defaults);
  manager.SetDefaultHandlers(&defaults);
  ASSERT_EQ(manager.OpenSocket(NetEndpoint::FromText("udp://127.0.0.1:0")), 0);
  NetEndpoint address;
  ASSERT_TRUE(manager.GetSocketAddress(&address, 0));
  const uint16_t port = address.firstPort;
  ASSERT_TRUE(SendAll(control_, &port, sizeof port));

  std::string client;
  const auto step = [&](uint8_t command) -> bool {
    manager.Update();
    if (!SendAll(control_, &command, 1) || !ReceiveText(control_, &client)) return false;
    clock.Advance(5);
    UpdateNetClock();
    return true;
  };
  const auto stepUntil = [&](const std::string& wanted, uint8_t first = kStep) -> bool {
    for (int32_t i = 0; i < 4000; ++i) {
      if (!step(i == 0 ? first : kStep)) return false;
      if (client == wanted) return true;
    }
    return false;
  };

  ASSERT_TRUE(stepUntil("Ship,Crate,Buoy|1")) << client;
  ReplicatedClassTable::Register(environment_.BuildClass("Flag"));
  ASSERT_TRUE(stepUntil("Ship,Crate,Buoy,Flag|1")) << client;
  ASSERT_TRUE(stepUntil("ClientOwn|0", kLeave)) << client;
  for (int32_t i = 0; i < 20; ++i) ASSERT_TRUE(step(kStep));
  EXPECT_EQ(TablesText(), "Ship,Crate,Buoy,Flag|0") << "the host keeps its table";

  const uint8_t quit = kQuit;
  ASSERT_TRUE(SendAll(control_, &quit, 1));
  int status = 0;
  ASSERT_EQ(waitpid(child_, &status, 0), child_);
  child_ = -1;
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  ClassTableChannel::Destroy();
  manager.Stop();
  transport.Shutdown();
}

}  // namespace
}  // namespace engine

// Three processes of the program in one session: a host on 127.0.0.1 and
// two clients on 127.0.0.2 and 127.0.0.3 (three addresses of the machine's
// loopback; no privileges needed). Each must see the other two characters
// where they stand, the one that joins late too; a client killed outright
// must be noticed by the other two within the no-delivery time. The program is named by GAME_PROGRAM
// (the build's ctest entry sets it and runs from the source folder);
// without it the test is skipped.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <regex>
#include <string>
#include <vector>

namespace {

// The stall check's times in the runs: a peer silent for this long is dropped.
constexpr int kNoDeliveryMs = 1500;
// Every wait of the test is bounded by this (a failure, not a pace).
constexpr int kWaitMs = 60000;

struct Child {
  pid_t pid = -1;
  int log = -1;  // the child's report and log
  std::string text;
  bool ended = false;
};

// A free UDP port of 127.0.0.1, as the system hands it out.
int FreePort() {
  const int fd = socket(AF_INET, SOCK_DGRAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t size = sizeof a;
  int port = 0;
  if (bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
      getsockname(fd, reinterpret_cast<sockaddr*>(&a), &size) == 0)
    port = ntohs(a.sin_port);
  close(fd);
  return port;
}

class GameSessionProcessesTest : public testing::Test {
 protected:
  void SetUp() override {
    const char* program = std::getenv("GAME_PROGRAM");
    if (program == nullptr || *program == 0) GTEST_SKIP() << "GAME_PROGRAM names no program";
    program_ = program;
    // The runs read the shipped settings and the start world from here.
    if (access("run/settings.txt", R_OK) != 0) GTEST_SKIP() << "not run from the source folder";
  }
  void TearDown() override {
    for (Child& c : children_) {
      if (c.pid > 0) {
        kill(c.pid, SIGKILL);
        waitpid(c.pid, nullptr, 0);
      }
      if (c.log >= 0) close(c.log);
    }
  }

  Child Start(const std::string& mode, const std::string& address, const std::string& local) {
    int pipeFds[2];
    EXPECT_EQ(pipe(pipeFds), 0);
    std::vector<std::string> args = {program_, "--headless", "--frames", "3000"};
    const std::vector<std::pair<std::string, std::string>> sets = {
        {"session.mode", mode},
        {"session.address", address},
        {"session.localAddress", local},
        // Between processes no key can be shared: datagrams go plain.
        {"net.transport.packetSecurity", "false"},
        {"net.transport.serviceSettingB", "500"},
        {"net.transport.serviceSettingC", "500"},
        {"net.transport.serviceSettingD", std::to_string(kNoDeliveryMs)},
    };
    for (const auto& [name, value] : sets) {
      args.insert(args.end(), {"--set", name, value});
    }
    const pid_t pid = fork();
    if (pid == 0) {
      dup2(pipeFds[1], 2);
      dup2(pipeFds[1], 1);
      close(pipeFds[0]);
      std::vector<char*> argv;
      for (std::string& a : args) argv.push_back(a.data());
      argv.push_back(nullptr);
      setenv("GAME_SETTINGS", "run/settings.txt", 1);
      execv(argv[0], argv.data());
      _exit(127);
    }
    close(pipeFds[1]);
    fcntl(pipeFds[0], F_SETFL, O_NONBLOCK);
    Child c;
    c.pid = pid;
    c.log = pipeFds[0];
    return c;
  }

  // Reads what the children logged until `done` holds; false when the
  // bound passed first or every child ended.
  bool ReadUntil(const std::function<bool()>& done) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kWaitMs);
    while (!done()) {
      std::vector<pollfd> fds;
      for (Child& c : children_) fds.push_back({c.ended ? -1 : c.log, POLLIN, 0});
      const auto left =
          std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
      if (left <= 0 || poll(fds.data(), fds.size(), static_cast<int>(left)) <= 0) return false;
      bool any = false;
      for (size_t i = 0; i < fds.size(); ++i) {
        Child& c = children_[i];
        if (c.ended) continue;
        any = true;
        char chunk[4096];
        ssize_t n;
        while ((n = read(c.log, chunk, sizeof chunk)) > 0) c.text.append(chunk, static_cast<size_t>(n));
        if (n == 0) c.ended = true;
      }
      if (!any) return false;
    }
    return true;
  }

  bool Has(int i, const std::string& part) const { return children_[i].text.find(part) != std::string::npos; }

  std::string program_;
  std::vector<Child> children_;
};

TEST_F(GameSessionProcessesTest, EachSeesTheOthersAndAKilledClientIsRemovedEverywhere) {
  const int port = FreePort();
  ASSERT_GT(port, 0);
  const std::string address = "127.0.0.1:" + std::to_string(port);
  children_.push_back(Start("host", address, "127.0.0.1:0"));
  children_.push_back(Start("join", address, "127.0.0.2:0"));
  const int host = 0, a = 1, b = 2;
  // Client b joins late, into a session whose characters are under way.
  ASSERT_TRUE(ReadUntil([&] { return Has(a, "player 0 appeared"); })) << children_[a].text;
  children_.push_back(Start("join", address, "127.0.0.3:0"));

  // The host numbers its clients; the lines say which address got which.
  const std::regex joined(R"(player (\d+) joined from udp://127\.0\.0\.([23]):)");
  std::string numberOf[4];
  ASSERT_TRUE(ReadUntil([&] {
    for (auto it = std::sregex_iterator(children_[host].text.begin(), children_[host].text.end(), joined);
         it != std::sregex_iterator(); ++it)
      numberOf[std::stoi((*it)[2])] = (*it)[1];
    return !numberOf[2].empty() && !numberOf[3].empty();
  })) << children_[host].text;
  const std::string na = numberOf[2], nb = numberOf[3];

  // Everyone sees the two others.
  ASSERT_TRUE(ReadUntil([&] {
    return Has(a, "player 0 appeared") && Has(a, "player " + nb + " appeared") && Has(b, "player 0 appeared") &&
           Has(b, "player " + na + " appeared");
  })) << children_[a].text << children_[b].text;

  // Client b goes without a word; both others drop it within the
  // no-delivery time (and a frame or two of the busy runs).
  const auto killed = std::chrono::steady_clock::now();
  ASSERT_EQ(kill(children_[b].pid, SIGKILL), 0);
  waitpid(children_[b].pid, nullptr, 0);
  children_[b].pid = -1;
  ASSERT_TRUE(ReadUntil([&] { return Has(host, "player " + nb + " left") && Has(a, "player " + nb + " is gone"); }))
      << children_[host].text << children_[a].text;
  const auto noticedMs =
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - killed).count();
  EXPECT_LT(noticedMs, kNoDeliveryMs + 2000);
  EXPECT_FALSE(Has(host, "player " + na + " left"));

  // The two left end their runs, client a first; each says where it last
  // saw the others and where its own character ended. The host saw a's
  // character where a left it, within the precision of replication and
  // the way a character walks in a round trip and a frame; both saw the
  // killed one at the same last place (the host relays what it has).
  for (int i : {a, host}) {
    ASSERT_EQ(kill(children_[i].pid, SIGTERM), 0);
    ASSERT_TRUE(ReadUntil([&] { return children_[i].ended; }));
    int status = 0;
    ASSERT_EQ(waitpid(children_[i].pid, &status, 0), children_[i].pid);
    children_[i].pid = -1;
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  }
  struct Place {
    float x = 1e9f, z = 1e9f;
  };
  const auto seenBy = [&](int i, const std::string& player) {
    const std::regex seen("player " + player + R"( last seen at \(([-0-9.]+), [-0-9.]+, ([-0-9.]+)\))");
    std::smatch m;
    Place p;
    if (std::regex_search(children_[i].text, m, seen)) p = {std::stof(m[1]), std::stof(m[2])};
    return p;
  };
  const auto endOf = [&](int i) {
    const std::regex ended(R"(the character's controller ended at \(([-0-9.]+), [-0-9.]+, ([-0-9.]+)\))");
    std::smatch m;
    Place p;
    if (std::regex_search(children_[i].text, m, ended)) p = {std::stof(m[1]), std::stof(m[2])};
    return p;
  };
  constexpr float kWalkedInATrip = 0.5f;  // 4 m/s for a round trip and a frame
  const Place aEnd = endOf(a), aSeen = seenBy(host, na);
  EXPECT_NEAR(aSeen.x, aEnd.x, kWalkedInATrip) << children_[a].text;
  EXPECT_NEAR(aSeen.z, aEnd.z, kWalkedInATrip);
  EXPECT_LT(std::abs(seenBy(a, "0").x), 1e6f) << "a saw the host's character";
  EXPECT_TRUE(Has(host, "player " + na + " left"));
  const Place bByHost = seenBy(host, nb), bByA = seenBy(a, nb);
  EXPECT_LT(std::abs(bByHost.x), 1e6f) << children_[host].text;
  EXPECT_NEAR(bByHost.x, bByA.x, 1e-3f);
  EXPECT_NEAR(bByHost.z, bByA.z, 1e-3f);
}

}  // namespace

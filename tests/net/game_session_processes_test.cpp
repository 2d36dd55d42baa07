// Three processes of the program in one session: a host and two clients,
// each in a network namespace of its own, the three joined by a bridge in a
// fourth (made and removed here; traffic goes only between them). Client b
// reaches the host through a relay of this test that delays each datagram
// by 50 ms each way and drops 5% of them. Without the privilege to make
// namespaces the test says so and runs the same three processes on
// 127.0.0.1, 127.0.0.2 and 127.0.0.3, still with b behind the relay.
// Client b joins 10 s after a and must have every character within 10 of
// its frames. The scripts of each process hear the session's events: the
// host's each join, each client's its connection.
//
// For the run (20 s; GAME_SESSION_SECONDS sets another length) every
// process logs each frame where its own character is and where it sees the
// others; each must see the other two all along, at a place the owner's
// character held within the replication precision and a round trip before.
// Then b is killed outright and the other two must drop it within the
// no-delivery time. The program is named by GAME_PROGRAM (the build's ctest
// entry sets it and runs from the source folder); without it the test is
// skipped.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <filesystem>
#include <functional>
#include <iostream>
#include <map>
#include <random>
// GCC 12 under the sanitizers reports std::regex's own std::function
// members as maybe used uninitialised: a false report inside the library.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "core/startup/program_entry.h"

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

// The stall check's times in the runs: a peer silent for this long is dropped.
constexpr int kNoDeliveryMs = 1500;
// Every wait of the test is bounded by this (a failure, not a pace).
constexpr int kWaitMs = 60000;
// The relay on b's link.
constexpr int kDelayMs = 50;
constexpr double kLoss = 0.05;
// Replication sends places as they are; the log prints millimetres.
constexpr float kPrecision = 0.01f;
// A round trip on b's link (the relay's delay both ways) and the frames a
// place waits to be sent and read on each side (30 a second), with one
// more for a lost datagram and a margin for a loaded machine.
constexpr int64_t kLagMs = 2 * kDelayMs + 5 * 34 + 250;

sockaddr_in Address(uint32_t host, int port) {
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(host);
  a.sin_port = htons(static_cast<uint16_t>(port));
  return a;
}

std::string Text(uint32_t host) {
  return std::to_string(host >> 24) + "." + std::to_string((host >> 16) & 255) + "." +
         std::to_string((host >> 8) & 255) + "." + std::to_string(host & 255);
}

// Runs `ip` with these arguments (no shell), its output discarded; true on
// exit code 0.
bool Ip(const std::vector<std::string>& args) {
  std::vector<std::string> all = {"ip"};
  all.insert(all.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& a : all) argv.push_back(a.data());
  argv.push_back(nullptr);
  const pid_t pid = fork();
  if (pid == 0) {
    const int null = open("/dev/null", O_WRONLY);
    dup2(null, 1);
    dup2(null, 2);
    execvp("ip", argv.data());
    _exit(127);
  }
  int status = 0;
  return pid > 0 && waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// Three namespaces with an address each on one bridge, or, without the
// privilege, nothing (the loopback addresses serve).
class Network {
 public:
  static constexpr int kSides = 3;  // host, a, b

  Network() {
    const std::string base = "gs" + std::to_string(getpid());
    for (int i = 0; i < kSides; ++i) names_[i] = base + "abc"[i];
    bridge_ = base + "s";
    if (geteuid() != 0) {
      why_ = "not root";
      return;
    }
    if (!Ip({"netns", "add", bridge_})) {
      why_ = "ip netns add failed";
      return;
    }
    made_.push_back(bridge_);
    bool ok = Ip({"-n", bridge_, "link", "add", "br0", "type", "bridge"}) &&
              Ip({"-n", bridge_, "link", "set", "br0", "up"});
    for (int i = 0; ok && i < kSides; ++i) {
      const std::string port = std::string("p") + "abc"[i];
      ok = Ip({"netns", "add", names_[i]});
      if (ok) made_.push_back(names_[i]);
      ok = ok &&
           Ip({"link", "add", "name", "eth0", "netns", names_[i], "type", "veth", "peer", "name", port, "netns",
               bridge_}) &&
           Ip({"-n", bridge_, "link", "set", port, "master", "br0", "up"}) &&
           Ip({"-n", names_[i], "addr", "add", Text(kSubnet + 1 + i) + "/24", "dev", "eth0"}) &&
           Ip({"-n", names_[i], "link", "set", "eth0", "up"}) && Ip({"-n", names_[i], "link", "set", "lo", "up"});
    }
    if (!ok) {
      why_ = "the namespaces' links could not be made";
      Remove();
      return;
    }
    spaced_ = true;
  }
  ~Network() { Remove(); }

  bool Spaced() const { return spaced_; }
  const std::string& Why() const { return why_; }
  uint32_t Host(int side) const { return spaced_ ? kSubnet + 1 + side : kLoopback + side; }
  // The namespace file of a side (empty without namespaces).
  std::string File(int side) const { return spaced_ ? "/run/netns/" + names_[side] : std::string(); }

 private:
  static constexpr uint32_t kSubnet = (10u << 24) | (77u << 16);
  static constexpr uint32_t kLoopback = (127u << 24) | 1u;

  void Remove() {
    for (const std::string& name : made_) Ip({"netns", "del", name});
    made_.clear();
  }

  std::string names_[kSides];
  std::string bridge_;
  std::vector<std::string> made_;
  std::string why_;
  bool spaced_ = false;
};

// Runs `make` with this thread in the namespace of `file` (none when
// empty): sockets made there stay there.
bool InNamespace(const std::string& file, const std::function<bool()>& make) {
  if (file.empty()) return make();
  const int own = open("/proc/thread-self/ns/net", O_RDONLY | O_CLOEXEC);
  const int other = open(file.c_str(), O_RDONLY | O_CLOEXEC);
  bool ok = own >= 0 && other >= 0 && setns(other, CLONE_NEWNET) == 0;
  if (ok) {
    ok = make();
    if (setns(own, CLONE_NEWNET) != 0) ok = false;
  }
  if (own >= 0) close(own);
  if (other >= 0) close(other);
  return ok;
}

// A UDP relay on one client's side: the client sends to `front`, the relay
// passes each datagram on from `back` to the host and the answers back,
// each after the delay, dropping a share of them (a fixed random sequence).
class Relay {
 public:
  bool Start(const std::string& space, uint32_t host, uint32_t toHost, int toPort) {
    to_ = Address(toHost, toPort);
    const bool made = InNamespace(space, [&] {
      front_ = Bind(host);
      back_ = Bind(host);
      return front_ >= 0 && back_ >= 0;
    });
    if (!made || pipe(stop_) != 0) return false;
    sockaddr_in bound{};
    socklen_t size = sizeof bound;
    getsockname(front_, reinterpret_cast<sockaddr*>(&bound), &size);
    port_ = ntohs(bound.sin_port);
    thread_ = std::thread([this] { Run(); });
    return true;
  }
  ~Relay() {
    if (thread_.joinable()) {
      const char c = 0;
      (void)!write(stop_[1], &c, 1);
      thread_.join();
    }
    for (int fd : {front_, back_, stop_[0], stop_[1]}) {
      if (fd >= 0) close(fd);
    }
  }
  int Port() const { return port_; }
  int64_t Passed() const { return passed_; }
  int64_t Dropped() const { return dropped_; }

 private:
  struct Held {
    Clock::time_point due;
    bool toHost;
    std::string bytes;
  };

  static int Bind(uint32_t host) {
    const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    const sockaddr_in a = Address(host, 0);
    if (fd >= 0 && bind(fd, reinterpret_cast<const sockaddr*>(&a), sizeof a) == 0) return fd;
    if (fd >= 0) close(fd);
    return -1;
  }

  void Run() {
    std::mt19937 random(184);
    std::bernoulli_distribution lost(kLoss);
    std::deque<Held> held;  // one delay for all: due in arrival order
    sockaddr_in client{};
    bool heard = false;
    for (;;) {
      const auto now = Clock::now();
      while (!held.empty() && held.front().due <= now) {
        const Held& h = held.front();
        if (h.toHost) {
          sendto(back_, h.bytes.data(), h.bytes.size(), 0, reinterpret_cast<const sockaddr*>(&to_), sizeof to_);
        } else if (heard) {
          sendto(front_, h.bytes.data(), h.bytes.size(), 0, reinterpret_cast<const sockaddr*>(&client), sizeof client);
        }
        held.pop_front();
      }
      int wait = 1000;
      if (!held.empty())
        wait = static_cast<int>(
            std::chrono::ceil<std::chrono::milliseconds>(held.front().due - Clock::now()).count());
      pollfd fds[3] = {{front_, POLLIN, 0}, {back_, POLLIN, 0}, {stop_[0], POLLIN, 0}};
      if (poll(fds, 3, std::max(wait, 0)) < 0) return;
      if (fds[2].revents != 0) return;
      for (int side = 0; side < 2; ++side) {
        if ((fds[side].revents & POLLIN) == 0) continue;
        char bytes[2048];
        sockaddr_in from{};
        socklen_t size = sizeof from;
        const ssize_t n = recvfrom(fds[side].fd, bytes, sizeof bytes, 0, reinterpret_cast<sockaddr*>(&from), &size);
        if (n < 0) continue;
        if (side == 0) {
          client = from;
          heard = true;
        }
        if (lost(random)) {
          ++dropped_;
          continue;
        }
        ++passed_;
        held.push_back({Clock::now() + std::chrono::milliseconds(kDelayMs), side == 0,
                        std::string(bytes, static_cast<size_t>(n))});
      }
    }
  }

  sockaddr_in to_{};
  int front_ = -1, back_ = -1;
  int stop_[2] = {-1, -1};
  int port_ = 0;
  std::thread thread_;
  std::atomic<int64_t> passed_{0}, dropped_{0};
};

struct Child {
  pid_t pid = -1;
  int log = -1;  // the child's report and log
  std::string text;
  bool ended = false;
};

// A free UDP port, as the system hands it out (a fresh namespace has them all).
int FreePort() {
  const int fd = socket(AF_INET, SOCK_DGRAM, 0);
  sockaddr_in a = Address(INADDR_LOOPBACK, 0);
  socklen_t size = sizeof a;
  int port = 0;
  if (bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
      getsockname(fd, reinterpret_cast<sockaddr*>(&a), &size) == 0)
    port = ntohs(a.sin_port);
  close(fd);
  return port;
}

struct Place {
  int64_t ms = 0;
  float x = 0, y = 0, z = 0;
};
float Distance(const Place& a, const Place& b) { return std::hypot(a.x - b.x, a.y - b.y, a.z - b.z); }

// One process's trace: its own character's places and what it saw of
// each other player, in order.
struct Trace {
  int self = -1;
  std::vector<Place> own;
  std::map<int, std::vector<Place>> seen;
  std::vector<std::pair<int64_t, std::vector<int>>> lines;  // each line's time and the players in it
};

Trace ReadTrace(const std::string& text) {
  Trace trace;
  const std::regex line(R"(places at (\d+) ms: ([^\n]*))");
  const std::regex entry(R"(player (\d+) \(([-0-9.]+), ([-0-9.]+), ([-0-9.]+)\)( here)?)");
  for (auto it = std::sregex_iterator(text.begin(), text.end(), line); it != std::sregex_iterator(); ++it) {
    const int64_t ms = std::stoll((*it)[1]);
    const std::string body = (*it)[2];
    std::vector<int> players;
    for (auto e = std::sregex_iterator(body.begin(), body.end(), entry); e != std::sregex_iterator(); ++e) {
      const int player = std::stoi((*e)[1]);
      const Place p{ms, std::stof((*e)[2]), std::stof((*e)[3]), std::stof((*e)[4])};
      if ((*e)[5].matched) {
        trace.self = player;
        trace.own.push_back(p);
      } else {
        trace.seen[player].push_back(p);
        players.push_back(player);
      }
    }
    trace.lines.push_back({ms, players});
  }
  return trace;
}

// How long ago (ms) the owner's character stood where `seen` says, within
// the precision; -1 when it never did in the time the track covers.
int64_t LagOf(const std::vector<Place>& track, const Place& seen) {
  for (auto it = track.rbegin(); it != track.rend(); ++it) {
    if (it->ms > seen.ms) continue;
    if (Distance(*it, seen) <= kPrecision) return seen.ms - it->ms;
  }
  return -1;
}

class GameSessionProcessesTest : public testing::Test {
 protected:
  void SetUp() override {
    const char* program = std::getenv("GAME_PROGRAM");
    if (program == nullptr || *program == 0) GTEST_SKIP() << "GAME_PROGRAM names no program";
    program_ = program;
    // The runs read the shipped settings and the start world from here.
    if (access("run/settings.txt", R_OK) != 0) GTEST_SKIP() << "not run from the source folder";
    if (const char* seconds = std::getenv("GAME_SESSION_SECONDS")) runSeconds_ = std::clamp(std::atoi(seconds), 1, 600);
  }
  void TearDown() override {
    for (Child& c : children_) {
      if (c.pid > 0) {
        kill(c.pid, SIGKILL);
        waitpid(c.pid, nullptr, 0);
      }
      if (c.log >= 0) close(c.log);
    }
    // The runs' outputs (report, mix, frames) went to the test's own folder.
    if (!outputs_.empty()) {
      std::error_code ignored;
      std::filesystem::remove_all(outputs_, ignored);
    }
  }

  // A folder of the test's own for the children's outputs, so that a child
  // ended by a signal leaves nothing in the shared run folder.
  const std::string& Outputs() {
    if (outputs_.empty()) {
      char pattern[] = "/tmp/game-session-processes.XXXXXX";
      if (mkdtemp(pattern) != nullptr) outputs_ = pattern;
    }
    return outputs_;
  }

  // Starts the program in the namespace `space` (none when empty), with
  // `more` settings after the session's own, for `frames` frames (0: the
  // whole run and a margin).
  void Start(const std::string& space, const std::string& mode, const std::string& address,
             const std::string& local, const std::vector<std::pair<std::string, std::string>>& more = {},
             int frames = 0) {
    int pipeFds[2];
    ASSERT_EQ(pipe(pipeFds), 0);
    if (frames <= 0) frames = 30 * (runSeconds_ + 120);
    std::vector<std::string> args = {program_, "--headless", "--frames", std::to_string(frames)};
    std::vector<std::pair<std::string, std::string>> sets = {
        {"session.mode", mode},
        {"session.address", address},
        {"session.localAddress", local},
        {"session.traceSeconds", "0.001"},  // every frame
        // Nothing is drawn: the session is what is tested.
        {"render.device", "record"},
        // The report's lines whole: the test reads their detail.
        {"report.verbose", "true"},
        // Sealed between the processes by keys agreed under the secret
        // they share.
        {"net.transport.packetSecurity", "true"},
        {"session.secret", "game-session-processes-test"},
        {"net.transport.serviceSettingB", "500"},
        {"net.transport.serviceSettingC", "500"},
        {"net.transport.serviceSettingD", std::to_string(kNoDeliveryMs)},
    };
    if (!Outputs().empty()) {
      const std::string own = Outputs() + "/" + std::to_string(children_.size());
      sets.push_back({"report.file", own + "/report.txt"});
      sets.push_back({"audio.mixFile", own + "/mix.wav"});
      sets.push_back({"render.frameFiles", own + "/frames/"});
    }
    sets.insert(sets.end(), more.begin(), more.end());
    for (const auto& [name, value] : sets) args.insert(args.end(), {"--set", name, value});
    std::vector<std::string> env = {"GAME_SETTINGS=run/settings.txt"};
    for (char** e = environ; *e != nullptr; ++e) {
      if (std::strncmp(*e, "GAME_SETTINGS=", 14) != 0) env.push_back(*e);
    }
    std::vector<char*> argv, envp;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    for (std::string& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    const int spaceFd = space.empty() ? -1 : open(space.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_TRUE(space.empty() || spaceFd >= 0) << space;
    // The relay's thread runs: the child does only what is safe after fork.
    const pid_t pid = fork();
    if (pid == 0) {
      if (spaceFd >= 0 && setns(spaceFd, CLONE_NEWNET) != 0) _exit(126);
      dup2(pipeFds[1], 2);
      dup2(pipeFds[1], 1);
      close(pipeFds[0]);
      execve(argv[0], argv.data(), envp.data());
      _exit(127);
    }
    if (spaceFd >= 0) close(spaceFd);
    close(pipeFds[1]);
    fcntl(pipeFds[0], F_SETFL, O_NONBLOCK);
    Child c;
    c.pid = pid;
    c.log = pipeFds[0];
    children_.push_back(c);
  }

  // Reads what the children logged until `done` holds; false when `ms`
  // passed first or every child ended.
  bool ReadUntil(const std::function<bool()>& done, int ms = kWaitMs) {
    const auto deadline = Clock::now() + std::chrono::milliseconds(ms);
    while (!done()) {
      std::vector<pollfd> fds;
      bool any = false;
      for (Child& c : children_) {
        fds.push_back({c.ended ? -1 : c.log, POLLIN, 0});
        any = any || !c.ended;
      }
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
      if (!any || left <= 0 || poll(fds.data(), fds.size(), static_cast<int>(left)) <= 0) return false;
      for (size_t i = 0; i < fds.size(); ++i) {
        Child& c = children_[i];
        if (c.ended) continue;
        char chunk[4096];
        ssize_t n;
        while ((n = read(c.log, chunk, sizeof chunk)) > 0) c.text.append(chunk, static_cast<size_t>(n));
        if (n == 0) c.ended = true;
      }
    }
    return true;
  }
  // Reads for `ms`, the run itself.
  void ReadFor(int ms) { ReadUntil([] { return false; }, ms); }

  // Sends the child `signal` and waits for its end: its wait status, or -1
  // when it did not end within the bound.
  int EndBy(int i, int signal) {
    Child& c = children_[i];
    if (c.pid <= 0 || kill(c.pid, signal) != 0) return -1;
    if (!ReadUntil([&] { return c.ended; })) return -1;
    int status = 0;
    if (waitpid(c.pid, &status, 0) != c.pid) return -1;
    c.pid = -1;
    return status;
  }
  static bool Clean(int status) { return status >= 0 && WIFEXITED(status) && WEXITSTATUS(status) == 0; }

  // What a failure shows of a child: a sanitizer's report from its output
  // when it wrote one (the report says why), else the end of its log.
  std::string Report(int i) const {
    const std::string& log = children_[i].text;
    size_t at = std::string::npos;
    for (const char* mark : {"ERROR: AddressSanitizer", "ERROR: LeakSanitizer", "WARNING: ThreadSanitizer",
                             "runtime error:", "SUMMARY: "}) {
      at = std::min(at, log.find(mark));
    }
    constexpr size_t kShown = 24000, kTail = 4000;
    if (at != std::string::npos) {
      const size_t line = log.rfind('\n', at);
      return "the sanitizer's report:\n" + log.substr(line == std::string::npos ? 0 : line + 1, kShown);
    }
    return "the end of its log:\n" + log.substr(log.size() > kTail ? log.size() - kTail : 0);
  }
  // How a child ended (its exit code or signal), then its report.
  std::string Ending(int i, int status) const {
    const std::string how = status < 0            ? "it did not end"
                            : WIFEXITED(status)   ? "exit code " + std::to_string(WEXITSTATUS(status))
                            : WIFSIGNALED(status) ? "killed by signal " + std::to_string(WTERMSIG(status))
                                                  : "wait status " + std::to_string(status);
    return how + "; " + Report(i);
  }
  // Ends the child by `signal` and expects exit code 0 with no report.
  void ExpectEndsCleanly(int i, int signal) {
    const int status = EndBy(i, signal);
    EXPECT_TRUE(Clean(status)) << "process " << i << ": " << Ending(i, status);
  }

  bool Has(int i, const std::string& part) const { return children_[i].text.find(part) != std::string::npos; }

  // The child's exit code once it ended by itself (-1 when it did not exit
  // within the bound or died by a signal).
  int ExitCode(int i) {
    Child& c = children_[i];
    if (!ReadUntil([&] { return c.ended; })) return -1;
    int status = 0;
    if (waitpid(c.pid, &status, 0) != c.pid) return -1;
    c.pid = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

  std::string program_;
  int runSeconds_ = 20;
  std::vector<Child> children_;
  std::string outputs_;
};

TEST_F(GameSessionProcessesTest, EachSeesTheOthersAndAKilledClientIsRemovedEverywhere) {
  const Network network;
  if (network.Spaced()) {
    std::cout << "three network namespaces on a bridge" << std::endl;
  } else {
    std::cout << "no network namespaces (" << network.Why() << "): the processes run on 127.0.0.1, 127.0.0.2 and "
              << "127.0.0.3" << std::endl;
  }
  const int host = 0, a = 1, b = 2;
  const int port = FreePort();
  ASSERT_GT(port, 0);
  const std::string address = Text(network.Host(host)) + ":" + std::to_string(port);
  Relay relay;
  ASSERT_TRUE(relay.Start(network.File(b), network.Host(b), network.Host(host), port));

  Start(network.File(host), "host", address, Text(network.Host(host)) + ":0");
  Start(network.File(a), "join", address, Text(network.Host(a)) + ":0");
  // Client b joins late, into a session whose characters have been under
  // way for 10 s (half the run when it is shorter).
  ASSERT_TRUE(ReadUntil([&] { return Has(a, "player 0 appeared"); })) << children_[a].text;
  ReadFor(std::min(10000, runSeconds_ * 500));
  for (int i : {host, a}) ASSERT_FALSE(children_[i].ended) << children_[i].text;
  Start(network.File(b), "join", Text(network.Host(b)) + ":" + std::to_string(relay.Port()),
        Text(network.Host(b)) + ":0");

  // The host numbers its clients; the lines say which address got which.
  const std::regex joined(R"(player (\d+) joined from udp://\d+\.\d+\.\d+\.(\d+):)");
  std::map<int, std::string> numberOf;
  ASSERT_TRUE(ReadUntil([&] {
    const std::string& text = children_[host].text;
    for (auto it = std::sregex_iterator(text.begin(), text.end(), joined); it != std::sregex_iterator(); ++it)
      numberOf[std::stoi((*it)[2])] = (*it)[1];
    return numberOf.count(network.Host(a) & 255) != 0 && numberOf.count(network.Host(b) & 255) != 0;
  })) << children_[host].text;
  const std::string na = numberOf[network.Host(a) & 255], nb = numberOf[network.Host(b) & 255];

  // The session's events reach the scripts in each process: the host's
  // hears that it listens, a connection attach and each player's join
  // (from the player's address), each client's that its connection came up.
  ASSERT_TRUE(ReadUntil([&] {
    return Has(host, "script: session: the host's script heard that it listens") &&
           Has(host, "script: session: the host's script heard a connection attach as ") &&
           Has(host, "the host's script heard a player join from udp://" + Text(network.Host(a)) + ":") &&
           Has(host, "the host's script heard a player join from udp://" + Text(network.Host(b)) + ":") &&
           Has(a, "script: session: the client's script heard its connection to udp://") &&
           Has(b, "script: session: the client's script heard its connection to udp://");
  })) << children_[host].text << children_[a].text << children_[b].text;

  // Everyone sees the two others, then the session runs.
  std::vector<int64_t> allSeenMs(3, -1);
  ASSERT_TRUE(ReadUntil([&] {
    for (int i : {host, a, b}) {
      if (allSeenMs[i] >= 0) continue;
      const Trace t = ReadTrace(children_[i].text);
      if (!t.lines.empty() && t.lines.back().second.size() == 2) allSeenMs[i] = t.lines.back().first;
    }
    return std::count(allSeenMs.begin(), allSeenMs.end(), -1) == 0;
  })) << children_[a].text << children_[b].text;
  ReadFor(runSeconds_ * 1000);
  for (int i : {host, a, b}) ASSERT_FALSE(children_[i].ended) << children_[i].text;
  const int64_t beforeKillMs = ReadTrace(children_[host].text).lines.back().first;

  // Client b goes without a word; both others drop it within the
  // no-delivery time (and a frame or two of the busy runs).
  const auto killed = Clock::now();
  ASSERT_EQ(kill(children_[b].pid, SIGKILL), 0);
  waitpid(children_[b].pid, nullptr, 0);
  children_[b].pid = -1;
  ASSERT_TRUE(ReadUntil([&] { return Has(host, "player " + nb + " left") && Has(a, "player " + nb + " is gone"); }))
      << children_[host].text << children_[a].text;
  const auto noticedMs = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - killed).count();
  EXPECT_LT(noticedMs, kNoDeliveryMs + 2000);
  EXPECT_FALSE(Has(host, "player " + na + " left"));
  // A client ends first, then the host: both exit cleanly.
  for (int i : {a, host}) ExpectEndsCleanly(i, SIGTERM);

  // Over the run, each process saw both others in every frame, where the
  // owner's character stood a round trip before at most.
  std::vector<Trace> traces;
  for (int i : {host, a, b}) traces.push_back(ReadTrace(children_[i].text));
  std::map<int, const Trace*> byPlayer;
  for (const Trace& t : traces) byPlayer[t.self] = &t;
  ASSERT_EQ(byPlayer.size(), 3u) << "each process knows its player number";
  ASSERT_EQ(byPlayer.count(0), 1u);
  ASSERT_EQ(traces[a].self, std::stoi(na));
  ASSERT_EQ(traces[b].self, std::stoi(nb));
  for (int i : {host, a, b}) {
    const Trace& t = traces[i];
    std::vector<int> others;
    for (const auto& [player, trace] : byPlayer) {
      if (player != t.self) others.push_back(player);
    }
    int64_t frames = 0, missing = 0;
    for (const auto& [ms, players] : t.lines) {
      if (ms < allSeenMs[i] || ms > beforeKillMs) continue;
      ++frames;
      for (int other : others) {
        const bool in = std::count(players.begin(), players.end(), other) != 0;
        missing += !in;
        if (!in) std::cout << "process " << i << " at " << ms << " ms did not see player " << other << std::endl;
      }
    }
    // Two thirds of the 30 a second: a loaded machine runs late, not wrong.
    EXPECT_GT(frames, 20 * runSeconds_) << "process " << i << " ran its frames";
    EXPECT_EQ(missing, 0) << "process " << i << " lost sight of a player";
    for (int other : others) {
      const std::vector<Place>& track = byPlayer[other]->own;
      ASSERT_FALSE(track.empty());
      int64_t worst = 0, checked = 0, far = 0;
      for (const Place& seen : t.seen.at(other)) {
        // Only what the owner's track covers: before its start and after
        // its end (the killed client) the owner logged nothing.
        if (seen.ms < track.front().ms + kLagMs || seen.ms > track.back().ms) continue;
        const int64_t lag = LagOf(track, seen);
        ++checked;
        if (lag < 0 || lag > kLagMs) ++far;
        worst = std::max(worst, lag);
      }
      std::cout << "process " << i << " saw player " << other << " " << worst << " ms behind at worst over "
                << checked << " frames" << std::endl;
      EXPECT_GT(checked, 20 * runSeconds_);
      EXPECT_EQ(far, 0) << "process " << i << " saw player " << other << " where it never was within " << kLagMs
                        << " ms";
    }
  }
  // A client that joined late had every character with its first frames.
  const Trace& late = traces[b];
  ASSERT_FALSE(late.lines.empty());
  const auto whole = std::find_if(late.lines.begin(), late.lines.end(),
                                  [](const auto& line) { return line.second.size() == 2; });
  EXPECT_LT(whole - late.lines.begin(), 10) << children_[b].text;
  // The relay worked its link: delayed, and lossy. At its share lost about
  // 19 pass for each drop, so the bound leaves room for a run of the
  // sequence (a slow build sends fewer datagrams, and 1,198 passed beside
  // 60 dropped).
  EXPECT_GT(relay.Dropped(), 0);
  EXPECT_GT(relay.Passed(), 10 * relay.Dropped());
  // Both that stayed saw the killed one at the same last place (the host
  // relays what it has).
  const auto lastSeen = [&](int i, const std::string& player) {
    const std::regex seen("player " + player + R"( last seen at \(([-0-9.]+), [-0-9.]+, ([-0-9.]+)\))");
    std::smatch m;
    Place p{0, 1e9f, 0, 1e9f};
    if (std::regex_search(children_[i].text, m, seen)) p = {0, std::stof(m[1]), 0, std::stof(m[2])};
    return p;
  };
  const Place bByHost = lastSeen(host, nb), bByA = lastSeen(a, nb);
  EXPECT_LT(std::abs(bByHost.x), 1e6f) << children_[host].text;
  EXPECT_NEAR(bByHost.x, bByA.x, 1e-3f);
  EXPECT_NEAR(bByHost.z, bByA.z, 1e-3f);

  // Each that stayed placed both others with the character's model where
  // the session placed them, in the frames of the run (recorded, not drawn:
  // render.device record), and the killed one's no more at the end.
  const std::regex drawn(
      R"((\d+) other players?'s? characters? placed \(not drawn\) with the character's model in (\d+) frames )"
      R"(\((\d+) at the end\), )"
      R"(at most ([0-9.]+) m from their players' places, walking by the walk clip in (\d+))");
  for (int i : {host, a}) {
    std::smatch m;
    ASSERT_TRUE(std::regex_search(children_[i].text, m, drawn)) << children_[i].text;
    EXPECT_EQ(std::stoi(m[1]), 2) << "process " << i;
    EXPECT_GT(std::stoi(m[2]), 20 * runSeconds_) << "process " << i;
    EXPECT_EQ(std::stoi(m[3]), 1) << "process " << i;
    EXPECT_LT(std::stof(m[4]), 0.1f) << "process " << i;
    // The clients walk their paths from their start, which the host sees.
    if (i == host) {
      EXPECT_GT(std::stoi(m[5]), 0) << "their walk clip played while they walked";
    }
  }
}


// Ends that are said: a client ended by SIGTERM tells the host as it goes,
// and the host and the other client drop it within a second (the
// no-delivery time, 1.5 s here, would take longer); a host ended by
// SIGTERM tells its clients, which report it within a second and start
// rejoining it.
TEST_F(GameSessionProcessesTest, AClientOrHostEndedBySigtermIsSeenToLeaveAtOnce) {
  const Network network;
  const int host = 0, a = 1, b = 2;
  const int port = FreePort();
  ASSERT_GT(port, 0);
  const std::string address = Text(network.Host(host)) + ":" + std::to_string(port);
  Start(network.File(host), "host", address, Text(network.Host(host)) + ":0");
  Start(network.File(a), "join", address, Text(network.Host(a)) + ":0");
  Start(network.File(b), "join", address, Text(network.Host(b)) + ":0");
  const std::regex joined(R"(player (\d+) joined from udp://\d+\.\d+\.\d+\.(\d+):)");
  std::map<int, std::string> numberOf;
  ASSERT_TRUE(ReadUntil([&] {
    const std::string& text = children_[host].text;
    for (auto it = std::sregex_iterator(text.begin(), text.end(), joined); it != std::sregex_iterator(); ++it)
      numberOf[std::stoi((*it)[2])] = (*it)[1];
    return numberOf.count(network.Host(a) & 255) != 0 && numberOf.count(network.Host(b) & 255) != 0;
  })) << children_[host].text;
  const std::string nb = numberOf[network.Host(b) & 255];
  // Each client sees the other before b goes.
  ASSERT_TRUE(ReadUntil([&] {
    for (int i : {a, b}) {
      const Trace t = ReadTrace(children_[i].text);
      if (t.lines.empty() || t.lines.back().second.size() != 2) return false;
    }
    return true;
  })) << children_[a].text << children_[b].text;

  const auto msSince = [](Clock::time_point t) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - t).count();
  };
  auto end = [&](int i) {
    ASSERT_EQ(kill(children_[i].pid, SIGTERM), 0);
  };
  auto reap = [&](int i) {
    ASSERT_TRUE(ReadUntil([&] { return children_[i].ended; }));
    int status = 0;
    ASSERT_EQ(waitpid(children_[i].pid, &status, 0), children_[i].pid);
    children_[i].pid = -1;
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  };
  const auto bEnded = Clock::now();
  end(b);
  ASSERT_TRUE(ReadUntil([&] { return Has(host, "player " + nb + " left") && Has(a, "player " + nb + " is gone"); },
                        5000))
      << children_[host].text << children_[a].text;
  const int64_t bGoneMs = msSince(bEnded);
  std::cout << "the client ended by SIGTERM was dropped by the others after " << bGoneMs << " ms" << std::endl;
  EXPECT_LT(bGoneMs, 1000);
  EXPECT_FALSE(Has(host, "under another key")) << children_[host].text;
  reap(b);

  const auto hostEnded = Clock::now();
  end(host);
  ASSERT_TRUE(ReadUntil([&] { return Has(a, "the host left") && Has(a, "lost the host at"); }, 5000))
      << children_[a].text;
  const int64_t hostGoneMs = msSince(hostEnded);
  std::cout << "the host ended by SIGTERM was reported by its client after " << hostGoneMs << " ms" << std::endl;
  EXPECT_LT(hostGoneMs, 1000) << children_[a].text;
  reap(host);
  // The client tries to join it again (its first attempt 1 s after the loss).
  ASSERT_TRUE(ReadUntil([&] { return Has(a, "rejoining udp://"); }, 10000)) << children_[a].text;
  EXPECT_FALSE(Has(a, "under another key")) << children_[a].text;
  end(a);
  reap(a);
}

// What a person sees when the session cannot come about. A join with
// nobody hosting (given the name localhost, which the join looks up) names
// the address and the likely cause and ends the run with the session's exit
// code; a second host on the port the first holds says the port is taken
// and ends at once with the same code, while the first goes on.
TEST_F(GameSessionProcessesTest, AJoinWithoutAHostAndASecondHostOnTheSamePortSayWhereAndWhy) {
  const int port = FreePort();
  ASSERT_GT(port, 0);
  const std::string address = "127.0.0.1:" + std::to_string(port);
  const int join = 0, first = 1, second = 2;

  // Frames enough for the transport's connect time (5 s) at 30 a second.
  Start("", "join", "localhost:" + std::to_string(port), "127.0.0.1:0", {{"session.joinSeconds", "0"}}, 360);
  EXPECT_EQ(ExitCode(join), engine::ExitSessionFailed) << children_[join].text;
  EXPECT_TRUE(Has(join, "could not join udp://" + address + ": no host answers there")) << children_[join].text;

  Start("", "host", address, "127.0.0.1:0");
  ASSERT_TRUE(ReadUntil([&] { return Has(first, "hosting on udp://" + address); })) << children_[first].text;
  Start("", "host", address, "127.0.0.1:0");
  EXPECT_EQ(ExitCode(second), engine::ExitSessionFailed) << children_[second].text;
  const std::string why = "could not open its socket on udp://" + address + ": the port is in use by another program";
  EXPECT_TRUE(Has(second, "game: the host " + why)) << children_[second].text;
  EXPECT_FALSE(children_[first].ended) << children_[first].text;
}

}  // namespace

namespace {

// The host goes without a word and comes back on its address: the client
// that lost it says so, tries again and joins the new host.
TEST_F(GameSessionProcessesTest, AClientRejoinsAHostThatWasRestarted) {
  const Network network;
  const int port = FreePort();
  ASSERT_GT(port, 0);
  const std::string address = Text(network.Host(0)) + ":" + std::to_string(port);
  Start(network.File(0), "host", address, Text(network.Host(0)) + ":0");
  Start(network.File(1), "join", address, Text(network.Host(1)) + ":0");
  const int host = 0, client = 1;
  ASSERT_TRUE(ReadUntil([&] { return Has(client, "player 0 appeared") && Has(client, "net: connected"); }))
      << children_[client].text;
  ASSERT_EQ(kill(children_[host].pid, SIGKILL), 0);
  waitpid(children_[host].pid, nullptr, 0);
  children_[host].pid = -1;
  ASSERT_TRUE(ReadUntil([&] { return Has(client, "lost the host at"); })) << children_[client].text;
  // The new host: the client is still trying.
  Start(network.File(0), "host", address, Text(network.Host(0)) + ":0");
  const int restarted = 2;
  ASSERT_TRUE(ReadUntil([&] { return Has(client, "rejoined udp://") && Has(restarted, " joined from udp://"); }))
      << children_[client].text << children_[restarted].text;
  EXPECT_TRUE(Has(client, "rejoining udp://"));
  for (int i : {client, restarted}) ExpectEndsCleanly(i, SIGTERM);
}

// A host asked to end while its clients are connected ends its session
// before its scripts' objects go: it exits cleanly (in the sanitizer build,
// with no report of a connection calling into the freed host replica), and
// so do the clients that lost it, asked to end afterwards.
TEST_F(GameSessionProcessesTest, AHostEndedWithClientsConnectedAndThenTheClientsExitCleanly) {
  const Network network;
  for (const int clients : {1, 2}) {
    SCOPED_TRACE(std::to_string(clients) + " clients");
    TearDown();
    children_.clear();
    const int port = FreePort();
    ASSERT_GT(port, 0);
    const std::string address = Text(network.Host(0)) + ":" + std::to_string(port);
    const int host = 0;
    Start(network.File(0), "host", address, Text(network.Host(0)) + ":0");
    for (int k = 1; k <= clients; ++k) Start(network.File(k), "join", address, Text(network.Host(k)) + ":0");
    const std::regex joined(R"(player \d+ joined from udp://)");
    ASSERT_TRUE(ReadUntil([&] {
      for (int k = 1; k <= clients; ++k) {
        if (!Has(k, "player 0 appeared")) return false;
      }
      const std::string& text = children_[host].text;
      return std::distance(std::sregex_iterator(text.begin(), text.end(), joined), std::sregex_iterator()) >= clients;
    })) << children_[host].text;
    ExpectEndsCleanly(host, SIGTERM);
    for (int k = 1; k <= clients; ++k) {
      EXPECT_TRUE(ReadUntil([&] { return Has(k, "lost the host at"); })) << Report(k);
      ExpectEndsCleanly(k, SIGTERM);
    }
  }
}

}  // namespace

namespace {

// The lines of a child's log at warning level or above that speak of the
// join: those naming the host's address or the secret.
std::vector<std::string> JoinWarnings(const std::string& text, const std::string& address) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    const bool warning = line.rfind("[4 ", 0) == 0 || line.rfind("[5 ", 0) == 0 || line.rfind("[6 ", 0) == 0;
    if (warning && (line.find(address) != std::string::npos || line.find("secret") != std::string::npos))
      lines.push_back(line);
  }
  return lines;
}

// A join that cannot come about says why in one line and ends the run with
// the session's exit code: a client with another secret (the host stays
// silent to it, but something takes its datagrams), a client of a full
// session (turned away by name) and a client with nobody on the port (the
// port refuses), and the session script's error event hears it. Unless
// the settings ask to play on alone.
TEST_F(GameSessionProcessesTest, AJoinThatFailsSaysWhyInOneLineAndEndsTheRun) {
  const int port = FreePort(), vacant = FreePort();
  ASSERT_GT(port, 0);
  ASSERT_GT(vacant, 0);
  const std::string address = "127.0.0.1:" + std::to_string(port);
  Start("", "host", address, "127.0.0.1:0", {{"session.players", "1"}});
  ASSERT_TRUE(ReadUntil([&] { return Has(0, "hosting on udp://" + address); })) << children_[0].text;
  Start("", "join", address, "127.0.0.1:0");
  ASSERT_TRUE(ReadUntil([&] { return Has(1, "player 0 appeared"); })) << children_[1].text;

  struct Case {
    const char* what;
    std::string address;
    std::vector<std::pair<std::string, std::string>> more;
    std::string cause;
  };
  // Short connect times and no retries: the run is what is tested.
  const std::vector<std::pair<std::string, std::string>> quick = {{"session.joinSeconds", "0"},
                                                                  {"net.transport.connectTimeout", "1500"}};
  std::vector<Case> cases = {
      {"another secret", address, {{"session.secret", "not-the-hosts"}},
       "no host answers there: nothing came back (is the host running, on that address and port? A host under "
       "another session.secret stays silent too"},
      {"a full session", address, {}, "the host turned this player away: the session is full"},
      {"no host", "127.0.0.1:" + std::to_string(vacant), {}, "no host answers there"},
  };
  const size_t first = children_.size();
  for (Case& c : cases) {
    c.more.insert(c.more.end(), quick.begin(), quick.end());
    Start("", "join", c.address, "127.0.0.1:0", c.more);
  }
  // Asked to play on alone, a failed join goes on with the run (to its
  // frame count).
  std::vector<std::pair<std::string, std::string>> playOn = quick;
  playOn.push_back({"session.playOnAlone", "true"});
  Start("", "join", "127.0.0.1:" + std::to_string(vacant), "127.0.0.1:0", playOn, 300);
  const int alone = static_cast<int>(children_.size()) - 1;
  for (size_t k = 0; k < cases.size(); ++k) {
    const int i = static_cast<int>(first + k);
    const Case& c = cases[k];
    EXPECT_EQ(ExitCode(i), engine::ExitSessionFailed) << c.what << "\n" << children_[i].text;
    const std::vector<std::string> lines = JoinWarnings(children_[i].text, c.address);
    ASSERT_EQ(lines.size(), 1u) << c.what << "\n" << children_[i].text;
    EXPECT_NE(lines[0].find("could not join udp://" + c.address + ": "), std::string::npos) << c.what << ": " << lines[0];
    EXPECT_NE(lines[0].find(c.cause), std::string::npos) << c.what << ": " << lines[0];
    EXPECT_TRUE(Has(i, "game: could not join udp://" + c.address)) << c.what;
    // The session script's error event heard it too.
    EXPECT_TRUE(Has(i, "script: session: the client's script heard the join fail: could not join udp://" + c.address))
        << c.what << "\n" << children_[i].text;
  }
  EXPECT_EQ(ExitCode(alone), 0) << children_[alone].text;
  EXPECT_TRUE(Has(alone, "the join failed: playing on alone (session.playOnAlone)")) << children_[alone].text;
  EXPECT_FALSE(children_[0].ended) << children_[0].text;
}

// A first join that finds no host is tried again as a rejoin is, each
// attempt logged with its end, and joins the host that comes meanwhile.
TEST_F(GameSessionProcessesTest, AFirstJoinThatFailsIsTriedAgainUntilTheHostComes) {
  const int port = FreePort();
  ASSERT_GT(port, 0);
  const std::string address = "127.0.0.1:" + std::to_string(port);
  Start("", "join", address, "127.0.0.1:0",
        {{"session.joinSeconds", "60"}, {"net.transport.connectTimeout", "1500"}});
  const int client = 0, host = 1;
  ASSERT_TRUE(ReadUntil([&] { return Has(client, "join attempt 1 to udp://" + address + " failed: no host answers"); }))
      << children_[client].text;
  ASSERT_TRUE(ReadUntil([&] { return Has(client, "joining udp://" + address + ": attempt 2"); }))
      << children_[client].text;
  Start("", "host", address, "127.0.0.1:0");
  ASSERT_TRUE(ReadUntil([&] { return Has(client, "joined udp://" + address + " on attempt ") && Has(host, " joined from"); }))
      << children_[client].text << children_[host].text;
  EXPECT_TRUE(Has(client, "player 0 appeared")) << children_[client].text;
  EXPECT_FALSE(Has(client, "could not join")) << children_[client].text;
  for (int i : {client, host}) {
    ASSERT_EQ(kill(children_[i].pid, SIGTERM), 0);
    EXPECT_EQ(ExitCode(i), 0) << children_[i].text;
  }
}

// A client that lost its host for good logs each rejoin attempt and its
// end (the transport's own redialling of a host it knew does not hold an
// attempt open), then one line saying why, and ends the run.
TEST_F(GameSessionProcessesTest, AClientThatLostItsHostLogsEachAttemptAndEndsTheRun) {
  const int port = FreePort();
  ASSERT_GT(port, 0);
  const std::string address = "127.0.0.1:" + std::to_string(port);
  Start("", "host", address, "127.0.0.1:0");
  Start("", "join", address, "127.0.0.1:0", {{"session.rejoinSeconds", "10"}, {"net.transport.connectTimeout", "1500"}});
  const int host = 0, client = 1;
  ASSERT_TRUE(ReadUntil([&] { return Has(client, "player 0 appeared") && Has(client, "net: connected"); }))
      << children_[client].text;
  ASSERT_EQ(kill(children_[host].pid, SIGKILL), 0);
  waitpid(children_[host].pid, nullptr, 0);
  children_[host].pid = -1;
  EXPECT_EQ(ExitCode(client), engine::ExitSessionFailed) << children_[client].text;
  const std::string& text = children_[client].text;
  EXPECT_TRUE(Has(client, "lost the host at udp://" + address)) << text;
  for (const char* attempt : {"attempt 1", "attempt 2"}) {
    EXPECT_TRUE(Has(client, "rejoining udp://" + address + ": " + std::string(attempt))) << attempt << "\n" << text;
    EXPECT_TRUE(Has(client, std::string(attempt) + " failed: no host answers there")) << attempt << "\n" << text;
  }
  // Each attempt's end is told.
  const auto count = [&](const std::regex& pattern) {
    return std::distance(std::sregex_iterator(text.begin(), text.end(), pattern), std::sregex_iterator());
  };
  EXPECT_EQ(count(std::regex(R"(rejoining udp://\S+: attempt \d+)")), count(std::regex(R"(attempt \d+ failed: )")))
      << text;
  EXPECT_TRUE(Has(client, "lost the session at udp://" + address + " (")) << text;
  const std::vector<std::string> lines = JoinWarnings(text, address);
  ASSERT_EQ(lines.size(), 2u) << text;  // the loss, and the end
  EXPECT_NE(lines[1].find("no host answers there"), std::string::npos) << lines[1];
  EXPECT_EQ(text.find("session.secret"), std::string::npos) << "the secret is not blamed";
}

// Settings a session cannot use are refused at start, before anything
// runs, with the command line's exit code.
TEST_F(GameSessionProcessesTest, ASessionModeOrAddressThatCannotBeUsedIsRefusedAtStart) {
  struct Case {
    const char* mode;
    const char* address;
    const char* said;
  };
  const Case cases[] = {
      {"hots", "127.0.0.1:47030", "game: session.mode 'hots' is none of local, host, join"},
      {"join", "47030", "game: session.address '47030' is no host:port"},
      {"host", ":47030", "game: session.address ':47030' is no host:port"},
      {"join", "127.0.0.1:0", "a join needs the host's port, not 0"},
      {"join", "300.1.2.3:47030", "300.1.2.3 is no IPv4 address"},
  };
  for (const Case& c : cases) {
    Start("", c.mode, c.address, "127.0.0.1:0", {}, 30);
    const int i = static_cast<int>(children_.size()) - 1;
    EXPECT_EQ(ExitCode(i), engine::ExitBadCommandLine) << c.mode << " " << c.address << "\n" << children_[i].text;
    EXPECT_TRUE(Has(i, c.said)) << children_[i].text;
    EXPECT_FALSE(Has(i, "started ")) << "nothing ran";
  }
}

}  // namespace

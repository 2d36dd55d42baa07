#pragma once
// Servers on 127.0.0.1 for the HTTP tests: a libmicrohttpd server with fixed
// routes (optionally over TLS with a certificate the fixture makes), and a
// raw-socket responder for answers no well-behaved server gives.
#include <atomic>
#include <cstdint>
#include <string>
#include <mutex>
#include <thread>
#include <vector>

struct MHD_Daemon;

namespace engine::testing {

// Routes:
//   /ok            200 "hello"          /missing   404 "nope"
//   /chunked       200, chunked "abc"x1000 without a length
//   /empty         200 ""               /json      200 {"a":1,"b":[true]}
//   /kb            200, 1024 bytes      /echo      200, "METHOD:" and the request body
//   /headers       200, the request's header lines "Name: value\n"
//   /items         200, one item record of the service documents' item query
//   /huge          200 announcing 64 MiB + 1 bytes
//   /to-file       302 to file:///etc/hostname
//   /redirect      302 to /ok
class LoopbackHttpServer {
 public:
  // Plain HTTP. Running once constructed: its socket listens before the
  // constructor returns.
  LoopbackHttpServer();
  // TLS with the given PEM key and certificate.
  LoopbackHttpServer(const std::string& keyPem, const std::string& certPem);
  ~LoopbackHttpServer();
  bool Running() const { return daemon_ != nullptr; }
  uint16_t Port() const { return port_; }
  std::string Url(const char* path) const;

 private:
  void Start(const std::string* keyPem, const std::string* certPem);
  MHD_Daemon* daemon_ = nullptr;
  uint16_t port_ = 0;
  bool tls_ = false;
  std::string key_;
  std::string cert_;
};

// Accepts connections and reads each request head, then either sends
// `answer` and closes (a truncated body, say) or, with an empty answer,
// says nothing until destroyed.
class RawResponder {
 public:
  explicit RawResponder(std::string answer);
  ~RawResponder();
  uint16_t Port() const { return port_; }
  std::string Url(const char* path) const;
  // The request heads read so far, in arrival order.
  std::vector<std::string> Heads() const;

 private:
  void Run();
  mutable std::mutex headsLock_;
  std::vector<std::string> heads_;
  int listenFd_ = -1;
  int wakeFds_[2] = {-1, -1};
  uint16_t port_ = 0;
  std::string answer_;
  std::thread thread_;
};

// A CA and a server certificate for 127.0.0.1 signed by it, made with
// OpenSSL; the CA is also written to a file for the service, in `folder`,
// which should be the caller's own (runs side by side would otherwise
// replace each other's CA between making a request and verifying it).
struct TestCertificates {
  std::string caPem;
  std::string serverKeyPem;
  std::string serverCertPem;
  std::string caFile;
  std::string serverPin;  // "sha256//..." of the server's public key
  bool ok = false;
  // A second, unrelated CA (the server's certificate is untrusted by it).
  std::string otherCaFile;
  static TestCertificates Make(const std::string& folder);
};

}  // namespace engine::testing

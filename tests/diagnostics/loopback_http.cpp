#include "diagnostics/loopback_http.h"

#include <arpa/inet.h>
#include <microhttpd.h>
#include <netinet/in.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <vector>

namespace engine::testing {

namespace {

struct Upload {
  std::string body;
};

MHD_Result CollectHeader(void* cls, MHD_ValueKind, const char* key, const char* value) {
  auto* out = static_cast<std::string*>(cls);
  *out += key;
  *out += ": ";
  *out += value != nullptr ? value : "";
  *out += "\n";
  return MHD_YES;
}

ssize_t ChunkedReader(void*, uint64_t pos, char* buf, size_t max) {
  const uint64_t total = 3000;
  if (pos >= total) return MHD_CONTENT_READER_END_OF_STREAM;
  size_t n = 0;
  while (n < max && n < 300 && pos + n < total) {
    buf[n] = "abc"[(pos + n) % 3];
    ++n;
  }
  return static_cast<ssize_t>(n);
}

ssize_t ZeroReader(void*, uint64_t, char* buf, size_t max) {
  std::memset(buf, 0, max);
  return static_cast<ssize_t>(max);
}

MHD_Result Queue(MHD_Connection* connection, unsigned int code, const std::string& body,
                 const char* location = nullptr) {
  MHD_Response* response =
      MHD_create_response_from_buffer(body.size(), const_cast<char*>(body.data()), MHD_RESPMEM_MUST_COPY);
  if (location != nullptr) MHD_add_response_header(response, "Location", location);
  const MHD_Result result = MHD_queue_response(connection, code, response);
  MHD_destroy_response(response);
  return result;
}

MHD_Result Handle(void* cls, MHD_Connection* connection, const char* url, const char* method, const char*,
                  const char* uploadData, size_t* uploadSize, void** state) {
  auto* server = static_cast<LoopbackHttpServer*>(cls);
  if (*state == nullptr) {
    *state = new Upload();
    return MHD_YES;
  }
  auto* upload = static_cast<Upload*>(*state);
  if (*uploadSize != 0) {
    upload->body.append(uploadData, *uploadSize);
    *uploadSize = 0;
    return MHD_YES;
  }
  const std::string path = url;
  if (path == "/ok") return Queue(connection, 200, "hello");
  if (path == "/missing") return Queue(connection, 404, "nope");
  if (path == "/empty") return Queue(connection, 200, "");
  if (path == "/kb") return Queue(connection, 200, std::string(1024, 'k'));
  if (path == "/json") return Queue(connection, 200, "{\"a\":1,\"b\":[true]}");
  if (path == "/items") {
    return Queue(connection, 200,
                 "[{\"name\":\"k1\",\"kind\":\"entitlement\",\"status\":\"active\",\"consumable\":true,"
                 "\"quantity\":2,\"useCount\":2}]");
  }
  if (path == "/echo") return Queue(connection, 200, std::string(method) + ":" + upload->body);
  if (path == "/headers") {
    std::string lines;
    MHD_get_connection_values(connection, MHD_HEADER_KIND, &CollectHeader, &lines);
    return Queue(connection, 200, lines);
  }
  if (path == "/to-file") return Queue(connection, 302, "", "file:///etc/hostname");
  if (path == "/redirect") return Queue(connection, 302, "", server->Url("/ok").c_str());
  if (path == "/chunked" || path == "/huge") {
    const bool chunked = path == "/chunked";
    MHD_Response* response = MHD_create_response_from_callback(
        chunked ? MHD_SIZE_UNKNOWN : (uint64_t{64} << 20) + 1, 4096, chunked ? &ChunkedReader : &ZeroReader, nullptr,
        nullptr);
    const MHD_Result result = MHD_queue_response(connection, 200, response);
    MHD_destroy_response(response);
    return result;
  }
  return Queue(connection, 500, "unknown route");
}

void Completed(void*, MHD_Connection*, void** state, MHD_RequestTerminationCode) {
  delete static_cast<Upload*>(*state);
  *state = nullptr;
}

}  // namespace

LoopbackHttpServer::LoopbackHttpServer() { Start(nullptr, nullptr); }

LoopbackHttpServer::LoopbackHttpServer(const std::string& keyPem, const std::string& certPem) {
  Start(&keyPem, &certPem);
}

void LoopbackHttpServer::Start(const std::string* keyPem, const std::string* certPem) {
  // The server's readiness is its own listening socket: once listen() has
  // returned, the kernel queues every connection, however late the daemon's
  // thread starts polling, so no client can be refused or reset for coming
  // early.
  const int listenFd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (listenFd < 0) return;
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = 0;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof(address);
  if (bind(listenFd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 || listen(listenFd, 64) != 0 ||
      getsockname(listenFd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    close(listenFd);
    return;
  }
  const unsigned int flags = MHD_USE_INTERNAL_POLLING_THREAD | MHD_USE_THREAD_PER_CONNECTION | MHD_USE_POLL;
  if (keyPem != nullptr) {
    tls_ = true;
    key_ = *keyPem;
    cert_ = *certPem;
    daemon_ = MHD_start_daemon(flags | MHD_USE_TLS, 0, nullptr, nullptr, &Handle, this, MHD_OPTION_LISTEN_SOCKET,
                               listenFd, MHD_OPTION_NOTIFY_COMPLETED, &Completed, nullptr, MHD_OPTION_HTTPS_MEM_KEY,
                               key_.c_str(), MHD_OPTION_HTTPS_MEM_CERT, cert_.c_str(), MHD_OPTION_END);
  } else {
    daemon_ = MHD_start_daemon(flags, 0, nullptr, nullptr, &Handle, this, MHD_OPTION_LISTEN_SOCKET, listenFd,
                               MHD_OPTION_NOTIFY_COMPLETED, &Completed, nullptr, MHD_OPTION_END);
  }
  if (daemon_ == nullptr) {
    close(listenFd);  // the daemon closes it at its stop otherwise
    return;
  }
  port_ = ntohs(address.sin_port);
}

LoopbackHttpServer::~LoopbackHttpServer() {
  if (daemon_ != nullptr) MHD_stop_daemon(daemon_);
}

std::string LoopbackHttpServer::Url(const char* path) const {
  return std::string(tls_ ? "https" : "http") + "://127.0.0.1:" + std::to_string(port_) + path;
}

// ---------------------------------------------------------------------------

RawResponder::RawResponder(std::string answer) : answer_(std::move(answer)) {
  listenFd_ = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bind(listenFd_, reinterpret_cast<sockaddr*>(&address), sizeof(address));
  listen(listenFd_, 8);
  socklen_t length = sizeof(address);
  getsockname(listenFd_, reinterpret_cast<sockaddr*>(&address), &length);
  port_ = ntohs(address.sin_port);
  if (pipe(wakeFds_) != 0) wakeFds_[0] = wakeFds_[1] = -1;
  thread_ = std::thread([this] { Run(); });
}

RawResponder::~RawResponder() {
  if (wakeFds_[1] >= 0) (void)!write(wakeFds_[1], "x", 1);
  if (thread_.joinable()) thread_.join();
  close(listenFd_);
  if (wakeFds_[0] >= 0) close(wakeFds_[0]);
  if (wakeFds_[1] >= 0) close(wakeFds_[1]);
}

std::string RawResponder::Url(const char* path) const {
  return "http://127.0.0.1:" + std::to_string(port_) + path;
}

std::vector<std::string> RawResponder::Heads() const {
  std::lock_guard<std::mutex> guard(headsLock_);
  return heads_;
}

void RawResponder::Run() {
  std::vector<int> open;
  for (;;) {
    pollfd fds[2] = {{listenFd_, POLLIN, 0}, {wakeFds_[0], POLLIN, 0}};
    if (poll(fds, 2, -1) < 0) break;
    if (fds[1].revents != 0) break;
    if ((fds[0].revents & POLLIN) == 0) continue;
    const int client = accept(listenFd_, nullptr, nullptr);
    if (client < 0) continue;
    // Read the request head (bounded), then answer or stay silent.
    std::string head;
    char buffer[1024];
    while (head.find("\r\n\r\n") == std::string::npos && head.size() < 65536) {
      const ssize_t n = recv(client, buffer, sizeof(buffer), 0);
      if (n <= 0) break;
      head.append(buffer, static_cast<size_t>(n));
    }
    {
      std::lock_guard<std::mutex> guard(headsLock_);
      heads_.push_back(head);
    }
    if (answer_.empty()) {
      open.push_back(client);
      continue;
    }
    (void)!send(client, answer_.data(), answer_.size(), MSG_NOSIGNAL);
    close(client);
  }
  for (int fd : open) close(fd);
}

// ---------------------------------------------------------------------------

namespace {

EVP_PKEY* NewKey() { return EVP_EC_gen("P-256"); }

std::string KeyPem(EVP_PKEY* key) {
  BIO* bio = BIO_new(BIO_s_mem());
  PEM_write_bio_PrivateKey(bio, key, nullptr, nullptr, 0, nullptr, nullptr);
  char* data = nullptr;
  const long size = BIO_get_mem_data(bio, &data);
  std::string out(data, static_cast<size_t>(size));
  BIO_free(bio);
  return out;
}

std::string CertPem(X509* cert) {
  BIO* bio = BIO_new(BIO_s_mem());
  PEM_write_bio_X509(bio, cert);
  char* data = nullptr;
  const long size = BIO_get_mem_data(bio, &data);
  std::string out(data, static_cast<size_t>(size));
  BIO_free(bio);
  return out;
}

void AddExtension(X509* cert, X509* issuer, int nid, const char* value) {
  X509V3_CTX context;
  X509V3_set_ctx(&context, issuer, cert, nullptr, nullptr, 0);
  X509_EXTENSION* extension = X509V3_EXT_conf_nid(nullptr, &context, nid, value);
  if (extension != nullptr) {
    X509_add_ext(cert, extension, -1);
    X509_EXTENSION_free(extension);
  }
}

X509* NewCert(EVP_PKEY* key, const char* commonName, X509* issuer, EVP_PKEY* issuerKey, bool ca, long serial) {
  X509* cert = X509_new();
  X509_set_version(cert, 2);
  ASN1_INTEGER_set(X509_get_serialNumber(cert), serial);
  X509_gmtime_adj(X509_getm_notBefore(cert), -3600);
  X509_gmtime_adj(X509_getm_notAfter(cert), 3600L * 24 * 30);
  X509_set_pubkey(cert, key);
  X509_NAME* name = X509_get_subject_name(cert);
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>(commonName), -1, -1,
                             0);
  X509_set_issuer_name(cert, issuer != nullptr ? X509_get_subject_name(issuer) : name);
  X509* issuing = issuer != nullptr ? issuer : cert;
  if (ca) {
    AddExtension(cert, issuing, NID_basic_constraints, "critical,CA:TRUE");
    AddExtension(cert, issuing, NID_key_usage, "critical,keyCertSign,cRLSign");
  } else {
    AddExtension(cert, issuing, NID_basic_constraints, "critical,CA:FALSE");
    AddExtension(cert, issuing, NID_subject_alt_name, "IP:127.0.0.1");
    AddExtension(cert, issuing, NID_ext_key_usage, "serverAuth");
  }
  X509_sign(cert, issuerKey != nullptr ? issuerKey : key, EVP_sha256());
  return cert;
}

bool WriteFile(const std::string& path, const std::string& text) {
  FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr) return false;
  const bool ok = std::fwrite(text.data(), 1, text.size(), file) == text.size();
  return std::fclose(file) == 0 && ok;
}

}  // namespace

TestCertificates TestCertificates::Make(const std::string& folder) {
  TestCertificates out;
  EVP_PKEY* caKey = NewKey();
  EVP_PKEY* serverKey = NewKey();
  EVP_PKEY* otherKey = NewKey();
  if (caKey == nullptr || serverKey == nullptr || otherKey == nullptr) return out;
  X509* ca = NewCert(caKey, "Loopback Test CA", nullptr, nullptr, true, 1);
  X509* server = NewCert(serverKey, "127.0.0.1", ca, caKey, false, 2);
  X509* other = NewCert(otherKey, "Other Test CA", nullptr, nullptr, true, 3);
  out.caPem = CertPem(ca);
  out.serverCertPem = CertPem(server);
  out.serverKeyPem = KeyPem(serverKey);
  out.caFile = folder + "/loopback-ca.pem";
  out.otherCaFile = folder + "/other-ca.pem";
  // The pin: base64 of the SHA-256 of the public key's DER form.
  unsigned char* der = nullptr;
  const int derSize = i2d_PUBKEY(serverKey, &der);
  unsigned char digest[32];
  unsigned int digestSize = 0;
  EVP_Digest(der, static_cast<size_t>(derSize), digest, &digestSize, EVP_sha256(), nullptr);
  OPENSSL_free(der);
  unsigned char encoded[64] = {};
  EVP_EncodeBlock(encoded, digest, static_cast<int>(digestSize));
  out.serverPin = std::string("sha256//") + reinterpret_cast<const char*>(encoded);
  out.ok = WriteFile(out.caFile, out.caPem) && WriteFile(out.otherCaFile, CertPem(other));
  X509_free(ca);
  X509_free(server);
  X509_free(other);
  EVP_PKEY_free(caKey);
  EVP_PKEY_free(serverKey);
  EVP_PKEY_free(otherKey);
  return out;
}

}  // namespace engine::testing

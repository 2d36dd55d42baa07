#include "platform/online/loopback_service.h"

#include <arpa/inet.h>
#include <microhttpd.h>
#include <netinet/in.h>

#include <map>
#include <mutex>

namespace engine::platform {

namespace {

constexpr size_t kMaxRequestBytes = size_t{1} << 20;
constexpr std::string_view kOperationPrefix = "/";
constexpr std::string_view kNotificationsPath = "/notifications";

// One request's upload as it arrives.
struct Upload {
  std::string body;
  bool tooLarge = false;
};

MHD_Result Reply(MHD_Connection* connection, unsigned int code, const std::string& body) {
  MHD_Response* response =
      MHD_create_response_from_buffer(body.size(), const_cast<char*>(body.data()), MHD_RESPMEM_MUST_COPY);
  if (response == nullptr) return MHD_NO;
  MHD_add_response_header(response, "Content-Type", "application/json");
  const MHD_Result result = MHD_queue_response(connection, code, response);
  MHD_destroy_response(response);
  return result;
}

// "/0123abcd" names an operation: exactly eight hexadecimal digits.
bool ParseOperation(std::string_view path, uint32_t* out) {
  if (path.size() != kOperationPrefix.size() + 8 || path.substr(0, kOperationPrefix.size()) != kOperationPrefix) {
    return false;
  }
  uint32_t value = 0;
  for (char c : path.substr(kOperationPrefix.size())) {
    uint32_t digit;
    if (c >= '0' && c <= '9') {
      digit = static_cast<uint32_t>(c - '0');
    } else if (c >= 'a' && c <= 'f') {
      digit = static_cast<uint32_t>(c - 'a' + 10);
    } else {
      return false;
    }
    value = value << 4 | digit;
  }
  *out = value;
  return true;
}

}  // namespace

struct LoopbackService::State {
  MHD_Daemon* daemon = nullptr;
  uint16_t port = 0;
  mutable std::mutex lock;
  std::map<uint32_t, std::string> answers;
  std::map<uint32_t, int32_t> posts;
  std::map<uint32_t, std::string> lastBodies;
  std::string notifications;  // the queued items, comma-separated
  int32_t notificationAsks = 0;

  MHD_Result Answer(MHD_Connection* connection, std::string_view path, std::string_view method,
                    const std::string& body) {
    std::string answer;
    unsigned int code = 200;
    {
      std::lock_guard<std::mutex> guard(lock);
      uint32_t operation = 0;
      if (path == kNotificationsPath && method == "GET") {
        ++notificationAsks;
        answer = "[" + notifications + "]";
        notifications.clear();
      } else if (method == "POST" && ParseOperation(path, &operation)) {
        ++posts[operation];
        lastBodies[operation] = body;
        auto found = answers.find(operation);
        if (found != answers.end()) {
          answer = found->second;
        } else {
          code = 404;
          answer = "{\"error\":\"no answer for this operation\"}";
        }
      } else {
        code = 404;
        answer = "{\"error\":\"unknown route\"}";
      }
    }
    return Reply(connection, code, answer);
  }

  static MHD_Result Handle(void* cls, MHD_Connection* connection, const char* url, const char* method, const char*,
                           const char* uploadData, size_t* uploadSize, void** request) {
    auto* state = static_cast<State*>(cls);
    if (*request == nullptr) {
      *request = new Upload();
      return MHD_YES;
    }
    auto* upload = static_cast<Upload*>(*request);
    if (*uploadSize != 0) {
      // Past the bound the rest is read and dropped, then refused.
      if (upload->body.size() + *uploadSize > kMaxRequestBytes) {
        upload->tooLarge = true;
        upload->body.clear();
      } else if (!upload->tooLarge) {
        upload->body.append(uploadData, *uploadSize);
      }
      *uploadSize = 0;
      return MHD_YES;
    }
    if (upload->tooLarge) return Reply(connection, 413, "{\"error\":\"request too large\"}");
    return state->Answer(connection, url != nullptr ? url : "", method != nullptr ? method : "", upload->body);
  }

  static void Completed(void*, MHD_Connection*, void** request, MHD_RequestTerminationCode) {
    delete static_cast<Upload*>(*request);
    *request = nullptr;
  }
};

LoopbackService::LoopbackService() : state_(std::make_unique<State>()) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = 0;  // the system picks
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  const unsigned int flags = MHD_USE_INTERNAL_POLLING_THREAD | MHD_USE_THREAD_PER_CONNECTION | MHD_USE_POLL;
  state_->daemon = MHD_start_daemon(flags, 0, nullptr, nullptr, &State::Handle, state_.get(), MHD_OPTION_SOCK_ADDR,
                                    &address, MHD_OPTION_NOTIFY_COMPLETED, &State::Completed, nullptr,
                                    MHD_OPTION_END);
  if (state_->daemon != nullptr) {
    const MHD_DaemonInfo* info = MHD_get_daemon_info(state_->daemon, MHD_DAEMON_INFO_BIND_PORT);
    state_->port = info != nullptr ? info->port : 0;
  }
}

LoopbackService::~LoopbackService() {
  if (state_->daemon != nullptr) MHD_stop_daemon(state_->daemon);
}

bool LoopbackService::Running() const { return state_->daemon != nullptr && state_->port != 0; }

uint16_t LoopbackService::Port() const { return state_->port; }

std::string LoopbackService::BaseUrl() const {
  if (!Running()) return std::string();
  return "http://127.0.0.1:" + std::to_string(state_->port);
}

void LoopbackService::SetAnswer(uint32_t operation, std::string_view json) {
  std::lock_guard<std::mutex> guard(state_->lock);
  state_->answers[operation] = std::string(json);
}

void LoopbackService::QueueNotification(int32_t table, int32_t slot, std::string_view argsJson) {
  std::string item = "{\"table\":" + std::to_string(table) + ",\"slot\":" + std::to_string(slot) + ",\"args\":";
  item.append(argsJson);
  item += "}";
  std::lock_guard<std::mutex> guard(state_->lock);
  if (!state_->notifications.empty()) state_->notifications += ",";
  state_->notifications += item;
}

int32_t LoopbackService::PostCount(uint32_t operation) const {
  std::lock_guard<std::mutex> guard(state_->lock);
  auto found = state_->posts.find(operation);
  return found != state_->posts.end() ? found->second : 0;
}

std::string LoopbackService::LastBody(uint32_t operation) const {
  std::lock_guard<std::mutex> guard(state_->lock);
  auto found = state_->lastBodies.find(operation);
  return found != state_->lastBodies.end() ? found->second : std::string();
}

int32_t LoopbackService::NotificationAsks() const {
  std::lock_guard<std::mutex> guard(state_->lock);
  return state_->notificationAsks;
}

}  // namespace engine::platform

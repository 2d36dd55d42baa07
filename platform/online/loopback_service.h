#pragma once
// The online service's far side as a loopback stand-in: an HTTP server on
// 127.0.0.1, at a port the system picks, that the client reaches over HTTP
// (ConnectServiceOverHttp with BaseUrl()).
//
//   POST /<operation as eight lowercase hexadecimal digits>
//       answered 200 with the JSON body set for the operation, 404 when
//       none is set; the request's body is kept as the operation's last.
//   GET /notifications
//       answered 200 with a JSON list of every notification queued since
//       the last ask ({"table", "slot", "args"} each); the queue empties.
//
// Request bodies above 1 MiB are refused (413) unread. Any thread: the
// server answers on its own threads, the answers and the queue are locked.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace engine::platform {

class LoopbackService {
 public:
  // Starts serving; Running() tells whether the port could be had.
  LoopbackService();
  // Stops serving (waits for the answers in progress).
  ~LoopbackService();
  LoopbackService(const LoopbackService&) = delete;
  LoopbackService& operator=(const LoopbackService&) = delete;

  bool Running() const;
  uint16_t Port() const;
  // "http://127.0.0.1:<port>"; empty when not running.
  std::string BaseUrl() const;

  // The body that answers the operation from now on.
  void SetAnswer(uint32_t operation, std::string_view json);
  // Queues a notification for the handler slot of a table; `argsJson` is
  // the JSON list of its arguments.
  void QueueNotification(int32_t table, int32_t slot, std::string_view argsJson);
  // Posts of the operation received so far, and the body of the last one.
  int32_t PostCount(uint32_t operation) const;
  std::string LastBody(uint32_t operation) const;
  // Asks for notifications received so far.
  int32_t NotificationAsks() const;

  struct State;

 private:
  std::unique_ptr<State> state_;
};

}  // namespace engine::platform

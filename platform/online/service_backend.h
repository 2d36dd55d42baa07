#pragma once
// The session module's service backend as a stand-in: every call the
// session flow and the service objects make is recorded in order, with its
// integer arguments and the addresses of its records, for tests and the demo
// run to read. It owns nothing it is handed.
#include <cstdint>
#include <string>
#include <vector>

namespace engine {
struct SessionRequest;
class MemberDocument;
}  // namespace engine

namespace engine::platform {

class ServiceBackend {
 public:
  struct Call {
    std::string operation;
    int32_t first = 0;
    int32_t second = 0;
    const SessionRequest* request = nullptr;
    const MemberDocument* document = nullptr;
  };

  // Every change of flow state (old, new).
  void OnFlowStateChanged(int32_t oldState, int32_t newState);
  void StartRequest(const SessionRequest* request, const MemberDocument* document);
  void Cancel();
  void Leave();
  void StartAlternateRequest(const SessionRequest* request, const MemberDocument* document);

  const std::vector<Call>& Calls() const { return calls_; }
  void ClearCalls() { calls_.clear(); }

 private:
  Call& Record(const char* operation);
  std::vector<Call> calls_;
};

}  // namespace engine::platform

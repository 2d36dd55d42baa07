// The documents of the online service and of a group's members: byte 0
// even runs a group session over a channel whose shared state and member
// reports are the input's documents (split at each 0 byte: the state
// first, then one report each), leader or follower by the bits of byte 1
// at each of its steps; odd hands the rest, as the HTTP body of the
// service's answer, to the client's checks of the event document and the
// list document (with a held promise, which the answer settles). The
// stubs stand in for the client's life and its event queue.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>
#include <vector>

#include "engine/array.h"
#include "engine/document/member_document.h"
#include "engine/log.h"
#include "engine/script/script_environment.h"
#include "platform/scriptvm/script_vm.h"
#include "script/values/promise.h"
#include "services/client/client_documents.h"
#include "services/client/client_events.h"
#include "services/client/service_client.h"
#include "services/session/group_session.h"
#include "service_documents_stubs.h"

namespace {

using namespace engine;

MemberDocument ParseOrNull(std::string_view text) {
  MemberDocument document;
  ParseResult result;
  if (!MemberDocument::Parse(text, document, result)) return MemberDocument();
  return document;
}

class Listener : public GroupSessionListener {
 public:
  void OnJoined() override {}
  void OnCancelled() override {}
  void OnLeft(bool) override {}
  void OnSessionEnding() override {}
  void OnRoleChanged(bool) override {}
  void OnStatusText(const EngineString&) override {}
  void OnError(const EngineString&, bool) override {}
};

// The link answers by the bits of the mode byte.
class Link : public SessionLink {
 public:
  explicit Link(uint8_t bits) : bits_(bits) {}
  void StartRequest(const SessionRequest*, const MemberDocument*, uint32_t) override {}
  void StartAlternateRequest(const SessionRequest*, const MemberDocument*, uint32_t) override {}
  void Join(const EngineString*) override {}
  void Leave() override {}
  bool IsRequestComplete() override { return (bits_ & 2) != 0; }
  bool IsJoined() override { return (bits_ & 4) != 0; }
  bool IsIdle() override { return (bits_ & 8) != 0; }
  EngineString GetSessionId() override { return EngineString("session"); }

 private:
  uint8_t bits_;
};

class Channel : public GroupChannel {
 public:
  std::vector<std::string_view> documents;
  uint8_t roles = 0;
  int32_t step = 0;
  bool IsLeader() override { return ((roles >> (step & 7)) & 1) != 0; }
  void PublishMemberReport(const MemberDocument*) override {}
  void PublishState(const MemberDocument*) override {}
  MemberDocument ReadState() override { return documents.empty() ? MemberDocument() : ParseOrNull(documents[0]); }
  void ReadMemberReports(EngineArray* out) override {
    for (size_t i = 1; i < documents.size(); ++i) {
      auto* report = new MemberDocument(ParseOrNull(documents[i]));
      out->Grow(ElementWordOf<MemberDocument*>(), &report);
    }
  }
  uint32_t GetMembershipVersion() override { return 1; }
};

void RunGroup(uint8_t roles, uint8_t linkBits, std::string_view input) {
  Channel channel;
  channel.roles = roles;
  size_t start = 0;
  for (size_t i = 0; i <= input.size() && channel.documents.size() < 16; ++i) {
    if (i < input.size() && input[i] != '\0') continue;
    channel.documents.push_back(input.substr(start, i - start));
    start = i + 1;
  }
  Listener listener;
  Link link(linkBits);
  GroupSession session(&listener, &channel, &link);
  SessionRequest request;
  request.id = 1;
  request.value = 2;
  const MemberDocument document = MemberDocument::NewObject();
  if ((linkBits & 1) != 0) {
    session.StartAlternateRequest(request, document);
  } else {
    session.StartRequest(request, document);
  }
  for (channel.step = 0; channel.step < 8; ++channel.step) session.Update(0.5f);
  GroupSession::StateDocument state;
  GroupSession::ReadStateDocument(channel.ReadState(), &state);
}

struct Scripts {
  Scripts() { SetScriptEnvironment(&environment); }
  ScriptVm vm;
  ScriptEnvironment environment{&vm};
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  SetStandardErrorLogging(false);
  if (size < 2) return 0;
  static Scripts* scripts = new Scripts();
  (void)scripts;
  const std::string_view rest(reinterpret_cast<const char*>(data + 2), size - 2);
  if ((data[0] & 1) == 0) {
    RunGroup(data[1], data[0] >> 1, rest);
    return 0;
  }
  static ServiceClient* client = ServiceClient::Create();
  if (client == nullptr) std::abort();
  // The event document's check raises one event, accepted or rejected.
  OnEventDocument(*client, rest);
  int32_t last = 0;
  if (fuzzing::TakeClientEvents(&last) != 1 || (last != EventDocumentAccepted && last != EventDocumentRejected)) {
    std::abort();
  }
  client->pendingPromise = Promise::Create();
  OnListDocument(*client, rest);
  Promise* promise = Promise::Of(client->pendingPromise);
  if (promise == nullptr || promise->GetState() == Promise::Pending) std::abort();
  client->pendingPromise.Reset();
  return 0;
}

// Stand-ins of what the client's document checks call but the target does
// not test: the client's life (its handler tables, session and counters)
// and the event queue, which here only counts the events a check posts
// (kept in step with services/client/service_client.cpp and
// client_events.cpp); and what only the requests and the description in
// the same file reach, which stops the process if it ever is.
#include <cstdlib>

#include "engine/document/member_document.h"
#include "service_documents_stubs.h"
#include "services/client/client_requests.h"
#include "services/client/result_converters.h"
#include "services/client/service_classes.h"
#include "services/client/service_records.h"
#include "services/service_client_module.h"
#include "services/client/client_events.h"
#include "services/client/service_client.h"

namespace engine {

namespace {
int32_t g_lastEvent = 0;
int32_t g_events = 0;
}  // namespace

int32_t fuzzing::TakeClientEvents(int32_t* last) {
  const int32_t count = g_events;
  *last = g_lastEvent;
  g_events = 0;
  g_lastEvent = 0;
  return count;
}

ServiceClient::ServiceClient() = default;
ServiceClient::~ServiceClient() = default;

ServiceClient* ServiceClient::Create() { return new ServiceClient(); }

void ServiceClient::Release(ServiceClient* client) {
  if (client != nullptr && client->refCount_.fetch_sub(1) <= 1) delete client;
}

bool PostClientEvent(ServiceClient* client, int32_t event, std::initializer_list<ScriptEventValue>) {
  if (client == nullptr) return false;
  ++g_events;
  g_lastEvent = event;
  return true;
}

Mutex& ServiceClientModule::ClientLock() { std::abort(); }
ServiceClient* ServiceClientModule::CurrentClient() { std::abort(); }
bool RejectedPromise(ScriptRef*, int32_t, std::string_view) { std::abort(); }
ServiceRecord* RecordOf(ScriptObject*) { std::abort(); }
MemberDocument ObjectDocument(ScriptObject*) { std::abort(); }
int32_t ServiceRecord::Int(int32_t) const { std::abort(); }
std::string_view ServiceRecord::Text(int32_t) const { std::abort(); }

}  // namespace engine

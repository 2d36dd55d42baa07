/*
 * Gives the start-up services their type ids and handles the ownership of what they hold.
 * BuildServiceConnection passes a handler and a protocol to a connection, whose destructor later
 * destroys them along with the endpoint texts.
 */
#include "core/startup/service_types.h"

#include "engine/startup/service_registry.h"
#include "core/startup/string_items.h"

namespace engine {

int32_t GetBootTypeId() {
  // The two statics belong to this type alone. Each getter needs its own pair, since a shared one
  // would give two services the same id.
  static int32_t state = 0;
  static int32_t id = 0;
  return GetOnceTypeId(&state, &id);
}

int32_t GetLaunchTextsTypeId() {
  static int32_t state = 0;
  static int32_t id = 0;
  return GetOnceTypeId(&state, &id);
}

int32_t GetServiceConnectionTypeId() {
  static int32_t state = 0;
  static int32_t id = 0;
  return GetOnceTypeId(&state, &id);
}

int32_t GetDocumentStateTypeId() {
  static int32_t state = 0;
  static int32_t id = 0;
  return GetOnceTypeId(&state, &id);
}

int32_t GetEntryStoreTypeId() {
  static int32_t state = 0;
  static int32_t id = 0;
  return GetOnceTypeId(&state, &id);
}

ApplicationInfo::~ApplicationInfo() { FreeStringItems(arguments); }

ServiceConnectionHandler::~ServiceConnectionHandler() = default;

ServiceConnection::~ServiceConnection() {
  // The handler goes before the protocol, the same order as in the failure path of
  // BuildServiceConnection.
  DestroyService<ServiceConnectionHandler>(handler);
  DestroyService<ServiceProtocol>(protocol);
  FreeStringItems(endpoints);
}

ServiceConnection* BuildServiceConnection(TextRef name, ServiceProtocol* protocol,
                                          ServiceConnectionHandler* handler) {
  ServiceConnection* connection = NewService<ServiceConnection>();
  // Ownership passes with the call, even when it fails: after a null result the caller must not
  // use or destroy either pointer.
  if (connection == nullptr) {
    DestroyService<ServiceConnectionHandler>(handler);
    DestroyService<ServiceProtocol>(protocol);
    return nullptr;
  }
  connection->name = EngineString(name);
  connection->protocol = protocol;
  connection->handler = handler;
  return connection;
}

}  // namespace engine

#pragma once
// How the service reaches the client: the slots of the eight handler tables
// the client installs (queries answered from the current client, and
// notifications that become client events), the keyed lookups that both
// the service's notifications and the client's methods run, and the two
// providers that keep the service going (the per-frame pump and the
// background tick forwarder).
#include <string_view>

namespace engine {

class ServiceClient;

// Installs the client's eight tables in the service, kinds 1 to 8.
void InstallClientHandlerTables();

// Keyed lookups: the item the service holds for `key` becomes its events
// for `client` (null: the current client, found under the lock after the
// service was asked). A method's lookup (`fromMethod`) asks the service to
// fetch a missing item; a notification's finds nothing and stops.
void LookUpKeyedRecord(ServiceClient* client, std::string_view key, bool fromMethod);
void LookUpKeyedEntry(ServiceClient* client, std::string_view key, bool fromMethod);
void LookUpKeyedTextList(ServiceClient* client, std::string_view key, bool fromMethod);
void LookUpKeyedGroup(ServiceClient* client, std::string_view key, bool fromMethod);

// The per-frame provider: pumps the service.
void PumpClientService();
// The background forwarder's body: one tick of the service.
void TickClientService();

}  // namespace engine

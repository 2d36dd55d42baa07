#pragma once
// The services that the start paths put into the ServiceRegistry (besides
// HookLists, hook_lists.h, and the service documents' DocumentState,
// services/documents/document_state.h).
#include <cstdint>

#include "engine/array.h"
#include "engine/string.h"

namespace engine {

// Type-id getters: each id is taken once per process, on first use.
int32_t GetBootTypeId();              // ApplicationInfo
int32_t GetLaunchTextsTypeId();       // LaunchTexts
int32_t GetServiceConnectionTypeId(); // ServiceConnection
int32_t GetDocumentStateTypeId();     // DocumentState
int32_t GetEntryStoreTypeId();        // EntryStore (the service documents' store)

// What the program knows about itself and how it was started.
struct ApplicationInfo {
  static int32_t ServiceTypeId() { return GetBootTypeId(); }

  EngineString text0;      // the application name
  EngineString text1;      // the application version
  EngineString text2;      // the data folder (FolderHook formats it)
  EngineString text3;      // the application name again
  EngineString text4;      // the whole command line
  EngineArray arguments;   // EngineString: the parsed command-line arguments

  ApplicationInfo() = default;
  ~ApplicationInfo();
  ApplicationInfo(const ApplicationInfo&) = delete;
  ApplicationInfo& operator=(const ApplicationInfo&) = delete;
};

// Five fixed texts of the program for the engine core's launch.
struct LaunchTexts {
  static int32_t ServiceTypeId() { return GetLaunchTextsTypeId(); }
  static constexpr int32_t TextCount = 5;
  EngineString texts[TextCount];
};

// The side of a service connection that receives what the online services
// send; the service documents provide it (DocumentHandler).
class ServiceConnectionHandler {
 public:
  virtual ~ServiceConnectionHandler();
};

// The protocol a service connection speaks, given by two numbers whose
// meaning is the connection's business.
struct ServiceProtocol {
  ServiceProtocol(int32_t protocolId, int32_t protocolVersion) : id(protocolId), version(protocolVersion) {}
  int32_t id;
  int32_t version;
};

// The program's connection to the online services.
struct ServiceConnection {
  static int32_t ServiceTypeId() { return GetServiceConnectionTypeId(); }

  EngineString name;
  ServiceConnectionHandler* handler = nullptr;  // owned
  ServiceProtocol* protocol = nullptr;          // owned
  EngineArray endpoints;                        // EngineString; none yet

  ServiceConnection() = default;
  ~ServiceConnection();
  ServiceConnection(const ServiceConnection&) = delete;
  ServiceConnection& operator=(const ServiceConnection&) = delete;
};

// The engine core's connection builder: a connection named `name` that owns
// `protocol` and `handler` (both made with NewService, either may be null).
// When memory runs out both are destroyed and null is returned.
ServiceConnection* BuildServiceConnection(TextRef name, ServiceProtocol* protocol,
                                          ServiceConnectionHandler* handler);

}  // namespace engine

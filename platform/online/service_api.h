#pragma once
// The online service that the service client drives, as an in-process
// stand-in. It keeps the eight handler tables a client installs (its own
// copies: the caller's tables are locals) and calls their slots on request
// the way the service's pump would; it records the operations the client
// starts or calls (texts, numbers, text lists, payload bytes; the last few
// hundred, with a count of every operation), answers
// requests only from its pump, holds the values its immediate operations
// return, and counts shutdowns.
// Script thread (requests are answered on the thread that pumps).
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "engine/future.h"

namespace engine::platform {

// A handler slot. The slots of each kind have their own signatures; the
// table stores them untyped and the caller that fills a slot and the code
// that calls it agree on the type.
using ServiceHandler = void (*)();

inline constexpr int32_t ServiceHandlerTableKinds = 8;
inline constexpr int32_t ServiceHandlerSlotsMax = 8;

struct ServiceHandlerTable {
  int32_t kind = 0;       // 1..8 once initialised
  int32_t slotCount = 0;  // slots of the kind
  ServiceHandler slots[ServiceHandlerSlotsMax] = {};
};

// One operation as the service received it. Operations are named by the
// client method that uses them (or by a ServiceOp below).
struct ServiceCall {
  uint32_t operation = 0;
  uint32_t requestId = 0;  // 0 for operations without a request id
  std::vector<std::string> texts;
  std::vector<int64_t> numbers;
  // Text lists; a list of pairs or triples holds each element's texts in
  // turn.
  std::vector<std::vector<std::string>> lists;
  std::string payload;
};

// Operations that no client method names.
enum ServiceOp : uint32_t {
  ServiceOpStart = 1,
  ServiceOpStartWithTexts,
  ServiceOpPostTextValue,
  ServiceOpCloseSession,
  ServiceOpResetSession,
  ServiceOpAcknowledgeNotice,
  ServiceOpEndState5,
  ServiceOpOpenSession,
  ServiceOpBackgroundTick,
  ServiceOpCancelSend,
  ServiceOpFindKeyedRecord,
  ServiceOpFindKeyedEntry,
  ServiceOpFindKeyedTextList,
  ServiceOpFindKeyedGroup,
  ServiceOpRequestKeyedRecord,
  ServiceOpRequestKeyedEntry,
  ServiceOpRequestKeyedTextList,
  ServiceOpRequestKeyedGroup,
  // Values the service holds for its immediate operations.
  ServiceValueSessionState = 100,
  ServiceValueOpenCode,
  ServiceValueOpenText,
  ServiceValueMappingOn,
  ServiceValueMappedNumber,
};

class ServiceApi {
 public:
  // --- Requests ------------------------------------------------------------

  // Records the call, numbers it when `requestId` is given (written before
  // the answer can come) and returns the pending source result with one
  // count for the caller.
  template <class T>
  static FutureRef<T> StartRequest(uint32_t* requestId, ServiceCall call) {
    FutureRef<T> result = Future<T>::Create();
    PendingAnswer pending;
    pending.result = SharedRef<RefCountedBase>::Share(result.Get());
    pending.fail = [](RefCountedBase* target, int32_t code, std::string_view message) {
      static_cast<Future<T>*>(target)->Fail(code, message);
    };
    pending.type = TypeTag<T>();
    Begin(requestId, std::move(call), std::move(pending));
    return result;
  }
  // Records an operation that answers at once.
  static void Call(ServiceCall call);
  static void Call(uint32_t operation, std::vector<std::string> texts = {}, std::vector<int64_t> numbers = {});

  // Queues the answer of the request recorded at `callIndex`; it settles at
  // the next Pump. False when that call started no request or was answered.
  // False too when the request expects an answer of another type. `keep`
  // holds what the value points into until it has settled.
  template <class T>
  static bool Answer(size_t callIndex, T value, std::shared_ptr<const void> keep = nullptr) {
    SharedRef<RefCountedBase> target = Claim(callIndex, TypeTag<T>());
    if (!target) return false;
    Queue([target, value = std::move(value), keep = std::move(keep)] {
      static_cast<Future<T>*>(target.Get())->Resolve(value);
    });
    return true;
  }
  // Whether the unanswered request at `callIndex` expects a T.
  template <class T>
  static bool Expects(size_t callIndex) {
    return ExpectedType(callIndex) == TypeTag<T>();
  }
  // Where started requests go once recorded: a transport that a higher
  // layer installs (null: they wait for Answer or Fail). Called outside
  // the service's lock, on the thread that started the request.
  using Transport = void (*)(size_t callIndex, const ServiceCall& call);
  static void SetTransport(Transport transport);
  static bool Fail(size_t callIndex, int32_t code, std::string_view message);
  // Runs what the service has queued (answers, handler calls); returns how
  // many ran.
  static int32_t Pump();
  static void Queue(std::function<void()> work);

  // The recorded calls, in order: the last CallRecordLimit of them, the
  // first numbered FirstKeptCall (a call's number is what Answer and Fail
  // take). The number of the last kept call of an operation (-1 for none);
  // how many calls of an operation there were, kept or not.
  static std::vector<ServiceCall> Calls();
  static size_t FirstKeptCall();
  static int64_t LastCallOf(uint32_t operation);
  static int32_t CountOf(uint32_t operation);
  // The record (and that of the cancelled ids) is a ring, so that a long
  // run holds; a test that reads back more calls sets a larger size (at
  // least 1; Reset restores the default).
  static constexpr size_t DefaultCallRecordLimit = 256;
  static void SetCallRecordLimit(size_t limit);
  static size_t CallRecordLimit();

  // --- Values of the immediate operations ------------------------------------

  static void SetText(uint32_t operation, std::string_view text);
  static std::string Text(uint32_t operation);
  static void SetNumber(uint32_t operation, int64_t value);
  static int64_t Number(uint32_t operation);
  // A value of any shape the operation returns, optionally under a key
  // (the keyed finds); null when none is held or it is of another type.
  template <class T>
  static void SetValue(uint32_t operation, T value, std::string_view key = {}) {
    StoreValue(operation, key, TypeTag<T>(), std::make_shared<T>(std::move(value)));
  }
  template <class T>
  static std::shared_ptr<const T> Value(uint32_t operation, std::string_view key = {}) {
    return std::static_pointer_cast<const T>(LoadValue(operation, key, TypeTag<T>()));
  }

  // Slots per kind: 7, 6, 2, 6, 6, 4, 3, 6; 0 for a kind outside 1..8.
  static int32_t SlotCount(int32_t kind);
  // Prepares a table of `kind`: every slot holds DefaultHandler. False (the
  // table left) for a kind outside 1..8 or a null table.
  static bool InitHandlerTable(int32_t kind, ServiceHandlerTable* table);
  // Keeps a copy of an initialised table under its kind.
  static bool SetHandlerTable(int32_t kind, const ServiceHandlerTable* table);
  // The installed copy of a kind; null when none is installed.
  static const ServiceHandlerTable* InstalledTable(int32_t kind);
  // Calls an installed slot as the service's pump does; false when the
  // table is not installed, the slot lies outside it or holds null.
  static bool CallHandler(int32_t kind, int32_t slot);
  // Calls an installed slot with the arguments of its kind; false as
  // CallHandler. The result, when the slot has one, goes to *out.
  template <class R, class... Args>
  static bool CallHandlerAs(int32_t kind, int32_t slot, R* out, Args... args) {
    const ServiceHandlerTable* table = InstalledTable(kind);
    if (table == nullptr || slot < 0 || slot >= table->slotCount || table->slots[slot] == nullptr) return false;
    // The service's own do-nothing answer is called as what it is, and
    // answers a zero value.
    if (table->slots[slot] == &DefaultHandler) {
      DefaultHandler();
      if constexpr (!std::is_void_v<R>) {
        if (out != nullptr) *out = R{};
      }
      return true;
    }
    auto handler = reinterpret_cast<R (*)(Args...)>(table->slots[slot]);
    if constexpr (std::is_void_v<R>) {
      handler(args...);
    } else {
      R value = handler(args...);
      if (out != nullptr) *out = value;
    }
    return true;
  }
  // Asks the service to cancel a numbered request; the outcome still comes
  // through the request's result. The stand-in records the ids.
  static void CancelRequest(uint32_t requestId);
  // Asks the service to drop a message it was sent; it takes over the
  // counted source result it had returned. Recorded as ServiceOpCancelSend.
  static void CancelSend(SharedRef<RefCountedBase> source);
  static const std::vector<uint32_t>& CancelledRequests();
  // Ends the service: the installed tables are forgotten.
  static void Shutdown();
  static int32_t ShutdownCount();

  // What the init puts in each slot: the service's own do-nothing answer.
  static void DefaultHandler();

  // Back to the first state (tests).
  static void Reset();

 private:
  struct PendingAnswer {
    SharedRef<RefCountedBase> result;
    void (*fail)(RefCountedBase* target, int32_t code, std::string_view message) = nullptr;
    const void* type = nullptr;
  };
  static void Begin(uint32_t* requestId, ServiceCall call, PendingAnswer pending);
  template <class T>
  static const void* TypeTag() {
    static const char tag = 0;
    return &tag;
  }
  static void StoreValue(uint32_t operation, std::string_view key, const void* type, std::shared_ptr<const void> value);
  static std::shared_ptr<const void> LoadValue(uint32_t operation, std::string_view key, const void* type);
  // Takes the pending result of a call that expects `type`.
  static SharedRef<RefCountedBase> Claim(size_t callIndex, const void* type);
  static const void* ExpectedType(size_t callIndex);
};

}  // namespace engine::platform

#pragma once
// A remote call as one keyed record: the method by its index in the
// target class's remote methods (6 bits) or, without a class entry, by its
// member index in the class (10 bits), then the argument count (6 bits)
// and each argument keyed by the name key of its declared name, written
// as a value of its declared type. The reader checks every index and count
// against the receiving class before any argument is read, and in member
// form accepts only members marked as remote methods.
#include <cstdint>

#include "net/session/class_schema.h"
#include "net/session/remote_call.h"
#include "script/bitstream/bit_stream.h"

namespace engine {

inline constexpr FieldKey kCallIndexKey = FieldKey::Make(0xcddede26u);
inline constexpr FieldKey kCallMemberKey = FieldKey::Make(0xbd097466u);
inline constexpr FieldKey kCallArgumentCountKey = FieldKey::Make(0x0cfd23fdu);
inline constexpr int32_t kMaxCallArguments = 63;

// False without an error text when the entry has no such method (the
// sender may fall back); every other failure leaves the writer in error.
bool WriteRemoteCall(FieldKey key, BitWriter* writer, const RemoteCall& call, const NetClassEntry* entry);
// `receiving` is the class of the receiving object (used without an entry).
// `countBits` is 6 for calls, 8 for calls that travel as entity events.
bool ReadRemoteCall(ScriptClass* receiving, FieldKey key, BitReader* reader, RemoteCall* call,
                    const NetClassEntry* entry, int32_t countBits = 6);

// A call that travels as an entity event: the event kind names the
// method in the entry's remote methods; an 8-bit argument count and the
// arguments follow. `codecOwner` is the value codecs' owner (the entity
// serializer), through which arguments that name replicated objects are
// written and read as entity handles.
bool WriteEventCall(BitWriter* writer, const NetClassEntry& entry, int32_t kind,
                    const std::vector<ScriptValue>& arguments, void* codecOwner = nullptr);
bool ReadEventCall(BitReader* reader, const NetClassEntry& entry, int32_t kind, RemoteCall* call,
                   void* codecOwner = nullptr);

// Runs the method of a read call on the object the path leads to from
// `target`: false (logged) for an empty path, a holder that is gone, or a
// call the method refuses.
bool ExecuteReceivedCall(const RemoteCall& call, const ScriptRef& target);
// The same for a call the caller drops afterwards: the method gets the
// call's own argument values (no copy).
bool ExecuteReceivedCall(RemoteCall* call, const ScriptRef& target);

// The argument index word a method of n arguments is invoked with:
// argument i from slot i, 4 bits each.
uint64_t ArgumentIndexWord(int32_t count);

// How received calls reach script methods: the holder, the member index,
// the argument count, the index word and the arguments; an error text set
// in *error refuses the call. The default calls the member by name.
using RemoteCallInvoker = bool (*)(ScriptObject* holder, uint32_t memberIndex, int32_t count, uint64_t indexWord,
                                   ScriptValue* arguments, EngineString* error);
void SetRemoteCallInvoker(RemoteCallInvoker invoker);

}  // namespace engine

/*
 * Turns "call this script member later" into bytes on a deferred queue and turns those bytes back
 * into a script call when the queue runs. A Post function picks a handler pair by its argument
 * kinds, and an EventWriter writes the target, the member and the arguments in that order. Later
 * either the run handler rebuilds script values and invokes the member, or the drop handler
 * releases what the bytes hold. Writer, reader and dropper must agree on the order and size of
 * each argument. Two installable functions, kept in atomics, box points and float pairs for the
 * script. The Raise functions choose between an immediate call and the queue.
 */
#include "script/events/script_events.h"

#include <atomic>
#include <cstring>
#include <new>
#include <utility>

#include "engine/weak_ref.h"
#include "platform/scriptvm/script_vm.h"
#include "script/values/script_vector.h"

namespace engine {

namespace {

using platform::DeferredCall;
using platform::DeferredCallDrop;
using platform::DeferredCallHandler;
using platform::DeferredCallReader;

// Read when a point argument is converted, not when it is posted, so a maker installed between the
// two still serves the event. Atomic because installing and reading may happen on different
// threads.
std::atomic<ScriptPointMaker> g_pointMaker{nullptr};

// One byte wide, so that a listed event can store a kind with Byte() and cast it back. The kind
// also fixes how ownership is held: Object is a weak reference, Value a counted pointer, Script a
// whole value built in the bytes.
enum class Arg : uint8_t { Int, Float, Vector, Object, String, Record, Point, Bool, Value, Script };

// How an event runs, and how it releases its arguments when it is dropped
// unrun (a cleared or destroyed queue, a refused submit).
struct EventHandlers {
  // The queue is given the address of this member, not a copy of it, so a pair must outlive the
  // events posted with it. The pairs in use are function statics for that reason.
  DeferredCallHandler run;
  DeferredCallDrop drop;
};

// Objects (the target and object arguments) wait as weak references: their
// counts are the script thread's, a weak reference's count is atomic.
class EventWriter {
 public:
  // Writes the common head of each event, the weak target and then the 32-bit member, which all
  // run and drop handlers read first. The drop handler is set before anything is written, so the
  // first reference stored already has its release in place.
  EventWriter(ScriptEventQueue* queue, const EventHandlers* handlers, ScriptObject* target, uint32_t member) {
    DeferredCall::Begin(queue, &call_, &handlers->run);
    DeferredCall::SetDrop(&call_, handlers->drop);
    Weak(target);
    call_.Add(member);
  }
  // A copy of a weak reference the caller holds: no count of the object is
  // touched, so jobs may queue for objects the script thread owns.
  EventWriter(ScriptEventQueue* queue, const EventHandlers* handlers, const WeakRef& target, uint32_t member) {
    DeferredCall::Begin(queue, &call_, &handlers->run);
    DeferredCall::SetDrop(&call_, handlers->drop);
    if (void* room = DeferredCall::ReserveArgument(&call_, sizeof(WeakRef), 0)) ::new (room) WeakRef(target);
    call_.Add(member);
  }
  // Serves the target and the Object arguments alike. A null object still fills its room with an
  // empty reference; leaving it out would shift each later argument for the reader.
  void Weak(ScriptObject* object) {
    void* room = DeferredCall::ReserveArgument(&call_, sizeof(WeakRef), 0);
    if (room == nullptr) return;
    auto* ref = ::new (room) WeakRef();
    if (object != nullptr) ref->Assign(object);
  }
  void Int(int32_t v) { call_.Add(v); }
  void Float(float v) { call_.Add(v); }
  void Vector(const Float3& v) { call_.Add(v); }
  // Builds an owning string in the event's bytes, so the caller's view needs to last only until
  // this returns. The string has a destructor, which is why both handlers end its life by hand.
  void String(std::string_view text) {
    void* room = DeferredCall::ReserveArgument(&call_, sizeof(EngineString), 0);
    if (room != nullptr) ::new (room) EngineString(text);
  }
  void Record(const void* record, const ScriptEventRecordOps& ops) {
    // The table's address goes in front of the record, because the reader needs its size to find
    // the end of the record and its functions to convert and destroy it. Only the address is
    // stored, so the table has to outlive the event.
    const ScriptEventRecordOps* table = &ops;
    call_.Add(table);
    void* room = DeferredCall::ReserveArgument(&call_, ops.size, 0);
    if (room != nullptr) ops.copy(room, record);
  }
  void Point(const ScriptPointIndex& p) { call_.Add(p); }
  // Stored as exactly 0 or 1 in one byte, matching the uint8_t that both handlers read back.
  void Bool(bool v) { call_.Add(static_cast<uint8_t>(v ? 1 : 0)); }
  void Byte(uint8_t v) { call_.Add(v); }
  // A whole script value, taken over: what it holds stays held until the
  // event has run or was dropped.
  void Script(ScriptValue&& value) {
    void* room = DeferredCall::ReserveArgument(&call_, sizeof(ScriptValue), 0);
    if (room != nullptr) ::new (room) ScriptValue(std::move(value));
  }
  // A counted object: the event keeps it alive until it has run.
  void Value(ScriptObject* object) {
    // The count is taken only once the pointer is in the bytes. If Add fails no handler would find
    // the pointer, and a count taken anyway would never be released.
    if (call_.Add(object) && object != nullptr) object->AddRef();
  }
  bool Submit() { return DeferredCall::Submit(&call_); }

 private:
  DeferredCall call_;
};

// Takes a queued weak reference out of the bytes: the object when alive and
// not destroyed (counted), and the weak count dropped.
ScriptRef TakeWeak(DeferredCallReader* reader) {
  // The reference was constructed in these bytes as a non-const object, so casting away the
  // reader's const is allowed and its destructor can be run here.
  auto* bytes = const_cast<void*>(reader->ReadArgument(sizeof(WeakRef)));
  if (bytes == nullptr) return ScriptRef();
  auto* weak = static_cast<WeakRef*>(bytes);
  // The object has to be counted before the weak reference is destroyed. From here the returned
  // ScriptRef keeps it alive, for a target until the invoked member has returned.
  ScriptRef object = ScriptRef::FromWeak(*weak);
  weak->~WeakRef();
  return object;
}

// Releases one argument of an event that will not run: what it holds is let
// go, nothing is made for the script.
void DropArgument(Arg kind, DeferredCallReader* reader) {
  // Each case must consume exactly what the matching writer method wrote, even when there is
  // nothing to release. Skipping the four bytes of an Int, for example, would make the next string
  // be read from the wrong place.
  switch (kind) {
    case Arg::Int: reader->Read<int32_t>(); break;
    case Arg::Bool: reader->Read<uint8_t>(); break;
    case Arg::Float: reader->Read<float>(); break;
    case Arg::Vector: reader->Read<Float3>(); break;
    case Arg::Point: reader->Read<ScriptPointIndex>(); break;
    case Arg::Object:
      if (auto* weak = static_cast<WeakRef*>(const_cast<void*>(reader->ReadArgument(sizeof(WeakRef))))) weak->~WeakRef();
      break;
    case Arg::Value:
      // Gives back the count EventWriter::Value took when the event was posted.
      ScriptObject::Release(reader->Read<ScriptObject*>());
      break;
    case Arg::Script:
      if (auto* held = static_cast<ScriptValue*>(const_cast<void*>(reader->ReadArgument(sizeof(ScriptValue)))))
        held->~ScriptValue();
      break;
    case Arg::String:
      if (auto* text = static_cast<EngineString*>(const_cast<void*>(reader->ReadArgument(sizeof(EngineString)))))
        text->~EngineString();
      break;
    case Arg::Record: {
      const auto* ops = reader->Read<const ScriptEventRecordOps*>();
      // Without a table the record's size is unknown, so neither reading nor destroying it is
      // possible.
      void* record = ops != nullptr ? const_cast<void*>(reader->ReadArgument(ops->size)) : nullptr;
      if (record != nullptr) ops->destroy(record);
      break;
    }
  }
}

// Reads one argument back into `value`.
void ReadArgument(Arg kind, DeferredCallReader* reader, ScriptValue& value) {
  switch (kind) {
    case Arg::Int:
      value.SetInt(reader->Read<int32_t>());
      break;
    case Arg::Bool:
      value.SetBool(reader->Read<uint8_t>() != 0);
      break;
    case Arg::Float:
      value.SetFloat(reader->Read<float>());
      break;
    case Arg::Vector: {
      ScriptRef vector;
      NewScriptVector3(reader->Read<Float3>(), &vector);
      // Detach hands the reference's count to the value, so the new vector ends up with one owner
      // and no extra count.
      value.AdoptObject(vector.Detach());
      break;
    }
    case Arg::Object: {
      // A dead object argument does not stop the event as a dead target does: the member is still
      // called, with null in this place.
      ScriptRef object = TakeWeak(reader);
      value.AdoptObject(object.Detach());
      break;
    }
    case Arg::Value: {
      // The count the writer took passes to the value.
      value.AdoptObject(reader->Read<ScriptObject*>());
      break;
    }
    case Arg::Script: {
      auto* held = static_cast<ScriptValue*>(const_cast<void*>(reader->ReadArgument(sizeof(ScriptValue))));
      if (held != nullptr) {
        // Moving leaves an emptied value behind in the bytes, and that one still needs its
        // destructor, as nothing else will run it.
        value = std::move(*held);
        held->~ScriptValue();
      }
      break;
    }
    case Arg::String: {
      auto* text = static_cast<EngineString*>(const_cast<void*>(reader->ReadArgument(sizeof(EngineString))));
      if (text != nullptr) {
        // The text is moved into the script value, then the leftover string is destroyed in place.
        // The order matters, since the move reads the string.
        value.SetString(std::move(*text));
        text->~EngineString();
      }
      break;
    }
    case Arg::Record: {
      const auto* ops = reader->Read<const ScriptEventRecordOps*>();
      void* record = ops != nullptr ? const_cast<void*>(reader->ReadArgument(ops->size)) : nullptr;
      if (record != nullptr) {
        // Conversion comes first because it reads the record that destroy ends. Both functions are
        // called without a null test, so a table must supply them even when they do nothing.
        ops->convert(record, &value);
        ops->destroy(record);
      }
      break;
    }
    case Arg::Point: {
      const ScriptPointIndex p = reader->Read<ScriptPointIndex>();
      ScriptRef vector, point;
      NewScriptVector3(p.point, &vector);
      // The pointer is loaded once into a local, so the function tested is the function called
      // even if another is installed meanwhile. With none installed `point` stays empty and the
      // argument is null.
      if (ScriptPointMaker maker = g_pointMaker.load()) maker(vector, p.index, &point);
      value.AdoptObject(point.Detach());
      break;
    }
  }
}

// 3. A null or destroyed target drops the event; 4. the values go with
// their array.
void Deliver(const ScriptRef& target, uint32_t member, int32_t argc, ScriptValue* values) {
  ScriptVm* vm = GetScriptVm();
  // The target is tested only here, after the arguments have been read. Reading them is what frees
  // the queued strings, records and counts, so testing earlier and returning would leak them.
  if (target && vm != nullptr) vm->InvokeMember(target.Get(), member, argc, values);
}

// The comma fold runs left to right, so reads and array places follow the order of Kinds. For
// Vector, Float the vector is read first into values[0], the float into values[1], and the member
// is invoked with argc 2.
template <Arg... Kinds>
void RunEvent(DeferredCallReader* reader) {
  // 1.
  ScriptRef target = TakeWeak(reader);
  const uint32_t member = reader->Read<uint32_t>();
  // 2.
  constexpr int32_t argc = static_cast<int32_t>(sizeof...(Kinds));
  // C++ has no arrays of length zero, so an event without arguments gets one unused value while
  // argc stays 0. The values are destroyed on return, after the member has run.
  ScriptValue values[argc > 0 ? argc : 1];
  int32_t i = 0;
  (ReadArgument(Kinds, reader, values[i++]), ...);
  Deliver(target, member, argc, values);
}

// An event whose argument kinds travel with it: a count byte, then one kind
// byte per argument.
void RunListedEvent(DeferredCallReader* reader) {
  ScriptRef target = TakeWeak(reader);
  const uint32_t member = reader->Read<uint32_t>();
  // The poster refuses more than ScriptEventValuesMax arguments, so the limits below keep the two
  // fixed arrays within bounds whatever the byte holds.
  const int32_t argc = reader->Read<uint8_t>();
  Arg kinds[ScriptEventValuesMax];
  for (int32_t i = 0; i < argc && i < ScriptEventValuesMax; ++i) kinds[i] = static_cast<Arg>(reader->Read<uint8_t>());
  ScriptValue values[ScriptEventValuesMax];
  const int32_t count = argc < ScriptEventValuesMax ? argc : ScriptEventValuesMax;
  // Starts only when the kind bytes have all been read, because the writer put them together in
  // front of the first argument.
  for (int32_t i = 0; i < count; ++i) ReadArgument(kinds[i], reader, values[i]);
  Deliver(target, member, count, values);
}

// The target, the member, then the arguments, as RunEvent reads them.
template <Arg... Kinds>
void DropEvent(DeferredCallReader* reader) {
  DropArgument(Arg::Object, reader);
  reader->Read<uint32_t>();
  (DropArgument(Kinds, reader), ...);
}

// Walks the bytes in the same order as RunListedEvent, so a change to the listed layout has to be
// made in both and in PostListedEvent.
void DropListedEvent(DeferredCallReader* reader) {
  DropArgument(Arg::Object, reader);
  reader->Read<uint32_t>();
  const int32_t argc = reader->Read<uint8_t>();
  const int32_t count = argc < ScriptEventValuesMax ? argc : ScriptEventValuesMax;
  Arg kinds[ScriptEventValuesMax];
  for (int32_t i = 0; i < argc && i < ScriptEventValuesMax; ++i) kinds[i] = static_cast<Arg>(reader->Read<uint8_t>());
  for (int32_t i = 0; i < count; ++i) DropArgument(kinds[i], reader);
}

// Binds the run and drop handlers of one kind list, so the two cannot disagree. These events carry
// no kind bytes: the writer calls in a Post function must follow the list by hand, as a wrong
// order still compiles and is then misread.
template <Arg... Kinds>
const EventHandlers* HandlerOf() {
  // One pair exists for each kind list. C++ initialises a function static once even when several
  // threads get here together, so jobs may post the first event of a kind.
  static const EventHandlers handlers{DeferredCallHandler(&RunEvent<Kinds...>), &DropEvent<Kinds...>};
  return &handlers;
}

}  // namespace

void SetScriptPointMaker(ScriptPointMaker maker) { g_pointMaker.store(maker); }

namespace {

// Target is either ScriptObject* or WeakRef, and it selects the EventWriter constructor: one makes
// a weak reference from the object, the other copies the caller's.
template <class Target>
bool PostListedEvent(ScriptEventQueue* queue, const Target& target, uint32_t member, const ScriptEventValue* values,
                     int32_t count) {
  // Null values are accepted with a count of 0. The bounds also make sure that the count fits its
  // byte and the arrays of the handlers.
  if (count < 0 || count > ScriptEventValuesMax || (count > 0 && values == nullptr)) return false;
  for (int32_t i = 0; i < count; ++i) {
    // Record tables are checked before the writer exists, so a refusal leaves no half-written
    // event. The write loop dereferences ops without a further test.
    if (values[i].kind == ScriptEventValue::Kind::Record && values[i].ops == nullptr) return false;
  }
  static const EventHandlers handlers{DeferredCallHandler(&RunListedEvent), &DropListedEvent};
  EventWriter w(queue, &handlers, target, member);
  w.Byte(static_cast<uint8_t>(count));
  for (int32_t i = 0; i < count; ++i) {
    Arg kind = Arg::Int;
    // The two enums number their kinds differently, so a plain cast would be wrong: the public
    // Bool is 1, which as an Arg means Float, while Arg::Bool is 7.
    switch (values[i].kind) {
      case ScriptEventValue::Kind::Int: kind = Arg::Int; break;
      case ScriptEventValue::Kind::Bool: kind = Arg::Bool; break;
      case ScriptEventValue::Kind::String: kind = Arg::String; break;
      case ScriptEventValue::Kind::Value: kind = Arg::Value; break;
      case ScriptEventValue::Kind::Record: kind = Arg::Record; break;
    }
    w.Byte(static_cast<uint8_t>(kind));
  }
  // The second pass writes the contents behind the complete kind list. For Int 5 and Bool true the
  // event holds, after the member, the bytes 2, 0 and 7, then the four bytes of 5, then a byte 1.
  for (int32_t i = 0; i < count; ++i) {
    const ScriptEventValue& v = values[i];
    switch (v.kind) {
      case ScriptEventValue::Kind::Int: w.Int(v.intValue); break;
      case ScriptEventValue::Kind::Bool: w.Bool(v.boolValue); break;
      case ScriptEventValue::Kind::String: w.String(v.text); break;
      case ScriptEventValue::Kind::Value: w.Value(v.object); break;
      case ScriptEventValue::Kind::Record: w.Record(v.record, *v.ops); break;
    }
  }
  return w.Submit();
}

}  // namespace

bool PostScriptEventValues(ScriptEventQueue* queue, ScriptObject* target, uint32_t member,
                           const ScriptEventValue* values, int32_t count) {
  return PostListedEvent(queue, target, member, values, count);
}

bool PostScriptEventValues(ScriptEventQueue* queue, const WeakRef& target, uint32_t member,
                           const ScriptEventValue* values, int32_t count) {
  return PostListedEvent(queue, target, member, values, count);
}

bool PostScriptEvent(ScriptEventQueue* queue, ScriptObject* target, uint32_t member) {
  // The empty kind list leaves only the target and the member in the bytes, and the member is
  // invoked with argc 0.
  EventWriter w(queue, HandlerOf<>(), target, member);
  return w.Submit();
}

bool PostDeferredMemberCallWithStatus(ScriptEventQueue* queue, ScriptObject* target, uint32_t member,
                                      int32_t status, ScriptValue&& value) {
  EventWriter w(queue, HandlerOf<Arg::Int, Arg::Script>(), target, member);
  w.Int(status);
  // The value is moved out of the caller's only if the event had room for it; otherwise it stays
  // with the caller.
  w.Script(std::move(value));
  return w.Submit();
}

bool PostScriptEvent(ScriptEventQueue* queue, const WeakRef& target, uint32_t member) {
  // Resolves to the constructor that copies the weak reference, so no object count is changed on
  // the posting thread.
  EventWriter w(queue, HandlerOf<>(), target, member);
  return w.Submit();
}

bool PostScriptEventVectorFloat(ScriptEventQueue* queue, const WeakRef& target, uint32_t member, const Float3& v,
                                float f) {
  EventWriter w(queue, HandlerOf<Arg::Vector, Arg::Float>(), target, member);
  w.Vector(v);
  w.Float(f);
  return w.Submit();
}

namespace {
// Two vectors and a float, for a target held either way.
template <class Target>
bool PostVector2Float(ScriptEventQueue* queue, const Target& target, uint32_t member, const Float3& a, const Float3& b,
                      float f) {
  // One kind list for both target forms, so both share one handler pair; only the way the weak
  // target gets into the bytes differs.
  EventWriter w(queue, HandlerOf<Arg::Vector, Arg::Vector, Arg::Float>(), target, member);
  w.Vector(a);
  w.Vector(b);
  w.Float(f);
  return w.Submit();
}
}  // namespace

bool PostScriptEventVector2Float(ScriptEventQueue* queue, const WeakRef& target, uint32_t member, const Float3& a,
                                 const Float3& b, float f) {
  return PostVector2Float(queue, target, member, a, b, f);
}

bool PostScriptEventBool(ScriptEventQueue* queue, const WeakRef& target, uint32_t member, bool value) {
  EventWriter w(queue, HandlerOf<Arg::Bool>(), target, member);
  w.Bool(value);
  return w.Submit();
}

bool PostScriptEventFloat4(ScriptEventQueue* queue, const WeakRef& target, uint32_t member, float a, float b,
                           float c, float d) {
  // The floats stay four separate arguments, so the member is invoked with argc 4 and not with one
  // boxed value.
  EventWriter w(queue, HandlerOf<Arg::Float, Arg::Float, Arg::Float, Arg::Float>(), target, member);
  w.Float(a);
  w.Float(b);
  w.Float(c);
  w.Float(d);
  return w.Submit();
}

bool PostScriptEventWithString(ScriptEventQueue* queue, ScriptObject* target, uint32_t member,
                               std::string_view text) {
  EventWriter w(queue, HandlerOf<Arg::String>(), target, member);
  w.String(text);
  return w.Submit();
}

bool PostScriptEventInt(ScriptEventQueue* queue, ScriptObject* target, uint32_t member, int32_t value) {
  EventWriter w(queue, HandlerOf<Arg::Int>(), target, member);
  w.Int(value);
  return w.Submit();
}

bool PostScriptEventFloatInt(ScriptEventQueue* queue, ScriptObject* target, uint32_t member, float f, int32_t value) {
  EventWriter w(queue, HandlerOf<Arg::Float, Arg::Int>(), target, member);
  w.Float(f);
  w.Int(value);
  return w.Submit();
}

bool PostScriptEventFloat(ScriptEventQueue* queue, ScriptObject* target, uint32_t member, float value) {
  EventWriter w(queue, HandlerOf<Arg::Float>(), target, member);
  w.Float(value);
  return w.Submit();
}

bool PostScriptEventTwoInts(ScriptEventQueue* queue, ScriptObject* target, uint32_t member, int32_t a, int32_t b) {
  EventWriter w(queue, HandlerOf<Arg::Int, Arg::Int>(), target, member);
  w.Int(a);
  w.Int(b);
  return w.Submit();
}

bool PostScriptEventObject(ScriptEventQueue* queue, ScriptObject* target, uint32_t member, ScriptObject* object) {
  EventWriter w(queue, HandlerOf<Arg::Value>(), target, member);
  // Counts the object at once, so this belongs on the thread that owns the counts, and the object
  // stays in memory until the event has run or was dropped.
  w.Value(object);
  return w.Submit();
}

bool PostScriptEventObjectString(ScriptEventQueue* queue, ScriptObject* target, uint32_t member,
                                 ScriptObject* object, std::string_view text) {
  EventWriter w(queue, HandlerOf<Arg::Value, Arg::String>(), target, member);
  w.Value(object);
  w.String(text);
  return w.Submit();
}

bool PostScriptEventFloat2(ScriptEventQueue* queue, ScriptObject* target, uint32_t member, float a, float b) {
  EventWriter w(queue, HandlerOf<Arg::Float, Arg::Float>(), target, member);
  w.Float(a);
  w.Float(b);
  return w.Submit();
}

bool PostScriptEventVectorFloat(ScriptEventQueue* queue, ScriptObject* target, uint32_t member, const Float3& v,
                                float f) {
  EventWriter w(queue, HandlerOf<Arg::Vector, Arg::Float>(), target, member);
  w.Vector(v);
  w.Float(f);
  return w.Submit();
}

bool PostScriptEventVector2Float(ScriptEventQueue* queue, ScriptObject* target, uint32_t member, const Float3& a,
                                 const Float3& b, float f) {
  return PostVector2Float(queue, target, member, a, b, f);
}

bool PostScriptEventVector2FloatObject(ScriptEventQueue* queue, ScriptObject* target, uint32_t member,
                                       const Float3& a, const Float3& b, float f, ScriptObject* object) {
  EventWriter w(queue, HandlerOf<Arg::Vector, Arg::Vector, Arg::Float, Arg::Object>(), target, member);
  w.Vector(a);
  w.Vector(b);
  w.Float(f);
  // Held weakly, unlike the argument of PostScriptEventObject: posting does not prolong the
  // object's life, and the member gets null if it is gone by then.
  w.Weak(object);
  return w.Submit();
}

bool PostScriptEventObjectVector2(ScriptEventQueue* queue, ScriptObject* target, uint32_t member,
                                  ScriptObject* object, const Float3& a, const Float3& b) {
  EventWriter w(queue, HandlerOf<Arg::Object, Arg::Vector, Arg::Vector>(), target, member);
  w.Weak(object);
  w.Vector(a);
  w.Vector(b);
  return w.Submit();
}

bool PostScriptEventObjectVector4(ScriptEventQueue* queue, ScriptObject* target, uint32_t member,
                                  ScriptObject* object, const Float3 vectors[4]) {
  EventWriter w(queue, HandlerOf<Arg::Object, Arg::Vector, Arg::Vector, Arg::Vector, Arg::Vector>(), target, member);
  w.Weak(object);
  // The array parameter is really a pointer, so the compiler does not check its length; the caller
  // must supply four readable vectors.
  for (int k = 0; k < 4; ++k) w.Vector(vectors[k]);
  return w.Submit();
}

bool PostScriptEventVector4FloatString(ScriptEventQueue* queue, ScriptObject* target, uint32_t member,
                                       const Float3 vectors[4], float f, std::string_view text) {
  // Six script arguments: the vectors at 0 to 3, the float at 4 and the string at 5.
  EventWriter w(queue, HandlerOf<Arg::Vector, Arg::Vector, Arg::Vector, Arg::Vector, Arg::Float, Arg::String>(), target,
                member);
  for (int k = 0; k < 4; ++k) w.Vector(vectors[k]);
  w.Float(f);
  w.String(text);
  return w.Submit();
}

bool PostScriptEventStringRecordFloat2(ScriptEventQueue* queue, ScriptObject* target, uint32_t member,
                                       std::string_view text, const void* record, const ScriptEventRecordOps& ops,
                                       float a, float b) {
  EventWriter w(queue, HandlerOf<Arg::String, Arg::Record, Arg::Float, Arg::Float>(), target, member);
  w.String(text);
  // The record is copied during this call, so the caller may release its own afterwards, but `ops`
  // must stay valid until the event has run or was dropped.
  w.Record(record, ops);
  w.Float(a);
  w.Float(b);
  return w.Submit();
}

bool PostScriptEventWithVector(ScriptEventQueue* queue, ScriptObject* target, uint32_t member,
                               const ScriptPointIndex& value) {
  // Point and index travel together and become a single script argument, so argc is 1.
  EventWriter w(queue, HandlerOf<Arg::Point>(), target, member);
  w.Point(value);
  return w.Submit();
}

namespace {

std::atomic<ScriptPairBoxer> g_pairBoxer{nullptr};

// Plain floats with no destructor, which lets kPairOps copy the pair with memcpy and destroy it by
// doing nothing.
struct FloatPair {
  float first, second;
};

// Leaves `out` as it was when no boxer is installed. The immediate and the queued path both come
// through here, so they give the member the same kind of argument.
void BoxPair(float first, float second, ScriptValue* out) {
  if (ScriptPairBoxer box = g_pairBoxer.load()) box(first, second, out);
}

// Has static storage because queued events keep only its address. The entries are the size, copy,
// convert and destroy, in the order of the struct's fields.
const ScriptEventRecordOps kPairOps = {
    sizeof(FloatPair),
    [](void* to, const void* from) { std::memcpy(to, from, sizeof(FloatPair)); },
    [](void* record, ScriptValue* out) {
      const auto* pair = static_cast<const FloatPair*>(record);
      BoxPair(pair->first, pair->second, out);
    },
    [](void*) {},
};

bool Usable(ScriptObject* object) { return object != nullptr && !object->IsDestroyed(); }

}  // namespace

void SetScriptPairBoxer(ScriptPairBoxer box) { g_pairBoxer.store(box); }

ScriptVm* ScriptVmOf(ScriptObject* object) {
  ScriptClass* scriptClass = object != nullptr ? ScriptVm::ClassOfObject(object) : nullptr;
  ScriptVm* vm = scriptClass != nullptr ? scriptClass->Vm() : nullptr;
  // Also the answer for a null object, so a VM being found does not prove the object usable; the
  // Raise functions test that separately.
  return vm != nullptr ? vm : GetScriptVm();
}

bool RaiseScriptEvent(ScriptObject* object, uint32_t member, bool immediate) {
  ScriptVm* vm = ScriptVmOf(object);
  if (vm == nullptr || !Usable(object)) return false;
  // Runs the member on the calling thread before returning. On the queued path below, true means
  // only that the event was accepted: the object may still be destroyed before it runs.
  if (immediate) return vm->InvokeMember(object, member, 0, nullptr);
  return PostScriptEvent(&vm->EventQueue(), object, member);
}

bool RaiseScriptPairEvent(ScriptObject* object, uint32_t member, float first, float second, bool immediate) {
  ScriptVm* vm = ScriptVmOf(object);
  if (vm == nullptr || !Usable(object)) return false;
  if (immediate) {
    // The boxed argument lives on this stack frame, which is enough because InvokeMember is done
    // with it before the function returns.
    ScriptValue argument;
    BoxPair(first, second, &argument);
    return vm->InvokeMember(object, member, 1, &argument);
  }
  const FloatPair pair{first, second};
  EventWriter w(&vm->EventQueue(), HandlerOf<Arg::Record>(), object, member);
  // The pair is a local, but Record copies it into the event. Boxing waits until the event runs,
  // so no script object is made here.
  w.Record(&pair, kPairOps);
  return w.Submit();
}

}  // namespace engine

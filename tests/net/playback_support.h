/*
 * Builds recordings in memory and gives tests an object type to play them into. Frame starts a
 * batch, the Add helpers append commands whose payloads go through Payload, and RecordingBytes
 * puts the frames into the form a playback reads. TestType registers the hash that AddCreate
 * writes by default, which leads a recorded creation to the KeepingFactory. Writers and factory
 * must agree on kValueKey and its 32 bits, and the factory must outlive the registry that calls
 * it.
 */
#pragma once
// Recordings made by hand for the playback tests (a header, then frames of
// commands, then the end marker) and an object type whose factory keeps
// what it was told.
#include <cstdint>
#include <string>
#include <vector>

#include "net/session/recording_messages.h"
#include "net/support/net_object_registry.h"
#include "net/transport/transport_settings.h"
#include "script/bitstream/bit_stream.h"

namespace engine::playbacktest {

inline constexpr uint32_t kTypeHash = 0x7e57c0deu;
inline constexpr FieldKey kTypeKey = FieldKey::Make(0x9f5323e0u);
inline constexpr FieldKey kBodyKey = FieldKey::Make(0x83a4a828u);
inline constexpr FieldKey kValueKey = FieldKey::Make(0x2d1f0a11u);

// A payload of keyed fields written by `write` in the session's tag mode.
template <class Write>
BitPayload Payload(Write write) {
  // The writer gets this fixed buffer, so a payload may take at most 256 bytes, or 2048 bits.
  std::vector<uint8_t> bytes(256, 0);
  BitWriter w;
  w.Init(ConfiguredTagMode());
  BitBufferView view{bytes.data(), static_cast<int32_t>(bytes.size())};
  w.AttachBuffer(&view, 0, static_cast<int32_t>(bytes.size()) * 8);
  write(&w);
  BitPayload payload;
  payload.set_data(bytes.data(), static_cast<size_t>(w.BytesWritten()));
  // The exact bit count goes along because the data is whole bytes: 37 bits take 5 bytes, and the
  // last 3 bits are not content.
  payload.set_bitcount(static_cast<uint32_t>(w.BitsWritten()));
  return payload;
}

inline BitPayload CreationPayload(uint32_t typeHash, uint32_t value) {
  return Payload([&](BitWriter* w) {
    // The type hash comes first and the value follows the body tag. KeepingFactory::Create reads
    // just the value, so it relies on the caller having consumed what comes before.
    w->WriteNameHash(kTypeKey, typeHash);
    w->WriteTag(kBodyKey, 8);
    w->WriteInt32B(kValueKey, 32, value);
  });
}
inline BitPayload ValuePayload(uint32_t value) {
  return Payload([&](BitWriter* w) { w->WriteInt32B(kValueKey, 32, value); });
}

inline void AddCreate(RecordedFrame* frame, uint32_t handle, uint32_t value = 0, uint32_t typeHash = kTypeHash) {
  RecordedCommand* c = frame->add_commands();
  c->set_kind(recording::ObjectCreated);
  c->mutable_objectcreated()->set_objectid(handle);
  *c->mutable_objectcreated()->mutable_payload() = CreationPayload(typeHash, value);
}
inline void AddDestroy(RecordedFrame* frame, uint32_t handle) {
  RecordedCommand* c = frame->add_commands();
  c->set_kind(recording::ObjectRemoved);
  c->mutable_objectremoved()->set_objectid(handle);
}
inline void AddField(RecordedFrame* frame, uint32_t handle, uint32_t field, uint32_t value) {
  RecordedCommand* c = frame->add_commands();
  c->set_kind(recording::ObjectState);
  c->mutable_objectstate()->set_objectid(handle);
  c->mutable_objectstate()->set_partindex(field);
  *c->mutable_objectstate()->mutable_payload() = ValuePayload(value);
}
inline void AddUpdate(RecordedFrame* frame, uint32_t handle, uint32_t tag, uint32_t value) {
  RecordedCommand* c = frame->add_commands();
  c->set_kind(recording::ObjectEvent);
  c->mutable_objectevent()->set_objectid(handle);
  c->mutable_objectevent()->set_eventtag(tag);
  *c->mutable_objectevent()->mutable_payload() = ValuePayload(value);
}
inline void AddControl(RecordedFrame* frame, int32_t value) {
  RecordedCommand* c = frame->add_commands();
  c->set_kind(recording::SessionEvent);
  c->mutable_sessionevent()->set_code(value);
}

// The file: u16 header length and header, u32 length and frame each, u32 0.
inline std::string RecordingBytes(const std::vector<RecordedFrame>& frames,
                                  const RecordingHeader& header = RecordingHeader()) {
  std::string out;
  const std::string h = header.SerializeAsString();
  // Low byte first: a header of 300 bytes gives 0x2c, 0x01. Two bytes hold the length, so the
  // header must stay below 65536 bytes.
  out.push_back(static_cast<char>(h.size() & 0xff));
  out.push_back(static_cast<char>(h.size() >> 8));
  out += h;
  const auto u32 = [&out](uint32_t v) {
    // The shift binds tighter than the mask, so 0x01020304 goes out as 04 03 02 01.
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>(v >> (8 * i) & 0xff));
  };
  for (const RecordedFrame& frame : frames) {
    const std::string f = frame.SerializeAsString();
    u32(static_cast<uint32_t>(f.size()));
    out += f;
  }
  // A zero length marks the end, so a frame that serialized to no bytes would read as the end too.
  u32(0);
  return out;
}

inline RecordedFrame Frame(uint32_t timeMs) {
  RecordedFrame frame;
  frame.set_timems(timeMs);
  return frame;
}

// Objects are their creation value; every call is kept in order.
class KeepingFactory : public NetObjectFactory {
 public:
  struct Object {
    uint32_t handle = 0;
    uint32_t value = 0;
  };
  void* Create(BitReader* payload, uint32_t handle) override {
    uint32_t value = 0;
    payload->ReadInt32B(kValueKey, 32, &value);
    created.push_back(handle);
    // The registry holds the object as a plain pointer until Destroy deletes it.
    return new Object{handle, value};
  }
  void ReadField(BitReader* payload, uint32_t handle, int32_t field, void*) override {
    uint32_t value = 0;
    payload->ReadInt32B(kValueKey, 32, &value);
    fields.push_back({handle, static_cast<uint32_t>(field), value});
  }
  void ReadUpdate(BitReader* payload, uint32_t handle, uint32_t tag, void*) override {
    uint32_t value = 0;
    payload->ReadInt32B(kValueKey, 32, &value);
    updates.push_back({handle, tag, value});
  }
  void Destroy(uint32_t handle, void* object) override {
    // An object still alive when its registry goes shows up here too, not just one removed by a
    // command.
    destroyed.push_back(handle);
    delete static_cast<Object*>(object);
  }
  // `index` is the field number in `fields` and the event tag in `updates`.
  struct Call {
    uint32_t handle, index, value;
    bool operator==(const Call&) const = default;
  };
  std::vector<uint32_t> created;
  std::vector<uint32_t> destroyed;
  std::vector<Call> fields;
  std::vector<Call> updates;
};

inline NetTypeRecord TestType(NetObjectFactory* factory, uint8_t fieldCount = 0) {
  NetTypeRecord record;
  record.typeHash = kTypeHash;
  record.fieldCount = fieldCount;
  record.factory = factory;
  return record;
}

}  // namespace engine::playbacktest

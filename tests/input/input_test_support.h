/*
 * Gives the input tests a common fixture and a small record type. The fixture installs a fresh
 * input system for each test and keeps plain pointers to its devices: a test writes into a device
 * state, runs a frame and reads the outcome. The record type goes into the registry through
 * CurveRecordType, and CurveRecordOf builds filled instances on top of it.
 */
#pragma once
// A small input world for tests: an input system with a plain device list
// of virtual-table devices (a keyboard, a mouse and a pad) whose values the
// test writes, and helpers to hold codes and run frames.
#include <gtest/gtest.h>

#include <string_view>

#include "core/objects/record_io.h"
#include "core/objects/ui_class_desc.h"
#include "engine/document/document_node.h"
#include "engine/document/member_document.h"
#include "engine/document/tagged_binary.h"
#include "input/devices/input_device_list.h"
#include "input/input_channel.h"
#include "input/input_settings.h"
#include "input/input_system.h"
#include "platform/input/virtual_input.h"
#include "ui/ui_descriptors.h"

namespace engine::inputtest {

// The device states are members and the devices hold pointers to them, so TearDown removes the
// system while the states still exist. A derived fixture calls this TearDown last.
class InputWorld : public ::testing::Test {
 protected:
  void SetUp() override {
    system = CreateInputSystem();
    // The installed system is held globally; `system` is just a shortcut to it and must not be
    // used after ResetInputSystem(nullptr).
    ResetInputSystem(system);
    auto* list = new InputDeviceList();
    keyboard = AddDevice(list, KeyboardDeviceName(), &keyboardState, false);
    mouse = AddDevice(list, MouseDeviceName(), &mouseState, false);
    pad = AddDevice(list, XInputPadDeviceName(), &padState, true);
    system->SetDeviceList(list);
  }
  void TearDown() override { ResetInputSystem(nullptr); }

  // The device is opened before it joins the list. The returned pointer is for looking only, as
  // long as the device is in the list; whoever takes it out with RemoveDevice deletes it.
  static VirtualTableDevice* AddDevice(InputDeviceList* list, InternedString name, platform::VirtualDeviceState* state,
                                       bool stick) {
    auto* device = new VirtualTableDevice(name, state, stick, -1);
    device->Open();
    list->AddDevice(device);
    return device;
  }

  // A binding list of one device with the given combinations.
  static InputBindingList Bind(InternedString device, std::vector<std::vector<int32_t>> combinations) {
    InputBindingList list;
    // Each inner vector is one combination: {{3}} is code 3 alone, {{12}, {12}} is the same code
    // bound twice.
    list.entries.push_back({device, std::move(combinations)});
    return list;
  }

  void Frame(float dt = 1.0f / 60.0f) { system->Frame(dt); }

  platform::VirtualDeviceState keyboardState, mouseState, padState;
  InputSystem* system = nullptr;
  VirtualTableDevice* keyboard = nullptr;
  VirtualTableDevice* mouse = nullptr;
  VirtualTableDevice* pad = nullptr;
};

// A record type of the program-wide registry standing in for a response
// curve: one float, in every format.
inline constexpr const char* CurveRecordName = "InputTestCurveRecord";
// Leads the binary form; reading checks it before taking the gain.
inline constexpr uint32_t CurveRecordTag = 0x5eed0001u;
struct CurveRecord : RecordDescriptor {
  float gain = 1.0f;
  const char* GetTypeName() const override { return CurveRecordName; }
  bool IsTypeNamed(std::string_view name) const override { return name == CurveRecordName; }
  // The present gain is passed as the fallback, so a node without the member leaves it unchanged.
  void ReadNode(const DocumentNode& node) override { gain = node.GetTable().GetFloat("gain", gain); }
  void WriteNode(DocumentNode& out) const override {
    DocumentTable table;
    WriteRecordTypeNode(*this, table);
    table.SetChild(std::string_view("gain"), DocumentNode::FromFloat(gain));
    out = table.ToNode();
  }
  void ReadMember(const MemberDocument* value) override {
    const MemberDocument* member = MemberDocument::GetMember(value, "gain");
    if (member != nullptr) gain = MemberDocument::GetFloat(member);
  }
  void WriteMember(MemberDocument& out) const override {
    WriteRecordTypeMember(*this, out);
    MemberDocument::SetMember(&out, "gain", MemberDocument::FromNumber(gain));
  }
  void WriteBinary(TaggedBinaryWriter& writer) const override {
    writer.WriteTag(CurveRecordTag);
    writer.WriteFloat(gain);
  }
  bool ReadBinary(TaggedBinaryReader& reader) override {
    uint32_t word = 0;
    // The order matters: a missing or different tag ends the chain before the gain is touched.
    return reader.ReadTag(&word) && word == CurveRecordTag && reader.ReadFloat(&gain);
  }
};
// Runs on every CurveRecordOf call, so it relies on registering the same name again giving a
// usable type.
inline const MemberDesc* CurveRecordType() {
  return AddUiDescriptorType(
      CurveRecordName, "test", []() -> RecordDescriptor* { return new CurveRecord(); },
      [](RecordDescriptor* to, const RecordDescriptor* from) {
        auto* a = dynamic_cast<CurveRecord*>(to);
        const auto* b = dynamic_cast<const CurveRecord*>(from);
        // A record of another type on either side is refused before anything is written.
        if (a == nullptr || b == nullptr) return false;
        a->gain = b->gain;
        return true;
      });
}
inline UiObjectRef CurveRecordOf(float gain) {
  // The cast is unchecked; it holds because the factory registered above makes nothing but
  // CurveRecord.
  auto* record = static_cast<CurveRecord*>(CreateRecord(CurveRecordType()));
  record->gain = gain;
  return UiObjectRef::Adopt(record);
}

}  // namespace engine::inputtest

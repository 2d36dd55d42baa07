#pragma once
// Round trips of effect value records through the three forms, shared by
// the value tests: bytes of the tagged form, reading back through each form,
// and the prefix check.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "effects/records/record_format.h"

namespace engine::test {

// The tagged form is complete (every field, null curves included), so equal
// bytes mean equal records.
template <class T>
std::vector<uint8_t> Bytes(const T& record) {
  MemoryStream stream;
  TaggedBinaryWriter writer(stream);
  WriteTagged(record, writer);
  const uint8_t* data = static_cast<const uint8_t*>(stream.Data());
  return std::vector<uint8_t>(data, data + stream.ByteSize());
}

inline FloatCurveRef Curve(float a, float b) {
  FloatCurve* curve = new FloatCurve();
  curve->keys = {{0.0f, a}, {1.0f, b}};
  curve->Bake();
  return FloatCurveRef::Adopt(curve);
}

// The text form holds tables only: a value stands under one key.
template <class T>
DocumentNode InTable(const T& value) {
  DocumentNode node;
  WriteToNode(value, node);
  DocumentTable table;
  table.SetChild(std::string_view("v"), static_cast<DocumentNode&&>(node));
  return table.ToNode();
}

enum class Format { NodeTree, MemberDocument, TaggedBinary };

template <class T>
void ReadBack(const T& written, T& into, Format format) {
  switch (format) {
    case Format::NodeTree: {
      // Through the text, so the parser and printer take part too.
      EngineString text;
      ASSERT_TRUE(WriteDocumentText(InTable(written), text));
      DocumentNode parsed;
      DocumentTextError error;
      ASSERT_TRUE(ParseDocumentText(text.View(), parsed, error)) << error.message.CStr();
      ReadFromNode(parsed.GetTable().GetChild(std::string_view("v")), into);
      break;
    }
    case Format::MemberDocument: {
      MemberDocument value;
      WriteToMember(written, value);
      ReadFromMember(&value, into);
      break;
    }
    case Format::TaggedBinary: {
      const std::vector<uint8_t> bytes = Bytes(written);
      MemoryStream in(bytes.data(), bytes.size());
      TaggedBinaryReader reader(in);
      ASSERT_TRUE(ReadTagged(into, reader));
      EXPECT_EQ(in.Remaining(), 0);
      break;
    }
  }
}

template <class T>
void CheckRoundTripsOf(const T& varied, const char* name, bool documentDefaults) {
  const T defaults{};
  ASSERT_NE(Bytes(varied), Bytes(defaults)) << name;
  for (Format format : {Format::NodeTree, Format::MemberDocument, Format::TaggedBinary}) {
    SCOPED_TRACE(testing::Message() << name << " format " << static_cast<int>(format));
    T back{};
    ReadBack(varied, back, format);
    EXPECT_EQ(Bytes(back), Bytes(varied));
    // Defaults are written too: they overwrite a varied record.
    if (!documentDefaults && format != Format::TaggedBinary) continue;
    T reset = varied;
    ReadBack(defaults, reset, format);
    EXPECT_EQ(Bytes(reset), Bytes(defaults));
  }
}

// Every prefix of a written value is refused by the binary reader; the
// document parsers refuse or read a prefix of the text without harm.
template <class T>
void CheckPrefixesOf(const T& varied, const char* name) {
  const std::vector<uint8_t> bytes = Bytes(varied);
  for (size_t length = 0; length < bytes.size(); ++length) {
    MemoryStream in(bytes.data(), length);
    TaggedBinaryReader reader(in);
    T back;
    EXPECT_FALSE(ReadTagged(back, reader)) << name << " prefix " << length;
  }
  EngineString text;
  ASSERT_TRUE(WriteDocumentText(InTable(varied), text));
  for (size_t length = 0; length < text.Length(); ++length) {
    const std::string_view prefix = text.View().substr(0, length);
    DocumentNode parsed;
    DocumentTextError error;
    T back;
    if (ParseDocumentText(prefix, parsed, error)) ReadFromNode(parsed, back);
    MemberDocument value;
    if (MemberDocument::ParseView(prefix, value)) ReadFromMember(&value, back);
    DocumentFailureFlag() = false;
  }
}

inline std::vector<uint32_t> Words(const std::vector<uint8_t>& bytes) {
  std::vector<uint32_t> words(bytes.size() / 4);
  std::memcpy(words.data(), bytes.data(), words.size() * 4);
  return words;
}

inline uint32_t FloatBits(float value) {
  uint32_t bits;
  std::memcpy(&bits, &value, 4);
  return bits;
}

}  // namespace engine::test

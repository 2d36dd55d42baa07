#pragma once
// An asset stored in the three forms side by side: `stem` + .txt (node
// tree), .json (member document) and .bin (tagged stream).
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "engine/document/document_node.h"
#include "engine/document/member_document.h"
#include "engine/document/tagged_binary.h"
#include "engine/files.h"

namespace engine {

// The bytes `write` puts in a tagged stream (the forms compare by them).
template <class Write>
std::vector<uint8_t> TaggedBytes(Write&& write) {
  MemoryStream out;
  TaggedBinaryWriter writer(out);
  write(writer);
  const auto* data = static_cast<const uint8_t*>(out.Data());
  return std::vector<uint8_t>(data, data + out.ByteSize());
}

// Hands each form whose file reads and parses to its reader (the stream's
// says whether it read); `read[i]` tells which did, in the order above.
// Returns how many were read.
template <class NodeReader, class MemberReader, class StreamReader>
int32_t ReadStoredForms(std::string_view stem, bool (&read)[3], NodeReader&& readNode, MemberReader&& readMember,
                        StreamReader&& readStream) {
  const char* endings[3] = {".txt", ".json", ".bin"};
  int32_t count = 0;
  for (int i = 0; i < 3; ++i) {
    read[i] = false;
    std::vector<uint8_t> bytes;
    if (!ReadWholeFile(std::string(stem) + endings[i], &bytes)) continue;
    const std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    if (i == 0) {
      DocumentNode node;
      DocumentTextError error;
      read[i] = ParseDocumentText(text, node, error);
      if (read[i]) readNode(node);
    } else if (i == 1) {
      MemberDocument value;
      read[i] = MemberDocument::ParseView(text, value);
      if (read[i]) readMember(&value);
    } else {
      MemoryStream in(bytes.data(), bytes.size());
      TaggedBinaryReader reader(in);
      read[i] = readStream(reader);
    }
    count += read[i] ? 1 : 0;
  }
  return count;
}

}  // namespace engine

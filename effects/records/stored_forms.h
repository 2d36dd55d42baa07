#pragma once
// An asset stored in the three forms side by side: `stem` + .txt (node
// tree), .json (member document) and .bin (tagged stream).
//
// A form that cannot be used is never skipped without a word: a file that is
// missing, a folder, unreadable, empty, too large or that does not parse
// logs one error naming the file and why, and forms that read but disagree
// log which file differs from which.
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

inline constexpr const char* StoredFormEndings[3] = {".txt", ".json", ".bin"};

// The file of form `form` (0 to 2) as bytes; false (and the error logged)
// when it cannot be used.
bool ReadStoredFormFile(std::string_view stem, int form, std::vector<uint8_t>* bytes);
// Logs that form `form` does not parse, with `error` saying where and why.
void ReportStoredFormUnparsed(std::string_view stem, int form, std::string_view error);
// Compares the forms that were read by their stream bytes: each that
// differs from the first one read logs a line naming both files. True when
// all three were read and agree.
bool StoredFormsAgree(std::string_view stem, const bool (&read)[3], const std::vector<uint8_t> (&bytes)[3]);
// The first form that was read, -1 when none was.
inline int FirstStoredForm(const bool (&read)[3]) {
  for (int i = 0; i < 3; ++i) {
    if (read[i]) return i;
  }
  return -1;
}

// Hands each form whose file reads and parses to its reader (the stream's
// says whether it read, and must use every byte); `read[i]` tells which
// did, in the order above. Returns how many were read.
template <class NodeReader, class MemberReader, class StreamReader>
int32_t ReadStoredForms(std::string_view stem, bool (&read)[3], NodeReader&& readNode, MemberReader&& readMember,
                        StreamReader&& readStream) {
  int32_t count = 0;
  for (int i = 0; i < 3; ++i) {
    read[i] = false;
    std::vector<uint8_t> bytes;
    if (!ReadStoredFormFile(stem, i, &bytes)) continue;
    const std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    if (i == 0) {
      DocumentNode node;
      DocumentTextError error;
      read[i] = ParseDocumentText(text, node, error);
      if (read[i]) {
        readNode(node);
      } else {
        ReportStoredFormUnparsed(stem, i, FormatDocumentTextError(error).View());
      }
    } else if (i == 1) {
      MemberDocument value;
      EngineString error;
      read[i] = MemberDocument::ParseText(value, text, error);
      if (read[i]) {
        readMember(&value);
      } else {
        ReportStoredFormUnparsed(stem, i, error.View());
      }
    } else {
      MemoryStream in(bytes.data(), bytes.size());
      TaggedBinaryReader reader(in);
      read[i] = readStream(reader);
      if (!read[i]) {
        const std::string_view why = reader.GetError();
        ReportStoredFormUnparsed(stem, i, why.empty() ? "the record does not read" : why);
      } else if (in.Remaining() != 0) {
        read[i] = false;
        ReportStoredFormUnparsed(stem, i, std::to_string(in.Remaining()) + " bytes follow the record");
      }
    }
    count += read[i] ? 1 : 0;
  }
  return count;
}

}  // namespace engine

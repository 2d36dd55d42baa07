#pragma once
// A ribbon asset: a list of ribbon settings records of any kinds, stored in
// the three forms: an array of records (each naming its type) under the key
// `ribbons` of a table or object in the documents, a count and the records
// by type id in the stream. The program
// reads one in the three forms and says what it found.
#include <cstdint>
#include <string_view>
#include <vector>

#include "effects/types/type_catalogue.h"

namespace engine {
class DocumentNode;
class MemberDocument;
class TaggedBinaryReader;
class TaggedBinaryWriter;

// More records than this are refused by the stream reader (a count from a file).
inline constexpr uint32_t MaxRibbonAssetRecords = 256;

void WriteRibbonAsset(const std::vector<CatalogueDescriptorRef>& records, DocumentNode& out);
void WriteRibbonAsset(const std::vector<CatalogueDescriptorRef>& records, MemberDocument& out);
void WriteRibbonAsset(const std::vector<CatalogueDescriptorRef>& records, TaggedBinaryWriter& writer);
// Records of types the effect module catalogue lacks are left out of a
// document; the stream fails at one (its bytes cannot be passed over).
std::vector<CatalogueDescriptorRef> ReadRibbonAsset(const DocumentNode& node);
std::vector<CatalogueDescriptorRef> ReadRibbonAsset(const MemberDocument* value);
bool ReadRibbonAsset(TaggedBinaryReader& reader, std::vector<CatalogueDescriptorRef>& records);

struct RibbonAssetForms {
  int32_t formsRead = 0;       // of the three files
  int32_t kindsRead = 0;       // distinct kinds among the first form's records
  int32_t records = 0;         // the first form's records
  bool agree = false;          // the three forms hold the same records
  std::vector<int32_t> renderModes;  // the first form's, in order
};
// Reads `stem` + .txt (node tree), .json (member document) and .bin (stream).
RibbonAssetForms ReadRibbonAssetForms(std::string_view stem);
// One line: kinds read, whether the forms agree, the render modes.
void PrintRibbonAssetForms(std::string_view stem);

}  // namespace engine

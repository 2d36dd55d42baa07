#include "effects/gameplay/effect_table_demo.h"

#include <cstdio>
#include <string>
#include <vector>

#include "effects/gameplay/effect_records.h"
#include "engine/files.h"
#include "engine/stream.h"
#include "core/objects/ui_class_desc.h"
#include "engine/run_report.h"

namespace engine::gameplay {

namespace {

std::vector<uint8_t> StreamBytes(const RecordDescriptor& record) {
  MemoryStream out;
  TaggedBinaryWriter writer(out);
  record.WriteBinary(writer);
  const auto* data = static_cast<const uint8_t*>(out.Data());
  return std::vector<uint8_t>(data, data + out.ByteSize());
}

}  // namespace

EffectTableFormsResult ReadEffectTableForms(std::string_view stem) {
  EffectTableFormsResult result;
  RegisterEffectRecordTypes();
  const MemberDesc* type = GetUiClassDesc()->FindType(ImpactEffectSet::TypeName);
  if (type == nullptr) return result;
  DescriptorRef forms[3];
  bool read[3] = {};
  const char* endings[3] = {".txt", ".json", ".bin"};
  for (int i = 0; i < 3; ++i) {
    forms[i] = CountedRef::Adopt(CreateRecord(type));
    std::vector<uint8_t> bytes;
    if (!forms[i] || !ReadWholeFile(std::string(stem) + endings[i], &bytes)) continue;
    const std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    RecordDescriptor* record = RecordOf(forms[i]);
    if (i == 0) {
      DocumentNode node;
      DocumentTextError error;
      read[i] = ParseDocumentText(text, node, error);
      if (read[i]) record->ReadNode(node);
    } else if (i == 1) {
      MemberDocument value;
      read[i] = MemberDocument::ParseView(text, value);
      if (read[i]) record->ReadMember(&value);
    } else {
      MemoryStream in(bytes.data(), bytes.size());
      TaggedBinaryReader reader(in);
      read[i] = record->ReadBinary(reader) && in.Remaining() == 0;
    }
    result.formsRead += read[i] ? 1 : 0;
  }
  int first = -1;
  for (int i = 0; i < 3 && first < 0; ++i) first = read[i] ? i : -1;
  if (first < 0) return result;
  const auto* set = static_cast<const ImpactEffectSet*>(RecordOf(forms[first]));
  result.records = static_cast<int>(set->requests.entries.size() + set->surfaces.entries.size());
  result.equal = result.formsRead == 3;
  const std::vector<uint8_t> reference = StreamBytes(*set);
  for (int i = 0; i < 3 && result.equal; ++i) result.equal = StreamBytes(*RecordOf(forms[i])) == reference;
  return result;
}

void PrintEffectTableForms(std::string_view stem) {
  const EffectTableFormsResult result = ReadEffectTableForms(stem);
  AddRunReportF("effects", "table '%.*s': %d records in %d of 3 forms, %s",
              static_cast<int>(stem.size()), stem.data(), result.records, result.formsRead,
              result.equal ? "equal" : "not equal");
}

}  // namespace engine::gameplay

/*
 * Checks that one effect set reads the same from its three stored forms. Each form is read into a
 * record of its own, every record that was read is written out again as binary, and those bytes
 * are compared. The print function puts the result into the run report.
 */
#include "effects/gameplay/effect_table_demo.h"

#include <cstdio>
#include <string>
#include <vector>

#include "effects/gameplay/effect_records.h"
#include "effects/records/stored_forms.h"
#include "engine/files.h"
#include "engine/stream.h"
#include "core/objects/ui_class_desc.h"
#include "engine/run_report.h"

namespace engine::gameplay {

namespace {

// Returns a copy, since the stream that owns the written bytes ends with this function.
std::vector<uint8_t> StreamBytes(const RecordDescriptor& record) {
  MemoryStream out;
  TaggedBinaryWriter writer(out);
  record.WriteBinary(writer);
  const auto* data = static_cast<const uint8_t*>(out.Data());
  return std::vector<uint8_t>(data, data + out.ByteSize());
}

}  // namespace

// Record types have to be registered before the type lookup. An early return gives the default
// result: nothing read and not equal.
EffectTableFormsResult ReadEffectTableForms(std::string_view stem) {
  EffectTableFormsResult result;
  RegisterEffectRecordTypes();
  const MemberDesc* type = GetUiClassDesc()->FindType(ImpactEffectSet::TypeName);
  if (type == nullptr) return result;
  DescriptorRef forms[3];
  for (DescriptorRef& form : forms) {
    form = CountedRef::Adopt(CreateRecord(type));
    if (!form) return result;
  }
  bool read[3] = {};
  result.formsRead = ReadStoredForms(
      stem, read, [&](const DocumentNode& node) { RecordOf(forms[0])->ReadNode(node); },
      [&](const MemberDocument* value) { RecordOf(forms[1])->ReadMember(value); },
      [&](TaggedBinaryReader& reader) { return RecordOf(forms[2])->ReadBinary(reader); });
  // A negative index means that no form was read.
  const int first = FirstStoredForm(read);
  if (first < 0) return result;
  const auto* set = static_cast<const ImpactEffectSet*>(RecordOf(forms[first]));
  // Three requests and two surface rows count as 5.
  result.records = static_cast<int>(set->requests.entries.size() + set->surfaces.entries.size());
  std::vector<uint8_t> bytes[3];
  // A form that was not read keeps an empty array, and its read flag says so to the comparison.
  for (int i = 0; i < 3; ++i) bytes[i] = read[i] ? StreamBytes(*RecordOf(forms[i])) : std::vector<uint8_t>();
  result.equal = StoredFormsAgree(stem, read, bytes);
  return result;
}

void PrintEffectTableForms(std::string_view stem) {
  const EffectTableFormsResult result = ReadEffectTableForms(stem);
  // The stem is a view without a sure terminator, so its length is passed along.
  AddRunReportF("effects", "table '%.*s': %d records in %d of 3 forms, %s",
              static_cast<int>(stem.size()), stem.data(), result.records, result.formsRead,
              result.equal ? "equal" : "not equal");
}

}  // namespace engine::gameplay

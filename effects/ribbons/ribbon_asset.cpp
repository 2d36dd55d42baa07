/*
 * Turns a list of effect descriptor records into a node tree, a member document or a tagged binary
 * stream, and each of these back into a list. Both documents hold an array under one key, while
 * the stream holds a count followed by the records. Writers pass over empty references, and
 * readers keep just the records that could be made. The comparison reads an asset in its three
 * stored forms, writes each list back out as a stream and compares those bytes, so text and binary
 * meet in one encoding.
 */
#include "effects/ribbons/ribbon_asset.h"

#include <cstdio>
#include <set>
#include <string>

#include "effects/records/descriptor_records.h"
#include "effects/records/stored_forms.h"
#include "effects/ribbons/ribbon_settings.h"
#include "engine/run_report.h"

namespace engine {

namespace {

// The documents hold the list under one key (their root is a table or object).
constexpr char RecordsKey[] = "ribbons";

}  // namespace

void WriteRibbonAsset(const std::vector<CatalogueDescriptorRef>& records, DocumentNode& out) {
  DocumentArray array;
  array.SetEmpty();
  for (const CatalogueDescriptorRef& record : records) {
    if (!record) continue;
    DocumentNode node;
    WriteRecordNode(*record.Get(), node);
    array.Append(static_cast<DocumentNode&&>(node));
  }
  DocumentTable table;
  table.SetChild(std::string_view(RecordsKey), array.ToNode());
  out = table.ToNode();
}

void WriteRibbonAsset(const std::vector<CatalogueDescriptorRef>& records, MemberDocument& out) {
  MemberDocument array = MemberDocument::NewArray();
  for (const CatalogueDescriptorRef& record : records) {
    if (!record) continue;
    MemberDocument value;
    WriteRecordMember(*record.Get(), value);
    MemberDocument::Append(&array, static_cast<MemberDocument&&>(value));
  }
  out = MemberDocument::NewObject();
  MemberDocument::SetMember(&out, RecordsKey, static_cast<MemberDocument&&>(array));
}

void WriteRibbonAsset(const std::vector<CatalogueDescriptorRef>& records, TaggedBinaryWriter& writer) {
  // The count covers held references alone, because the loop below skips the empty ones: three
  // references with one empty give a count of 2 and two records. Counting the empty one too would
  // make the reader take whatever follows as a third record.
  uint32_t count = 0;
  for (const CatalogueDescriptorRef& record : records) count += record ? 1u : 0u;
  writer.WriteTag(count);
  for (const CatalogueDescriptorRef& record : records) {
    if (record) WriteHeldRecordBinary(record, writer);
  }
}

std::vector<CatalogueDescriptorRef> ReadRibbonAsset(const DocumentNode& root) {
  std::vector<CatalogueDescriptorRef> records;
  // A root of another kind, or a key without an array, gives an empty list, which the caller
  // cannot tell from an asset with no records.
  if (!IsTableNode(root)) return records;
  const DocumentNode node = root.GetTable().GetChild(std::string_view(RecordsKey));
  if (!IsArrayNode(node)) return records;
  const DocumentArray array = node.GetArray();
  for (int32_t i = 0; i < array.GetCount(); ++i) {
    CatalogueDescriptorRef record =
        MakeRecordFromNode(GetEffectModuleClassDesc(), array.GetElement(i), CatalogueDescriptorRef());
    if (record) records.push_back(static_cast<CatalogueDescriptorRef&&>(record));
  }
  return records;
}

std::vector<CatalogueDescriptorRef> ReadRibbonAsset(const MemberDocument* root) {
  std::vector<CatalogueDescriptorRef> records;
  const MemberDocument* value = MemberDocument::GetMember(root, RecordsKey);
  if (MemberDocument::GetType(value) != MemberType::Array) return records;
  for (size_t i = 0; i < MemberDocument::GetSize(value); ++i) {
    bool known = false;
    CatalogueDescriptorRef record = MakeRecordFromMember(
        GetEffectModuleClassDesc(), MemberDocument::GetElement(value, i), CatalogueDescriptorRef(), &known);
    // The flag outlives this call, so it is cleared after each element; otherwise one record that
    // failed to read would still count as a failure for what is read next.
    DocumentFailureFlag() = false;
    if (record) records.push_back(static_cast<CatalogueDescriptorRef&&>(record));
  }
  return records;
}

bool ReadRibbonAsset(TaggedBinaryReader& reader, std::vector<CatalogueDescriptorRef>& records) {
  // Cleared before anything can fail, so old records never survive a refused stream. After a later
  // failure the list still holds the records read up to that point.
  records.clear();
  uint32_t count = 0;
  if (!reader.ReadTag(&count)) return false;
  // Each record takes at least its type id.
  const int64_t left = reader.Remaining();
  // Checked before the loop so that a false count cannot drive it. With 36 bytes left, a count of
  // 10 needs at least 40 and is refused. The product is taken in 64 bits, so a large count cannot
  // wrap; when the remaining size is negative, only the upper bound applies.
  if (count > MaxRibbonAssetRecords || (left >= 0 && static_cast<int64_t>(count) * 4 > left)) {
    return reader.Refuse("a ribbon asset's record count is more than its bytes or the bound hold");
  }
  for (uint32_t i = 0; i < count; ++i) {
    CatalogueDescriptorRef record;
    if (!ReadHeldRecordBinary(GetEffectModuleClassDesc(), record, reader)) return false;
    if (record) records.push_back(static_cast<CatalogueDescriptorRef&&>(record));
  }
  return !reader.Failed();
}

namespace {

std::vector<uint8_t> StreamOf(const std::vector<CatalogueDescriptorRef>& records) {
  return TaggedBytes([&](TaggedBinaryWriter& writer) { WriteRibbonAsset(records, writer); });
}

}  // namespace

RibbonAssetForms ReadRibbonAssetForms(std::string_view stem) {
  RibbonAssetForms result;
  // Index 0 is the node tree, 1 the member document and 2 the stream, and `read` and `bytes` below
  // use the same order.
  std::vector<CatalogueDescriptorRef> forms[3];
  bool read[3];
  result.formsRead = ReadStoredForms(
      stem, read, [&](const DocumentNode& node) { forms[0] = ReadRibbonAsset(node); },
      [&](const MemberDocument* value) { forms[1] = ReadRibbonAsset(value); },
      [&](TaggedBinaryReader& reader) { return ReadRibbonAsset(reader, forms[2]); });
  const int shown = FirstStoredForm(read);
  // A negative index falls back to the first list, so the reference has something to bind to.
  const std::vector<CatalogueDescriptorRef>& first = forms[shown >= 0 ? shown : 0];
  // Kinds are distinct but render modes are not: two records of one type and one of another give 3
  // records and 2 kinds, with a mode for each record that is a ribbon settings record.
  std::set<uint32_t> kinds;
  for (const CatalogueDescriptorRef& record : first) {
    kinds.insert(RecordTypeId(record));
    if (const auto* ribbon = record.As<RibbonSettings>()) result.renderModes.push_back(ribbon->renderMode);
  }
  result.records = static_cast<int32_t>(first.size());
  result.kindsRead = static_cast<int32_t>(kinds.size());
  std::vector<uint8_t> bytes[3];
  for (int i = 0; i < 3; ++i) bytes[i] = read[i] ? StreamOf(forms[i]) : std::vector<uint8_t>();
  result.agree = StoredFormsAgree(stem, read, bytes);
  return result;
}

void PrintRibbonAssetForms(std::string_view stem) {
  const RibbonAssetForms forms = ReadRibbonAssetForms(stem);
  std::string modes;
  for (int32_t mode : forms.renderModes) {
    if (!modes.empty()) modes += ' ';
    modes += std::to_string(mode);
  }
  AddRunReportF("ribbons", "asset: %d kinds in %d records, %d of 3 forms, %s, render modes %s",
              forms.kindsRead, forms.records, forms.formsRead, forms.agree ? "agree" : "differ",
              modes.empty() ? "none" : modes.c_str());
}

}  // namespace engine

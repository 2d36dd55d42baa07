/*
 * Fills a SecureLinkRecord in one of two ways: by spreading two configuration settings over its
 * blocks, or by copying the leading bytes of four file objects. Block sizes are taken from the
 * record's own fields, so both ways follow its layout. The settings are read on each call, so a
 * changed setting affects only records made later.
 */
#include "net/support/script/net_link_identity.h"

#include <cstring>
#include <string>
#include <vector>

#include "core/globals/config_variable.h"
#include "engine/log.h"
#include "net/support/script/net_file_objects.h"

namespace engine::net_script {

namespace {

constexpr LogSite kShortBlock(6, "net", "link identity: block {} needs {} bytes of a file object");

Int64Variable g_pattern("net.session.defaultLinkIdentity.pattern");
IntVariable g_value("net.session.defaultLinkIdentity.value");

// The shift takes the lowest byte first and starts again after eight: 0x0807060504030201 gives 01
// 02 up to 08, then 01 again at block[8].
void FillWithPattern(uint8_t* block, size_t size, uint64_t pattern) {
  for (size_t i = 0; i < size; ++i) block[i] = static_cast<uint8_t>(pattern >> (8 * (i % 8)));
}

// The leading `size` bytes of the object's bytes into `block`; false when
// it has fewer.
bool TakeBlock(ScriptObject* object, int32_t index, uint8_t* block, size_t size) {
  // A longer object is fine and its extra bytes are ignored. The size is checked before the copy,
  // which would otherwise read past the end.
  const std::vector<uint8_t>* bytes = BytesOfFileObject(object);
  if (bytes == nullptr || bytes->size() < size) {
    kShortBlock.Log({std::to_string(index), std::to_string(size)});
    return false;
  }
  std::memcpy(block, bytes->data(), size);
  return true;
}

}  // namespace

Int64Variable& DefaultLinkPatternSetting() { return g_pattern; }
IntVariable& DefaultLinkValueSetting() { return g_value; }

SecureLinkRecord DefaultLinkIdentity() {
  SecureLinkRecord record;
  const uint64_t pattern = static_cast<uint64_t>(g_pattern.Value());
  FillWithPattern(record.first, sizeof(record.first), pattern);
  FillWithPattern(record.second, sizeof(record.second), pattern);
  FillWithPattern(record.tail, sizeof(record.tail), pattern);
  const uint32_t value = static_cast<uint32_t>(g_value.Value());
  // Copies sizeof(record.small) bytes out of a 4-byte value, so that field must not grow beyond
  // four bytes.
  std::memcpy(record.small, &value, sizeof(record.small));
  return record;
}

std::optional<SecureLinkRecord> LinkIdentityFrom(ScriptObject* a, ScriptObject* b, ScriptObject* c, ScriptObject* d,
                                                 std::string_view text) {
  SecureLinkRecord record;
  // Stops at the first block that fails, so one call logs at most one record, and the partly
  // filled record is dropped. The third object fills small and the fourth fills tail.
  if (!TakeBlock(a, 0, record.first, sizeof(record.first)) || !TakeBlock(b, 1, record.second, sizeof(record.second)) ||
      !TakeBlock(c, 2, record.small, sizeof(record.small)) || !TakeBlock(d, 3, record.tail, sizeof(record.tail)))
    return std::nullopt;
  record.text = EngineString(text);
  return record;
}

}  // namespace engine::net_script

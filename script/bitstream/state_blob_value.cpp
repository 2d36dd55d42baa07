/*
 * Connects script values that refer to timeline state blobs with the bit-stream code for the
 * blob's data. Both directions first resolve the value through one shared chain of checks and turn
 * the first failed check into a stream failure with a text for that direction. A blob that passes
 * goes on to the data writer or reader, whose result is returned unchanged.
 */
#include "script/bitstream/state_blob_value.h"

#include <string_view>

#include "script/bitstream/message_header.h"
#include "script/bitstream/stream_internal.h"
#include "script/timeline/state_blob.h"
#include "engine/script/values/script_value.h"

namespace engine {

using namespace bitstream_detail;

namespace {

struct BlobCheckTexts {
  std::string_view notObject;
  std::string_view destroyed;
  std::string_view notBlob;
};

// The initializers go by position, so their order must follow the members of BlobCheckTexts.
constexpr BlobCheckTexts kWriterTexts{kBlobWriteNotObject, kBlobWriteDestroyed, kBlobWriteNotBlob};
constexpr BlobCheckTexts kReaderTexts{kBlobReadNotObject, kBlobReadDestroyed, kBlobReadNotBlob};

// The blob behind the value, or null with the text of the check it failed.
TimelineStateBlob* BlobOfValue(const ScriptValue* value, const BlobCheckTexts& texts, std::string_view* failure) {
  ScriptObject* object = value != nullptr ? value->AsObject() : nullptr;
  if (object == nullptr) {
    *failure = texts.notObject;
    return nullptr;
  }
  if (object->IsDestroyed()) {
    *failure = texts.destroyed;
    return nullptr;
  }
  TimelineStateBlob* blob = GetTimelineStateBlob(object);
  if (blob == nullptr) *failure = texts.notBlob;
  return blob;
}

}  // namespace

bool WriteTimelineStateBlobValue(BitWriter* writer, const ScriptValue& value, const ValueSerializer&) {
  std::string_view failure;
  const TimelineStateBlob* blob = BlobOfValue(&value, kWriterTexts, &failure);
  if (blob == nullptr) {
    FailWriter(writer, failure);
    return false;
  }
  return WriteTimelineStateBlobData(writer, blob->bytes, blob->bitCount);
}

bool ReadTimelineStateBlobValue(BitReader* reader, ScriptValue* value, const ValueSerializer&) {
  std::string_view failure;
  TimelineStateBlob* blob = BlobOfValue(value, kReaderTexts, &failure);
  if (blob == nullptr) {
    FailReader(reader, failure);
    return false;
  }
  // Addresses of the blob's own members go in, so the read changes the object that the value
  // refers to; the value itself stays as it is.
  return ReadTimelineStateBlobData(reader, &blob->bytes, &blob->bitCount);
}

}  // namespace engine

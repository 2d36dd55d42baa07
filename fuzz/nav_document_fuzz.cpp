// Feeds arbitrary bytes to the navigation build document's tagged binary
// reader (nested records, enumerations and the eight keyed lists with their
// counts from the stream), once from memory (where list entries are decoded
// in place) and once through a stream that is not in memory (the field
// readers), stopping the process when the two differ in result, error
// offset or document; then writes what was read and reads it back,
// stopping when the second reading differs.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "engine/stream.h"
#include "world/navbuild/nav_build_document.h"

namespace {

class PlainStream final : public engine::ByteStream {
 public:
  PlainStream(const void* data, size_t size) : view_(data, size) { state_ = StateRead; }
  size_t Read(void* buffer, size_t size) override { return view_.Read(buffer, size); }
  bool Write(const void*, size_t) override { return false; }
  int64_t Position() const override { return view_.Position(); }
  int64_t Seek(int64_t offset, engine::SeekOrigin origin) override { return view_.Seek(offset, origin); }
  int64_t Size() const override { return view_.Size(); }

 private:
  engine::MemoryStream view_;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace engine;
  MemoryStream in(data, size);
  TaggedBinaryReader reader(in);
  NavBuildSettings document;
  const bool ok = document.ReadBinaryTagged(reader);
  PlainStream plain(data, size);
  TaggedBinaryReader plainReader(plain);
  NavBuildSettings plainDocument;
  const bool plainOk = plainDocument.ReadBinaryTagged(plainReader);
  if (ok != plainOk || reader.GetErrorOffset() != plainReader.GetErrorOffset() ||
      reader.Position() != plainReader.Position() || !NavDocumentsEqual(document, plainDocument))
    std::abort();
  if (!ok) return 0;
  MemoryStream out;
  TaggedBinaryWriter writer(out);
  document.WriteBinary(writer);
  MemoryStream again(out.Data(), static_cast<size_t>(out.Position()));
  TaggedBinaryReader second(again);
  NavBuildSettings back;
  if (!back.ReadBinaryTagged(second) || !NavDocumentsEqual(back, document)) std::abort();
  return 0;
}

#pragma once
// The round trip the record targets share: read a record from the fuzz
// input with the tagged binary reader; when it reads, write it, read the
// written bytes into a second record and write that again. The process
// stops when the second reading fails or its bytes differ.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "engine/document/tagged_binary.h"
#include "engine/stream.h"

namespace engine::fuzzing {

template <class R>
std::vector<uint8_t> TaggedBytes(const R& record) {
  MemoryStream stream;
  TaggedBinaryWriter writer(stream);
  record.WriteBinary(writer);
  return std::vector<uint8_t>(stream.Data(), stream.Data() + stream.ByteSize());
}

// `release` gives back a record made with new (a count or a delete).
template <class R, class Release>
void CheckTaggedRoundTrip(const uint8_t* data, size_t size, Release release) {
  R* first = new R();
  MemoryStream in(data, size);
  TaggedBinaryReader reader(in);
  if (first->ReadBinary(reader) && !reader.Failed()) {
    const std::vector<uint8_t> again = TaggedBytes(*first);
    R* second = new R();
    MemoryStream back(again.data(), again.size());
    TaggedBinaryReader rereader(back);
    if (!second->ReadBinary(rereader) || rereader.Failed() || TaggedBytes(*second) != again) std::abort();
    release(second);
  }
  release(first);
}

}  // namespace engine::fuzzing

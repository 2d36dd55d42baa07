// Feeds arbitrary bytes to the link-graph stream reader, in the stream mode
// without tags (first byte even) or with hashed tags (odd): counts, indices
// and the box come from the bytes. A graph that reads is written again and
// read back; the process stops when its structure differs.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "world/navigation/nav_link_stream.h"

namespace {

bool SameInts(const engine::EngineArray& a, const engine::EngineArray& b) {
  if (a.count != b.count) return false;
  for (int32_t i = 0; i < a.count; ++i)
    if (engine::ArrayAt<int32_t>(a, i) != engine::ArrayAt<int32_t>(b, i)) return false;
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace engine;
  if (size < 1 || size > 1 << 16) return 0;
  const uint8_t mode = static_cast<uint8_t>((data[0] & 1) != 0 ? TagMode::Hashed : TagMode::None);
  BitReader reader;
  reader.Init(mode);
  ConstBitBufferView view{data + 1, static_cast<int32_t>(size - 1)};
  reader.AttachBuffer(&view, 0, 0);
  NavLinkGraphData graph;
  const bool read = ReadNavLinkGraphData(&reader, &graph);
  ClearReaderErrorText();
  if (!read) return 0;
  std::vector<uint8_t> bytes(NavLinkCopyBytes * 8);
  BitWriter writer;
  writer.Init(mode);
  BitBufferView out{bytes.data(), static_cast<int32_t>(bytes.size())};
  writer.AttachBuffer(&out, 0, 0);
  if (!WriteNavLinkGraphData(&writer, graph)) std::abort();
  BitReader again;
  again.Init(mode);
  ConstBitBufferView in{bytes.data(), writer.BytesWritten()};
  again.AttachBuffer(&in, 0, writer.BitsWritten());
  NavLinkGraphData back;
  if (!ReadNavLinkGraphData(&again, &back) || back.nodes.count != graph.nodes.count || !SameInts(back.seeds, graph.seeds))
    std::abort();
  for (int32_t i = 0; i < graph.nodes.count; ++i) {
    const NavLinkGraphNodeData& a = ArrayAt<NavLinkGraphNodeData>(graph.nodes, i);
    const NavLinkGraphNodeData& b = ArrayAt<NavLinkGraphNodeData>(back.nodes, i);
    if (!SameInts(a.next, b.next) || !SameInts(a.prev, b.prev)) std::abort();
  }
  return 0;
}

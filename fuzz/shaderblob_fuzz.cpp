// Feeds arbitrary bytes to the shader blob decoder and statistics (blobs are
// read from files), and as SPIR-V words to the encoder: whatever the encoder
// accepts must decode back to exactly the same words.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "codecs/shaderblob/shader_blob.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<uint8_t> blob(data, data + size);
  const uint32_t spirvSize = engine::GetShaderBlobSpirvSize(blob.data(), blob.size());
  if (spirvSize <= (1u << 20)) {
    std::vector<uint32_t> out(spirvSize / 4 + 1);
    engine::DecompressShaderBlob(blob.data(), blob.size(), out.data(), spirvSize);
  }
  engine::ShaderBlobStats* stats = engine::CreateShaderBlobStats();
  engine::GatherShaderBlobStats(stats, blob.data(), blob.size());

  // The same bytes as a module: a valid header in front of them.
  std::vector<uint32_t> words = {engine::SpirvMagic, 0x00010000, 0, 64, 0};
  words.resize(5 + size / 4);
  std::memcpy(words.data() + 5, data, size / 4 * 4);
  engine::GatherSpirvStats(stats, words.data(), words.size() * 4);
  engine::DestroyShaderBlobStats(stats);
  std::vector<uint8_t> encoded;
  if (engine::CompressShaderBlob(words.data(), words.size() * 4, encoded, 0)) {
    std::vector<uint32_t> back(words.size());
    if (!engine::DecompressShaderBlob(encoded.data(), encoded.size(), back.data(), back.size() * 4) ||
        back != words) {
      std::abort();
    }
  }
  return 0;
}

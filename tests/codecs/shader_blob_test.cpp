#include "codecs/shaderblob/shader_blob.h"

#include <gtest/gtest.h>
#include <spirv-tools/libspirv.h>

#include <cstring>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>
#include <utility>
#include <vector>

#include "app/glsl_compiler.h"
#include "codecs/shaderblob/opcode_table.h"

namespace engine {
namespace {

std::string Hex(const std::vector<uint8_t>& bytes, size_t from = 0, size_t count = SIZE_MAX) {
  static const char* digits = "0123456789ABCDEF";
  std::string s;
  for (size_t i = from; i < bytes.size() && i - from < count; ++i) {
    if (i != from) s += ' ';
    s += digits[bytes[i] >> 4];
    s += digits[bytes[i] & 15];
  }
  return s;
}

uint32_t Ins(uint32_t count, uint32_t op) { return (count << 16) | op; }

// A module header followed by the given instruction words.
std::vector<uint32_t> Module(std::vector<uint32_t> body, uint32_t version = 0x00010000) {
  std::vector<uint32_t> m = {SpirvMagic, version, 0, 100, 0};
  m.insert(m.end(), body.begin(), body.end());
  return m;
}

std::vector<uint8_t> Compress(const std::vector<uint32_t>& words, uint32_t flags = 0, bool* ok = nullptr) {
  std::vector<uint8_t> out;
  const bool result = CompressShaderBlob(words.data(), words.size() * 4, out, flags);
  if (ok != nullptr) *ok = result;
  return out;
}

std::vector<uint32_t> Decompress(const std::vector<uint8_t>& blob, bool* ok) {
  std::vector<uint32_t> out(GetShaderBlobSpirvSize(blob.data(), blob.size()) / 4 + 1, 0xDEADBEEF);
  *ok = DecompressShaderBlob(blob.data(), blob.size(), out.data(), out.size() * 4);
  out.resize(GetShaderBlobSpirvSize(blob.data(), blob.size()) / 4);
  return out;
}

void ExpectRoundTrip(const std::vector<uint32_t>& module) {
  bool ok = false;
  const std::vector<uint8_t> blob = Compress(module, 0, &ok);
  ASSERT_TRUE(ok);
  bool decoded = false;
  EXPECT_EQ(Decompress(blob, &decoded), module);
  EXPECT_TRUE(decoded);
}

TEST(ShaderBlobTest, HeaderOnlyModule) {
  const std::vector<uint32_t> module = {SpirvMagic, 0x00010000, 0, 10, 0};
  const std::vector<uint8_t> blob = Compress(module);
  EXPECT_EQ(Hex(blob), "4C 4F 4D 53 00 00 01 00 00 00 00 00 0A 00 00 00 00 00 00 00 14 00 00 00");
  EXPECT_TRUE(IsShaderBlob(blob.data(), blob.size()));
  EXPECT_EQ(GetShaderBlobSpirvSize(blob.data(), blob.size()), 20u);
  ExpectRoundTrip(module);
  // The same header promising any other size fails.
  std::vector<uint8_t> bigger = blob;
  bigger[20] = 24;
  std::vector<uint32_t> out(8);
  EXPECT_FALSE(DecompressShaderBlob(bigger.data(), bigger.size(), out.data(), 32));
}

TEST(ShaderBlobTest, InstructionHeads) {
  struct Row {
    uint32_t opcode, count;
    const char* head;
  };
  const Row rows[] = {{61, 4, "01"}, {62, 3, "22"}, {71, 3, "00"}, {71, 4, "10"}, {248, 2, "18"},
                      {72, 5, "47"}, {79, 9, "44"}, {13, 9, "4D"}, {56, 1, "88 06"}};
  for (const Row& row : rows) {
    std::vector<uint8_t> out;
    AppendInstructionHead(out, row.count, row.opcode);
    EXPECT_EQ(Hex(out), row.head) << row.opcode << "/" << row.count;
    // Read back: the same count and opcode (the packed shuffle as 13).
    const uint8_t* cursor = out.data();
    uint32_t count = 0, opcode = 0;
    ASSERT_TRUE(ReadInstructionHead(cursor, out.data() + out.size(), &count, &opcode));
    EXPECT_EQ(cursor, out.data() + out.size());
    EXPECT_EQ(count, row.count);
    EXPECT_EQ(opcode, row.opcode);
    // A head cut inside its varint is no head.
    const uint8_t* cut = out.data();
    uint32_t unused = 0;
    if (out.size() > 1) {
      EXPECT_FALSE(ReadInstructionHead(cut, out.data() + 1, &unused, &unused));
    }
  }
  // Varints: 7-bit groups, least significant first; a read at the end or
  // inside a cut varint gives no value.
  for (const auto& [value, length] : std::vector<std::pair<uint32_t, size_t>>{
           {0, 1}, {127, 1}, {128, 2}, {0x3FFF, 2}, {0x4000, 3}, {0xFFFFFFFFu, 5}}) {
    std::vector<uint8_t> out;
    AppendVarint(out, value);
    EXPECT_EQ(out.size(), length) << value;
    const uint8_t* cursor = out.data();
    uint32_t read = 1;
    ASSERT_TRUE(ReadVarint(cursor, out.data() + out.size(), &read));
    EXPECT_EQ(read, value);
    EXPECT_EQ(cursor, out.data() + out.size());
    EXPECT_FALSE(ReadVarint(cursor, out.data() + out.size(), &read)) << "at the end";
    const uint8_t* cut = out.data();
    if (length > 1) {
      EXPECT_FALSE(ReadVarint(cut, out.data() + length - 1, &read)) << value;
    }
  }
  for (uint32_t n = 0; n < 400; ++n) EXPECT_EQ(RemapOpcode(RemapOpcode(n)), n);
  EXPECT_EQ(ZigzagEncode(0), 0u);
  EXPECT_EQ(ZigzagEncode(-1), 1u);
  EXPECT_EQ(ZigzagEncode(1), 2u);
  EXPECT_EQ(ZigzagEncode(-2), 3u);
  EXPECT_EQ(ZigzagDecode(ZigzagEncode(INT32_MIN)), INT32_MIN);
}

TEST(ShaderBlobTest, MemberDecorationRuns) {
  // Two Offsets of structure 5: one head, one target and a run of two.
  const std::vector<uint32_t> module =
      Module({Ins(5, 72), 5, 0, 35, 0, Ins(5, 72), 5, 1, 35, 16});
  const std::vector<uint8_t> blob = Compress(module);
  EXPECT_EQ(Hex(blob, 24), "47 0A 02 00 23 00 01 23 10");
  ExpectRoundTrip(module);

  // 300 members: a run of 255, then a head with target difference 0 and 45.
  std::vector<uint32_t> body;
  for (uint32_t m = 0; m < 300; ++m) {
    body.insert(body.end(), {Ins(5, 72), 7, m, 35, m * 16});
  }
  const std::vector<uint8_t> long_blob = Compress(Module(body));
  EXPECT_EQ(long_blob[24 + 2], 255);
  ExpectRoundTrip(Module(body));

  // Decorations outside the fixed groups carry their count; member indices
  // that go down still decode.
  ExpectRoundTrip(Module({Ins(5, 72), 9, 3, 11, 4, Ins(4, 72), 9, 1, 2, Ins(6, 72), 9, 0, 100, 1, 2}));
}

TEST(ShaderBlobTest, PackedShuffles) {
  // count 5 (no components): packed, swizzle 0; 3,2,1,0: E4.
  const std::vector<uint32_t> none = Module({Ins(5, 79), 1, 20, 18, 19});
  const std::vector<uint8_t> noneBlob = Compress(none);
  EXPECT_EQ(noneBlob[24] & 0xF, 13u);
  EXPECT_EQ(noneBlob.back(), 0);
  ExpectRoundTrip(none);
  const std::vector<uint32_t> four = Module({Ins(9, 79), 1, 20, 18, 19, 3, 2, 1, 0});
  const std::vector<uint8_t> fourBlob = Compress(four);
  EXPECT_EQ(fourBlob.back(), 0xE4);
  ExpectRoundTrip(four);
  // Five components, a component of 4 or the undefined component stay plain.
  for (const auto& body : {std::vector<uint32_t>{Ins(10, 79), 1, 20, 18, 19, 0, 1, 2, 3, 0},
                           std::vector<uint32_t>{Ins(9, 79), 1, 20, 18, 19, 4, 0, 0, 0},
                           std::vector<uint32_t>{Ins(6, 79), 1, 20, 18, 19, 0xFFFFFFFF}}) {
    const std::vector<uint8_t> blob = Compress(Module(body));
    EXPECT_EQ(blob[24] & 0xF, 4u) << body.size();
    ExpectRoundTrip(Module(body));
  }
}

TEST(ShaderBlobTest, EncoderRefusals) {
  struct Row {
    const char* what;
    std::vector<uint32_t> words;
    size_t byteTrim;
  };
  const Row rows[] = {
      {"four words", {SpirvMagic, 0x10000, 0, 1}, 0},
      {"wrong magic", {0x12345678, 0x10000, 0, 1, 0}, 0},
      {"version 1.4", {SpirvMagic, 0x10400, 0, 1, 0}, 0},
      {"other byte order", {0x03022307, 0x10000, 0, 1, 0}, 0},
      {"size not whole words", Module({Ins(2, 248), 1}), 1},
      {"word count 0", Module({0}), 0},
      {"runs past the end", Module({Ins(3, 248), 1}), 0},
      {"load shorter than its base", Module({Ins(3, 61), 1, 2}), 0},
      {"no room for the result type", Module({Ins(1, 128)}), 0},
      {"no room for the result id", Module({Ins(2, 128), 1}), 0},
      {"member decoration of three words", Module({Ins(3, 72), 5, 0}), 0},
      {"Location with six words", Module({Ins(6, 72), 5, 0, 30, 1, 2}), 0},
      {"Offset with four words", Module({Ins(4, 72), 5, 0, 35}), 0},
      {"opcode 13", Module({Ins(5, 13), 1, 2, 3, 4}), 0},
  };
  for (const Row& row : rows) {
    std::vector<uint8_t> out = {0xAA};
    EXPECT_FALSE(CompressShaderBlob(row.words.data(), row.words.size() * 4 - row.byteTrim, out, 0))
        << row.what;
  }
  std::vector<uint8_t> out;
  EXPECT_FALSE(CompressShaderBlob(nullptr, 20, out, 0));
  // Refusals of the header append nothing.
  const std::vector<uint32_t> bad = {SpirvMagic, 0x10400, 0, 1, 0};
  std::vector<uint8_t> kept = {1, 2, 3};
  CompressShaderBlob(bad.data(), 20, kept, 0);
  EXPECT_EQ(kept.size(), 3u);
}

TEST(ShaderBlobTest, DecoderRefusals) {
  const std::vector<uint32_t> module = Module({Ins(4, 61), 3, 40, 30, Ins(2, 248), 41});
  const std::vector<uint8_t> blob = Compress(module);
  const uint32_t size = GetShaderBlobSpirvSize(blob.data(), blob.size());
  std::vector<uint32_t> out(64, 0x11111111);

  // Too short a header, a newer version.
  EXPECT_FALSE(IsShaderBlob(blob.data(), 23));
  EXPECT_EQ(GetShaderBlobSpirvSize(blob.data(), 23), 0u);
  EXPECT_FALSE(DecompressShaderBlob(blob.data(), 23, out.data(), 256));
  std::vector<uint8_t> newer = blob;
  newer[6] = 4;
  EXPECT_FALSE(IsShaderBlob(newer.data(), newer.size()));
  EXPECT_FALSE(DecompressShaderBlob(newer.data(), newer.size(), out.data(), 256));
  // 25 to 27 bytes are a header with stream bytes after it.
  const std::vector<uint32_t> header = {SpirvMagic, 0x10000, 0, 1, 0};
  std::vector<uint8_t> small = Compress(header);
  small.push_back(0);
  EXPECT_TRUE(IsShaderBlob(small.data(), 25));

  // An output one byte short fails before anything is written.
  EXPECT_FALSE(DecompressShaderBlob(blob.data(), blob.size(), out.data(), size - 1));
  EXPECT_EQ(out[0], 0x11111111u);
  EXPECT_FALSE(DecompressShaderBlob(blob.data(), blob.size(), nullptr, 256));
  EXPECT_TRUE(DecompressShaderBlob(blob.data(), blob.size(), out.data(), size));

  // A recorded size that is not whole words always fails.
  std::vector<uint8_t> odd = blob;
  odd[20] = static_cast<uint8_t>(size + 1);
  EXPECT_FALSE(DecompressShaderBlob(odd.data(), odd.size(), out.data(), 256));

  // Cut short anywhere inside the stream: refused, never a made-up module.
  for (size_t cut = 25; cut < blob.size(); ++cut) {
    EXPECT_FALSE(DecompressShaderBlob(blob.data(), cut, out.data(), 256)) << cut;
  }
  // A varint of more than five bytes, and a word count past 16 bits.
  std::vector<uint8_t> overlong = Compress(header);
  overlong.insert(overlong.end(), {0x81, 0x80, 0x80, 0x80, 0x80, 0x00});
  overlong[20] = 24;
  EXPECT_FALSE(DecompressShaderBlob(overlong.data(), overlong.size(), out.data(), 256));
  std::vector<uint8_t> huge = Compress(header);
  AppendVarint(huge, 0xFFF00000u | 0x0F);  // coded length 0xFFFF + base
  huge[20] = 24;
  EXPECT_FALSE(DecompressShaderBlob(huge.data(), huge.size(), out.data(), 256));
  // A run whose count byte is missing.
  std::vector<uint8_t> run = Compress(header);
  run.insert(run.end(), {0x47, 0x0A});
  run[20] = 40;
  EXPECT_FALSE(DecompressShaderBlob(run.data(), run.size(), out.data(), 256));
  // The run bytes of two Offsets decode to their ten words.
  std::vector<uint8_t> offsets = Compress(header);
  offsets.insert(offsets.end(), {0x47, 0x0A, 0x02, 0x00, 0x23, 0x00, 0x01, 0x23, 0x10});
  offsets[20] = 60;
  std::vector<uint32_t> words(15);
  ASSERT_TRUE(DecompressShaderBlob(offsets.data(), offsets.size(), words.data(), 60));
  EXPECT_EQ(std::vector<uint32_t>(words.begin() + 5, words.end()),
            (std::vector<uint32_t>{Ins(5, 72), 5, 0, 35, 0, Ins(5, 72), 5, 1, 35, 16}));
}

// Shaders compiled for the corpus.
const char* const Shaders[] = {
    R"(#version 450
layout(set = 0, binding = 0) uniform Frame { mat4 viewProjection; vec4 tint; vec3 sun; float time; } frame;
layout(location = 0) in vec3 position;
layout(location = 1) in vec2 uv;
layout(location = 0) out vec2 outUv;
layout(location = 1) out vec4 outColour;
void main() {
  outUv = uv.yx * 0.5 + frame.time;
  outColour = frame.tint.zyxw * dot(frame.sun, position.xzy);
  gl_Position = frame.viewProjection * vec4(position, 1.0);
})",
    R"(#version 450
layout(set = 0, binding = 1) uniform sampler2D albedo;
layout(location = 0) in vec2 uv;
layout(location = 1) in vec4 colour;
layout(location = 0) out vec4 result;
void main() {
  vec4 c = texture(albedo, uv) * colour;
  for (int i = 0; i < 4; ++i) { c.rgb = c.gbr * 0.9 + vec3(i) * 0.01; }
  if (c.a < 0.1) discard;
  result = vec4(c.bgr, -c.a);
})",
    R"(#version 450
layout(local_size_x = 64) in;
struct Particle { vec4 position; vec4 velocity; float life; uint flags; };
layout(std430, set = 0, binding = 0) buffer Particles { Particle items[]; } particles;
layout(push_constant) uniform Push { float dt; uint count; } push;
void main() {
  uint i = gl_GlobalInvocationID.x;
  if (i >= push.count) return;
  Particle p = particles.items[i];
  p.velocity.xyz += vec3(0.0, -9.8, 0.0) * push.dt;
  p.position.xyz += p.velocity.xyz * push.dt;
  p.life -= push.dt;
  p.flags = p.life > 0.0 ? (p.flags | 1u) : (p.flags & ~1u);
  particles.items[i] = p;
})",
};

std::vector<uint32_t> Compile(const char* source, int index, bool vulkan11, bool debug) {
  const GlslStage stages[] = {GlslStage::Vertex, GlslStage::Fragment, GlslStage::Compute};
  GlslCompileResult result = CompileGlsl(source, stages[index], vulkan11, debug);
  if (result.words.empty()) ADD_FAILURE() << result.log;
  return result.words;
}

bool Validates(const std::vector<uint32_t>& words, bool vulkan11) {
  spv_context context = spvContextCreate(vulkan11 ? SPV_ENV_VULKAN_1_1 : SPV_ENV_VULKAN_1_0);
  spv_const_binary_t binary{words.data(), words.size()};
  spv_diagnostic diagnostic = nullptr;
  const spv_result_t result = spvValidate(context, &binary, &diagnostic);
  if (diagnostic != nullptr) {
    ADD_FAILURE() << diagnostic->error;
    spvDiagnosticDestroy(diagnostic);
  }
  spvContextDestroy(context);
  return result == SPV_SUCCESS;
}

std::vector<uint32_t> WithoutDebug(const std::vector<uint32_t>& words) {
  std::vector<uint32_t> out(words.begin(), words.begin() + 5);
  for (size_t pos = 5; pos < words.size();) {
    const uint32_t count = words[pos] >> 16;
    if (!IsDebugInstruction(words[pos] & 0xFFFF)) out.insert(out.end(), &words[pos], &words[pos] + count);
    pos += count;
  }
  return out;
}

TEST(ShaderBlobTest, CompiledShadersComeBackExactly) {
  ShaderBlobStats* stats = CreateShaderBlobStats();
  ASSERT_NE(stats, nullptr);
  size_t spirvBytes = 0, blobBytes = 0;
  for (bool vulkan11 : {false, true}) {
    for (bool debug : {false, true}) {
      for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(testing::Message() << "shader " << i << " 1." << (vulkan11 ? 3 : 0)
                                        << (debug ? " debug" : ""));
        const std::vector<uint32_t> words = Compile(Shaders[i], i, vulkan11, debug);
        ASSERT_GE(words.size(), 5u);
        EXPECT_EQ(words[1], vulkan11 ? 0x00010300u : 0x00010000u);
        ExpectRoundTrip(words);

        bool ok = false;
        const std::vector<uint8_t> stripped = Compress(words, StripDebugInstructions, &ok);
        ASSERT_TRUE(ok);
        bool decoded = false;
        const std::vector<uint32_t> back = Decompress(stripped, &decoded);
        EXPECT_TRUE(decoded);
        EXPECT_EQ(back, WithoutDebug(words));
        EXPECT_TRUE(Validates(back, vulkan11));
        if (debug) {
          EXPECT_LT(back.size(), words.size());
        }

        const std::vector<uint8_t> blob = Compress(words);
        EXPECT_LT(blob.size(), words.size() * 4);
        spirvBytes += words.size() * 4;
        blobBytes += blob.size();
        EXPECT_TRUE(GatherSpirvStats(stats, words.data(), words.size() * 4));
        EXPECT_TRUE(GatherShaderBlobStats(stats, blob.data(), blob.size()));
      }
    }
  }
  std::printf("corpus: %zu SPIR-V bytes as %zu blob bytes (%.1f%%)\n", spirvBytes, blobBytes,
              100.0 * double(blobBytes) / double(spirvBytes));
  EXPECT_EQ(stats->moduleCount, 12u);
  EXPECT_EQ(stats->wordTotal * 4, spirvBytes);
  EXPECT_EQ(stats->blobByteTotal, blobBytes);
  DestroyShaderBlobStats(stats);
}

TEST(ShaderBlobTest, CodingTableFollowsTheGrammar) {
  std::ifstream file("/usr/include/spirv/unified1/spirv.core.grammar.json");
  ASSERT_TRUE(file.good());
  const nlohmann::json grammar = nlohmann::json::parse(file);
  std::vector<int> seen(OpcodeCodingRowCount, 0);
  for (const auto& instruction : grammar["instructions"]) {
    const uint32_t op = instruction["opcode"].get<uint32_t>();
    if (op >= OpcodeCodingRowCount || seen[op]) continue;
    seen[op] = 1;
    bool result = false, type = false;
    for (const auto& operand : instruction.value("operands", nlohmann::json::array())) {
      result |= operand["kind"] == "IdResult";
      type |= operand["kind"] == "IdResultType";
    }
    EXPECT_EQ(OpcodeCarriesResultId(op), result) << instruction["opname"];
    EXPECT_EQ(OpcodeCarriesTypeId(op), type) << instruction["opname"];
  }
  // The rows the coding binds.
  EXPECT_EQ(OpcodeResultRelativeCount(79), 2u);
  for (uint32_t op : {13u}) {
    EXPECT_EQ(OpcodeCarriesResultId(op), OpcodeCarriesResultId(79));
    EXPECT_EQ(OpcodeCarriesTypeId(op), OpcodeCarriesTypeId(79));
    EXPECT_EQ(OpcodeResultRelativeCount(op), OpcodeResultRelativeCount(79));
  }
  EXPECT_FALSE(OpcodeCarriesResultId(72));
  EXPECT_FALSE(OpcodeCarriesTypeId(72));
  EXPECT_FALSE(OpcodeCarriesResultId(400));
  EXPECT_EQ(OpcodeResultRelativeCount(400), 0u);
}

TEST(ShaderBlobStatsTest, CountersAddUpAndReportsNeverFail) {
  const std::vector<uint32_t> module =
      Module({Ins(4, 61), 3, 40, 30, Ins(2, 248), 41, Ins(2, 999), 7});
  ShaderBlobStats* stats = CreateShaderBlobStats();
  ASSERT_TRUE(GatherSpirvStats(stats, module.data(), module.size() * 4));
  ShaderBlobStats once = *stats;
  ASSERT_TRUE(GatherSpirvStats(stats, module.data(), module.size() * 4));
  EXPECT_EQ(stats->moduleCount, 2 * once.moduleCount);
  EXPECT_EQ(stats->wordTotal, 2 * once.wordTotal);
  EXPECT_EQ(stats->instructionsByOpcode[61], 2 * once.instructionsByOpcode[61]);
  // An opcode above 330 counts in the totals only.
  EXPECT_EQ(once.instructionTotal, 3u);
  EXPECT_EQ(once.wordTotal, module.size());

  // A blob whose last Result Type varint is missing: one at-end varint.
  ClearShaderBlobStats(stats);
  std::vector<uint8_t> blob = Compress(Module({Ins(4, 61), 3, 40, 30}));
  blob.resize(25);  // only the head of the load
  ASSERT_TRUE(GatherShaderBlobStats(stats, blob.data(), blob.size()));
  EXPECT_EQ(stats->typeLengthCounts[0], 1u);
  EXPECT_EQ(stats->headLengthCounts[1], 1u);
  // An overlong varint is refused instead of counted past the histogram.
  std::vector<uint8_t> overlong = Compress(Module({}));
  overlong.insert(overlong.end(), {0x81, 0x80, 0x80, 0x80, 0x80, 0x80, 0x00});
  EXPECT_FALSE(GatherShaderBlobStats(stats, overlong.data(), overlong.size()));
  EXPECT_FALSE(GatherShaderBlobStats(nullptr, blob.data(), blob.size()));
  EXPECT_FALSE(GatherSpirvStats(stats, nullptr, 20));

  testing::internal::CaptureStdout();
  PrintShaderBlobStats(stats);  // zero instruction counts divide in floating point
  PrintShaderBlobStats(nullptr);
  const std::string report = testing::internal::GetCapturedStdout();
  EXPECT_NE(report.find("OpLoad"), std::string::npos);
  DestroyShaderBlobStats(stats);
}

}  // namespace
}  // namespace engine

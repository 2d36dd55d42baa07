#include "core/objects/models/text_mesh.h"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>

#include "engine/log.h"

namespace engine {

namespace {

constexpr LogSite kRefused(4, "objects", "mesh text refused: {}");

struct Attribute {
  uint64_t bit;
  int32_t size;
};
// In bit order, which is the order they lie in a vertex.
constexpr Attribute kAttributes[] = {
    {vertex_format::Position, 12},
    {vertex_format::Normal, 12},
    {vertex_format::Colour, 16},
    {vertex_format::TexCoord, 8},
};

bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

// A decimal number from the start of the token (white space skipped); 0 when
// none starts there.
float ConvertToken(std::string_view token) {
  size_t i = 0;
  while (i < token.size() && IsSpace(token[i])) ++i;
  if (i < token.size() && token[i] == '+') {
    ++i;
    // The number parser below takes its own minus sign; after a plus one
    // there is none to take.
    if (i < token.size() && token[i] == '-') return 0.0f;
  }
  double value = 0.0;
  const char* begin = token.data() + i;
  const auto result = std::from_chars(begin, token.data() + token.size(), value, std::chars_format::general);
  if (result.ec == std::errc::result_out_of_range) {
    // Beyond a double: the C conversion gives the infinity or the zero it
    // rounds to.
    const std::string copy(begin, result.ptr);
    value = std::strtod(copy.c_str(), nullptr);
  } else if (result.ec != std::errc()) {
    value = 0.0;
  }
  // Outside the float range the value is an infinity, not an undefined
  // conversion.
  if (std::fabs(value) > static_cast<double>(std::numeric_limits<float>::max())) {
    return value < 0.0 ? -std::numeric_limits<float>::infinity() : std::numeric_limits<float>::infinity();
  }
  return static_cast<float>(value);
}

class NumberReader {
 public:
  explicit NumberReader(const std::vector<float>& numbers) : numbers_(numbers) {}

  // A count whose `width` numbers must follow it: false for a count that is
  // missing, negative, not finite or runs past the end.
  bool Count(int32_t width, int32_t* out, const char** why) {
    if (position_ >= numbers_.size()) return Fail("a count past the end", why);
    const float value = numbers_[position_++];
    if (!std::isfinite(value)) return Fail("a count that is not finite", why);
    if (value < 0.0f) return Fail("a negative count", why);
    const double count = std::trunc(static_cast<double>(value));
    const double room = static_cast<double>(numbers_.size() - position_);
    if (count * width > room) return Fail("a count past the end", why);
    *out = static_cast<int32_t>(count);
    return true;
  }
  // A vertex value; one that is not finite marks the mesh bad.
  float Next() {
    const float value = numbers_[position_++];
    if (!std::isfinite(value)) nonFinite_ = true;
    return value;
  }
  bool SawNonFinite() const { return nonFinite_; }
  void Skip(size_t count) { position_ += count; }

 private:
  static bool Fail(const char* reason, const char** why) {
    *why = reason;
    return false;
  }
  const std::vector<float>& numbers_;
  size_t position_ = 2;
  bool nonFinite_ = false;
};

bool ReadMesh(const std::vector<float>& numbers, TextMesh* out, const char** why) {
  if (numbers.size() < 2) {
    *why = "no group count";
    return false;
  }
  NumberReader reader(numbers);
  const float groupValue = numbers[1];
  if (!std::isfinite(groupValue) || groupValue < 0.0f) {
    *why = "a group count that is negative or not finite";
    return false;
  }
  // Every group takes four counts at least.
  const double groups = std::trunc(static_cast<double>(groupValue));
  if (groups * 4 > static_cast<double>(numbers.size() - 2)) {
    *why = "a group count past the end";
    return false;
  }
  for (int32_t g = 0; g < static_cast<int32_t>(groups); ++g) {
    int32_t n = 0;
    if (!reader.Count(4, &n, why)) return false;
    if (n > MaxTextMeshVertices - static_cast<int32_t>(out->vertices.size())) {
      *why = "more vertices than u16 indices address";
      return false;
    }
    const size_t first = out->vertices.size();
    out->vertices.resize(first + static_cast<size_t>(n));
    TextMeshVertex* group = out->vertices.data() + first;
    for (int32_t i = 0; i < n; ++i) {
      group[i].position = {reader.Next(), reader.Next(), reader.Next()};
      reader.Skip(1);
    }
    // Each list: entries up to n go to their vertices, the rest are skipped.
    const int32_t widths[] = {3, 2, 4};
    for (int32_t list = 0; list < 3; ++list) {
      int32_t count = 0;
      if (!reader.Count(widths[list], &count, why)) return false;
      for (int32_t i = 0; i < count; ++i) {
        if (i >= n) {
          reader.Skip(static_cast<size_t>(widths[list]));
          continue;
        }
        TextMeshVertex& v = group[i];
        if (list == 0) {
          v.normal = {reader.Next(), reader.Next(), reader.Next()};
        } else if (list == 1) {
          v.texCoord[0] = reader.Next();
          v.texCoord[1] = reader.Next();
        } else {
          for (float& c : v.colour) c = reader.Next();
        }
      }
    }
  }
  // A NaN or infinite position, normal, colour or coordinate would reach the
  // mesh's bounds and every draw of it.
  if (reader.SawNonFinite()) {
    *why = "a vertex value that is not finite";
    return false;
  }
  out->indices.resize(out->vertices.size());
  for (size_t i = 0; i < out->indices.size(); ++i) out->indices[i] = static_cast<uint16_t>(i);
  return true;
}

}  // namespace

int32_t vertex_format::GetOffset(uint64_t format, uint64_t attribute) {
  int32_t offset = 0;
  for (const Attribute& a : kAttributes) {
    if ((format & a.bit) == 0) continue;
    if (a.bit == attribute) return offset;
    offset += a.size;
  }
  return attribute == Stride ? offset : -1;
}

bool ParseCommaSeparatedMesh(std::string_view text, TextMesh* out) {
  if (out == nullptr) return false;
  out->vertices.clear();
  out->indices.clear();
  std::vector<float> numbers;
  size_t start = 0;
  for (size_t i = 0; i <= text.size(); ++i) {
    if (i < text.size() && text[i] != ',') continue;
    numbers.push_back(ConvertToken(text.substr(start, i - start)));
    start = i + 1;
  }
  const char* why = "";
  if (ReadMesh(numbers, out, &why)) return true;
  out->vertices.clear();
  out->indices.clear();
  kRefused.Log({why});
  return false;
}

bool BuildMeshBuffers(std::string_view text, MeshBuildRecord* out, TextMesh* scratch) {
  if (out == nullptr || scratch == nullptr) return false;
  *out = MeshBuildRecord();
  if (!ParseCommaSeparatedMesh(text, scratch)) return false;
  using namespace vertex_format;
  const int32_t stride = GetOffset(TextMeshFormat, Stride);
  const int32_t positionAt = GetOffset(TextMeshFormat, Position);
  const int32_t normalAt = GetOffset(TextMeshFormat, Normal);
  const int32_t colourAt = GetOffset(TextMeshFormat, Colour);
  const int32_t texCoordAt = GetOffset(TextMeshFormat, TexCoord);
  out->triangleCount = static_cast<int32_t>(scratch->indices.size() / 3);
  out->vertexCount = static_cast<int32_t>(scratch->vertices.size());
  out->vertexBytes.assign(static_cast<size_t>(stride) * scratch->vertices.size(), 0);
  out->positions.reserve(scratch->vertices.size());
  for (size_t i = 0; i < scratch->vertices.size(); ++i) {
    const TextMeshVertex& v = scratch->vertices[i];
    uint8_t* at = out->vertexBytes.data() + i * static_cast<size_t>(stride);
    std::memcpy(at + positionAt, &v.position, 12);
    std::memcpy(at + normalAt, &v.normal, 12);
    std::memcpy(at + colourAt, v.colour, 16);
    std::memcpy(at + texCoordAt, v.texCoord, 8);
    out->positions.push_back(v.position);
  }
  out->streams.push_back({TextMeshFormat, stride, out->vertexBytes.data(), out->vertexBytes.size()});
  out->streams.push_back({0, IndexStreamKind, scratch->indices.data(), scratch->indices.size() * 2});
  return true;
}

}  // namespace engine

/*
 * Turns a resource's nodes, meshes and textures into the chunks of a model file, and such chunks
 * back into nodes. Encoding walks the nodes once, appends a texture or mesh chunk when it first
 * meets one, and puts the finished node chunk in front. Parsing runs the other way: Nodes reads
 * the node chunk, follows mesh indices into Mesh, and Mesh follows its texture index into Texture,
 * with results kept by chunk index so that nodes can share them. The encoder ends by parsing its
 * own output, so a layout change has to be made on both sides together.
 */
#include "core/scene/model_geometry.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <memory>

#include "core/scene/model_file.h"

namespace engine {

namespace {

// A role bit outside this mask makes Nodes refuse the file. A new role has to be added here before
// a model using it can be read, or even written, as the encoder parses its result.
constexpr uint32_t kKnownRoles = SceneNode::RoleDisabled | SceneNode::RoleBone | SceneNode::RoleSkinned;
// 76 bytes. Nodes tests for them once per node and then ignores the results of the integer reads,
// so this sum must grow with the fields.
constexpr size_t kNodeFixedBytes = 4 + 4 + 64 + 4;  // parent, roles, rest, mesh (after the name)
constexpr size_t kBoneBytes = 4 + 64;

bool Refuse(std::string* why, const std::string& text) {
  if (why != nullptr) *why = text;
  return false;
}

// ---- writing ---------------------------------------------------------------

struct Out {
  std::vector<uint8_t> bytes;
  void U16(uint16_t v) {
    bytes.push_back(static_cast<uint8_t>(v));
    bytes.push_back(static_cast<uint8_t>(v >> 8));
  }
  void U32(uint32_t v) {
    for (int i = 0; i < 4; ++i) bytes.push_back(static_cast<uint8_t>(v >> (8 * i)));
  }
  void I32(int32_t v) { U32(static_cast<uint32_t>(v)); }
  // Copies the bit pattern, so NaN and infinity pass through here; the parse at the end of
  // EncodeModelChunks is what refuses them.
  void F32(float f) {
    uint32_t v;
    std::memcpy(&v, &f, 4);
    U32(v);
  }
  void Matrix(const Matrix4& m) {
    for (const auto& row : m.m)
      for (float f : row) F32(f);
  }
  void Raw(const void* p, size_t n) {
    const auto* b = static_cast<const uint8_t*>(p);
    bytes.insert(bytes.end(), b, b + n);
  }
};

// Level lengths are not written. The reader works them out from format and size, so a level with
// the wrong number of bytes shifts everything after it.
std::vector<uint8_t> TextureChunk(const MeshTexture& t) {
  Out o;
  o.U32(ModelTextureChunkTag);
  o.U32(t.format);
  o.I32(t.width);
  o.I32(t.height);
  o.U32(static_cast<uint32_t>(t.levels.size()));
  for (const std::vector<uint8_t>& level : t.levels) o.Raw(level.data(), level.size());
  return std::move(o.bytes);
}

std::vector<uint8_t> MeshChunk(const MeshStreams& m, int32_t textureChunk) {
  Out o;
  o.U32(ModelMeshChunkTag);
  o.U32(static_cast<uint32_t>(m.vertices.size()));
  o.U32(static_cast<uint32_t>(m.indices.size()));
  for (float c : m.baseColour) o.F32(c);
  o.F32(m.roughness);
  o.I32(textureChunk);
  o.U32(static_cast<uint32_t>(m.boneNodes.size()));
  for (size_t b = 0; b < m.boneNodes.size(); ++b) {
    o.U16(static_cast<uint16_t>(m.boneNodes[b]));
    o.U16(0);
    // A bone without an inverse bind matrix gets the identity: with three bones and two matrices,
    // the third bone is written with it.
    o.Matrix(b < m.inverseBind.size() ? m.inverseBind[b] : Matrix4::Identity());
  }
  // Vertices go out, and come back in Mesh, as they lie in memory, so the order and size of the
  // struct's fields are the file format.
  static_assert(sizeof(MeshVertex) == 40);
  o.Raw(m.vertices.data(), m.vertices.size() * sizeof(MeshVertex));
  for (uint32_t i : m.indices) o.U32(i);
  return std::move(o.bytes);
}

// ---- reading ---------------------------------------------------------------

// A cursor over one chunk: every read is checked against what is left.
class In {
 public:
  In(const uint8_t* p, uint64_t size) : p_(p), left_(size) {}
  // A read that does not fit consumes nothing and leaves `out` as it was.
  bool Take(void* out, uint64_t n) {
    if (n > left_) return false;
    std::memcpy(out, p_, static_cast<size_t>(n));
    p_ += n;
    left_ -= n;
    return true;
  }
  bool U16(uint16_t* v) {
    uint8_t b[2];
    if (!Take(b, 2)) return false;
    *v = static_cast<uint16_t>(b[0] | b[1] << 8);
    return true;
  }
  bool U32(uint32_t* v) {
    uint8_t b[4];
    if (!Take(b, 4)) return false;
    *v = uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 | uint32_t(b[3]) << 24;
    return true;
  }
  bool I32(int32_t* v) {
    uint32_t u;
    if (!U32(&u)) return false;
    *v = static_cast<int32_t>(u);
    return true;
  }
  // Also false for NaN or infinity, with the four bytes already consumed; callers that have
  // checked the length can take false to mean "not finite".
  bool F32(float* f) {
    uint32_t u;
    if (!U32(&u)) return false;
    std::memcpy(f, &u, 4);
    return std::isfinite(*f);
  }
  bool Matrix(Matrix4* m) {
    for (auto& row : m->m)
      for (float& f : row)
        if (!F32(&f)) return false;
    return true;
  }
  uint64_t Left() const { return left_; }

 private:
  const uint8_t* p_;
  uint64_t left_;
};

}  // namespace

bool ParseTextureChunk(const uint8_t* bytes, uint64_t size, MeshTexture* t, std::string* why) {
  In in(bytes, size);
  uint32_t tag = 0;
  if (!in.U32(&tag) || tag != ModelTextureChunkTag) return Refuse(why, "no texture chunk");
  uint32_t levels = 0;
  if (!in.U32(&t->format) || !in.I32(&t->width) || !in.I32(&t->height) || !in.U32(&levels))
    return Refuse(why, "cut short");
  // A 1x1 level has at least 4 bytes in a known format, so 0 can only mean an unknown one.
  if (ModelTextureLevelBytes(t->format, 1, 1, 0) == 0)
    return Refuse(why, "unknown format " + std::to_string(t->format));
  if (t->width < 1 || t->height < 1 || t->width > MaxModelTextureSize || t->height > MaxModelTextureSize)
    return Refuse(why, "size outside 1.." + std::to_string(MaxModelTextureSize));
  // Counts halvings of the longer side down to 1: 8x2 gives 8, 4, 2, 1, so 4 levels, and the
  // largest size of 4096 gives 13.
  uint32_t chain = 1;
  for (int32_t s = std::max(t->width, t->height); s > 1; s >>= 1) ++chain;
  if (levels < 1 || levels > chain) return Refuse(why, std::to_string(levels) + " levels");
  t->levels.assign(levels, {});
  for (uint32_t l = 0; l < levels; ++l) {
    const uint64_t n = ModelTextureLevelBytes(t->format, t->width, t->height, l);
    // Tested before the resize, so that a few header bytes cannot ask for a large allocation: one
    // 4096x4096 RGBA8 level is 64 MiB.
    if (n > in.Left()) return Refuse(why, "shorter than its levels");
    t->levels[l].resize(static_cast<size_t>(n));
    in.Take(t->levels[l].data(), n);
  }
  if (in.Left() != 0) return Refuse(why, "longer than its levels");
  return true;
}

namespace {

struct Parser {
  Parser(const uint8_t* b, const std::vector<ModelResource::Chunk>& t, const std::vector<int32_t>& s)
      : bytes(b), table(t), streamed(s) {}
  // The bytes, table and streamed list are borrowed, not copied, and must outlive the parser.
  const uint8_t* bytes;
  const std::vector<ModelResource::Chunk>& table;
  const std::vector<int32_t>& streamed;
  // Set by Nodes before it reads a mesh, because Mesh checks its bone count and bone nodes against
  // it.
  uint32_t nodeCount = 0;
  // Filled only with chunks that parsed in full. Two nodes naming the same mesh chunk get the same
  // object, and so do meshes naming the same texture chunk.
  std::map<int32_t, std::shared_ptr<const MeshStreams>> meshes;
  std::map<int32_t, std::shared_ptr<const MeshTexture>> textures;
  std::string fault;

  bool Fail(const std::string& text) {
    fault = text;
    return false;
  }

  bool IsStreamed(int32_t index) const { return std::find(streamed.begin(), streamed.end(), index) != streamed.end(); }
  // The node chunk is the first chunk that is not streamed: chunk 0, unless
  // the file streams data (the one streamed read starts at the first
  // record, so the streamed run comes first there).
  int32_t NodeChunk() const {
    int32_t index = 0;
    while (static_cast<size_t>(index) < table.size() && IsStreamed(index)) ++index;
    return index;
  }

  // A model chunk named by another: inside the table, not the node chunk,
  // not streamed.
  bool Named(int32_t index, const char* what) {
    if (index < 0 || index == NodeChunk() || static_cast<size_t>(index) >= table.size())
      return Fail(std::string(what) + " chunk " + std::to_string(index) + " outside the table");
    if (std::find(streamed.begin(), streamed.end(), index) != streamed.end())
      return Fail(std::string(what) + " chunk " + std::to_string(index) + " is streamed");
    return true;
  }

  // Does not check the index: callers first pass it through Named or, for the node chunk, compare
  // it with the table's size.
  In ChunkAt(int32_t index) const {
    const ModelResource::Chunk& c = table[static_cast<size_t>(index)];
    return In(bytes + c.offset, c.size);
  }

  bool Tag(In& in, uint32_t expected, int32_t index, const char* what) {
    uint32_t tag = 0;
    if (!in.U32(&tag) || tag != expected)
      return Fail("chunk " + std::to_string(index) + " is no " + what + " chunk");
    return true;
  }

  bool Texture(int32_t index, std::shared_ptr<const MeshTexture>* out) {
    if (auto it = textures.find(index); it != textures.end()) {
      *out = it->second;
      return true;
    }
    const ModelResource::Chunk& c = table[static_cast<size_t>(index)];
    auto t = std::make_shared<MeshTexture>();
    std::string why;
    if (!ParseTextureChunk(bytes + c.offset, c.size, t.get(), &why)) {
      return Fail("texture chunk " + std::to_string(index) + (why.empty() ? "" : ": " + why));
    }
    *out = textures[index] = std::move(t);
    return true;
  }

  bool Mesh(int32_t index, std::shared_ptr<const MeshStreams>* out) {
    if (auto it = meshes.find(index); it != meshes.end()) {
      *out = it->second;
      return true;
    }
    const std::string name = "mesh chunk " + std::to_string(index);
    In in = ChunkAt(index);
    if (!Tag(in, ModelMeshChunkTag, index, "mesh")) return false;
    auto m = std::make_shared<MeshStreams>();
    uint32_t vertexCount = 0, indexCount = 0, boneCount = 0;
    int32_t texture = -1;
    if (!in.U32(&vertexCount) || !in.U32(&indexCount)) return Fail(name + " cut short");
    for (float& c : m->baseColour)
      if (!in.F32(&c)) return Fail(name + ": colour cut short or not finite");
    if (!in.F32(&m->roughness)) return Fail(name + ": roughness cut short or not finite");
    if (!in.I32(&texture) || !in.U32(&boneCount)) return Fail(name + " cut short");
    if (vertexCount < 1 || vertexCount > MaxMeshVertices)
      return Fail(name + ": " + std::to_string(vertexCount) + " vertices");
    if (indexCount % 3 != 0 || indexCount > MaxMeshIndices)
      return Fail(name + ": " + std::to_string(indexCount) + " indices");
    // The limit of 256 matches the one-byte bone index of a vertex; the node count is a second,
    // usually lower, limit.
    if (boneCount > MaxMeshBones || boneCount > nodeCount) return Fail(name + ": " + std::to_string(boneCount) + " bones");
    // What the counts promise must be there before anything is sized by them.
    const uint64_t promised = uint64_t(boneCount) * kBoneBytes + uint64_t(vertexCount) * sizeof(MeshVertex) +
                              uint64_t(indexCount) * 4;
    // An exact match, so surplus bytes are refused as well as missing ones. One bone, 3 vertices
    // and 3 indices need 68 + 120 + 12 = 200 bytes. The reads of bones, vertices and indices below
    // rely on this and do not test for a short chunk again.
    if (promised != in.Left()) return Fail(name + ": " + std::to_string(in.Left()) + " bytes where its counts need " +
                                           std::to_string(promised));
    for (float c : m->baseColour)
      if (c < 0.0f) return Fail(name + ": negative colour");
    if (m->roughness < 0.0f || m->roughness > 1.0f) return Fail(name + ": roughness outside 0..1");
    m->boneNodes.resize(boneCount);
    m->inverseBind.resize(boneCount);
    for (uint32_t b = 0; b < boneCount; ++b) {
      uint16_t node = 0, pad = 0;
      in.U16(&node);
      // Read to step over the two padding bytes; the value is not checked.
      in.U16(&pad);
      if (node >= nodeCount) return Fail(name + ": bone " + std::to_string(b) + " names no node");
      m->boneNodes[b] = static_cast<int16_t>(node);
      if (!in.Matrix(&m->inverseBind[b])) return Fail(name + ": bone matrix not finite");
    }
    m->vertices.resize(vertexCount);
    in.Take(m->vertices.data(), uint64_t(vertexCount) * sizeof(MeshVertex));
    for (uint32_t v = 0; v < vertexCount; ++v) {
      const MeshVertex& x = m->vertices[v];
      const float f[8] = {x.position.x, x.position.y, x.position.z, x.normal.x, x.normal.y, x.normal.z, x.u, x.v};
      for (float g : f)
        if (!std::isfinite(g)) return Fail(name + ": vertex " + std::to_string(v) + " not finite");
      uint32_t sum = 0;
      for (int k = 0; k < 4; ++k) {
        sum += x.boneWeights[k];
        // A slot with weight 0 may hold any index, as it is not looked at. Weights 200, 55, 0, 0
        // add up to 255 and need only the first two indices to be valid. Without bones a nonzero
        // weight fails here, whatever index it has.
        if (x.boneWeights[k] != 0 && x.boneIndices[k] >= boneCount)
          return Fail(name + ": vertex " + std::to_string(v) + " names a bone it does not have");
      }
      if (sum != (boneCount > 0 ? 255u : 0u))
        return Fail(name + ": vertex " + std::to_string(v) + " weighs " + std::to_string(sum));
    }
    m->indices.resize(indexCount);
    for (uint32_t& i : m->indices) {
      in.U32(&i);
      if (i >= vertexCount) return Fail(name + ": index " + std::to_string(i) + " past the vertices");
    }
    // Named only checks where the index points. An index that leads to another mesh chunk gets
    // past it and is refused by the tag test in ParseTextureChunk.
    if (texture != -1) {
      if (!Named(texture, "texture")) return false;
      if (!Texture(texture, &m->texture)) return false;
    }
    *out = meshes[index] = std::move(m);
    return true;
  }

  bool Nodes(ModelResource* out) {
    const int32_t nodeChunk = NodeChunk();
    if (static_cast<size_t>(nodeChunk) >= table.size()) return Fail("no node chunk");
    In in = ChunkAt(nodeChunk);
    if (!Tag(in, ModelNodeChunkTag, nodeChunk, "node")) return false;
    if (!in.U32(&nodeCount) || nodeCount < 1 || nodeCount > MaxModelNodes)
      return Fail(std::to_string(nodeCount) + " nodes");
    std::vector<ModelNodeTemplate> nodes(nodeCount);
    std::vector<int32_t> meshChunks(nodeCount, -1);
    for (uint32_t i = 0; i < nodeCount; ++i) {
      const std::string name = "node " + std::to_string(i);
      uint16_t length = 0;
      if (!in.U16(&length)) return Fail(name + " cut short");
      if (length < 1 || length > MaxModelNameLength) return Fail(name + ": name of " + std::to_string(length) + " bytes");
      std::string text(length, '\0');
      // Covers the name and the fixed fields behind it, so below only the matrix read can fail,
      // and only for a value that is not finite.
      if (!in.Take(text.data(), length) || in.Left() < kNodeFixedBytes) return Fail(name + " cut short");
      ModelNodeTemplate& t = nodes[i];
      t.name = EngineString(std::string_view(text));
      in.I32(&t.parent);
      in.U32(&t.roleFlags);
      // The parent must come earlier, which rules out cycles and lets the box loop below work in
      // one pass. Node 0 can therefore only have -1, but later nodes may have -1 too.
      if (t.parent < -1 || t.parent >= static_cast<int32_t>(i)) return Fail(name + ": parent " + std::to_string(t.parent));
      if ((t.roleFlags & ~kKnownRoles) != 0) return Fail(name + ": unknown role flags");
      if (!in.Matrix(&t.rest)) return Fail(name + ": rest matrix not finite");
      in.I32(&meshChunks[i]);
    }
    if (in.Left() != 0) return Fail("node chunk longer than its nodes");
    // Meshes are read only after the node chunk has proved to hold exactly its nodes.
    for (uint32_t i = 0; i < nodeCount; ++i) {
      if (meshChunks[i] == -1) continue;
      if (!Named(meshChunks[i], "mesh") || !Mesh(meshChunks[i], &nodes[i].meshStreams)) return false;
      nodes[i].hasMesh = true;
      nodes[i].boundBones = nodes[i].meshStreams->boneNodes;
    }
    // The rest box: every mesh vertex at its node's rest place.
    std::vector<Matrix4> world(nodeCount);
    // Starts inside out, so the first vertex sets both corners. If no node has a mesh, lo stays
    // above hi and the box is not assigned.
    Float3 lo{INFINITY, INFINITY, INFINITY}, hi{-INFINITY, -INFINITY, -INFINITY};
    for (uint32_t i = 0; i < nodeCount; ++i) {
      // Row vectors: the node's own matrix comes first, then its parent's, which is already
      // computed because parents have lower indices.
      world[i] = nodes[i].parent < 0 ? nodes[i].rest : nodes[i].rest * world[static_cast<size_t>(nodes[i].parent)];
      if (nodes[i].meshStreams == nullptr) continue;
      for (const MeshVertex& v : nodes[i].meshStreams->vertices) {
        const Float3 p = world[i].TransformPoint(v.position);
        lo = {std::min(lo.x, p.x), std::min(lo.y, p.y), std::min(lo.z, p.z)};
        hi = {std::max(hi.x, p.x), std::max(hi.y, p.y), std::max(hi.z, p.z)};
      }
    }
    out->nodes = std::move(nodes);
    if (lo.x <= hi.x) {
      out->boxMin = lo;
      out->boxMax = hi;
    }
    return true;
  }
};

}  // namespace

// Sides halve per level but stop at 1, and block formats round up to whole 4x4 blocks. BC1 at
// 10x6, level 1, is 5x3 pixels, so 2x1 blocks and 16 bytes. The level must be below 64, the width
// of the shifted value.
uint64_t ModelTextureLevelBytes(uint32_t format, int32_t width, int32_t height, uint32_t level) {
  const uint64_t w = std::max<uint64_t>(1, static_cast<uint64_t>(std::max(width, 1)) >> level);
  const uint64_t h = std::max<uint64_t>(1, static_cast<uint64_t>(std::max(height, 1)) >> level);
  const uint64_t blocks = ((w + 3) / 4) * ((h + 3) / 4);
  switch (format) {
    case 0:
      return w * h * 4;
    case 1:
      return blocks * 8;
    case 3:
    case 7:
      return blocks * 16;
    default:
      return 0;
  }
}

bool EncodeModelChunks(const ModelResource& resource, std::vector<std::vector<uint8_t>>* chunks, std::string* why) {
  chunks->clear();
  if (resource.nodes.empty() || resource.nodes.size() > MaxModelNodes)
    return Refuse(why, std::to_string(resource.nodes.size()) + " nodes");
  // Holds index 0, where the parser looks for the node chunk when nothing is streamed, while the
  // mesh indices it needs are still being handed out.
  chunks->emplace_back();  // the node chunk, written last
  // Keyed by address: a shared mesh or texture is written once, but two separate objects with
  // equal contents are written twice.
  std::map<const MeshStreams*, int32_t> meshes;
  std::map<const MeshTexture*, int32_t> textures;
  Out nodes;
  nodes.U32(ModelNodeChunkTag);
  nodes.U32(static_cast<uint32_t>(resource.nodes.size()));
  for (const ModelNodeTemplate& t : resource.nodes) {
    const std::string_view name = t.name.View();
    if (name.empty() || name.size() > MaxModelNameLength) return Refuse(why, "a node name of " + std::to_string(name.size()) + " bytes");
    nodes.U16(static_cast<uint16_t>(name.size()));
    nodes.Raw(name.data(), name.size());
    nodes.I32(t.parent);
    nodes.U32(t.roleFlags);
    nodes.Matrix(t.rest);
    int32_t mesh = -1;
    if (const MeshStreams* m = t.meshStreams.get()) {
      if (auto it = meshes.find(m); it != meshes.end()) {
        mesh = it->second;
      } else {
        int32_t texture = -1;
        if (const MeshTexture* x = m->texture.get()) {
          if (auto jt = textures.find(x); jt != textures.end()) {
            texture = jt->second;
          } else {
            // The index is the size before the push, so it names the chunk pushed next. The
            // texture goes first because the mesh chunk stores its index: a first textured mesh
            // takes chunks 1 and 2, and a second mesh sharing that texture takes 3.
            texture = textures[x] = static_cast<int32_t>(chunks->size());
            chunks->push_back(TextureChunk(*x));
          }
        }
        // Checked before the mesh is copied into a chunk. Other rules, such as index counts in
        // threes, are left to the parse below.
        if (m->vertices.size() > MaxMeshVertices || m->indices.size() > MaxMeshIndices ||
            m->boneNodes.size() > MaxMeshBones)
          return Refuse(why, "a mesh above the file's bounds");
        mesh = meshes[m] = static_cast<int32_t>(chunks->size());
        chunks->push_back(MeshChunk(*m, texture));
      }
    }
    nodes.I32(mesh);
  }
  (*chunks)[0] = std::move(nodes.bytes);
  if (chunks->size() > MaxModelChunks) return Refuse(why, "too many chunks");
  // What is written must read back: the reader's checks are the writer's.
  std::vector<ModelResource::Chunk> table;
  std::vector<uint8_t> whole;
  for (const std::vector<uint8_t>& c : *chunks) {
    // The offset is taken before the bytes are appended: chunks of 100 and 40 bytes become {0,
    // 100} and {100, 40}.
    table.push_back({whole.size(), c.size()});
    whole.insert(whole.end(), c.begin(), c.end());
  }
  ModelResource check;
  std::string fault;
  if (!ParseModelChunks(whole.data(), table, {}, &check, &fault)) return Refuse(why, fault);
  return true;
}

bool ParseModelChunks(const uint8_t* bytes, const std::vector<ModelResource::Chunk>& table,
                      const std::vector<int32_t>& streamed, ModelResource* out, std::string* why) {
  Parser parser(bytes, table, streamed);
  ModelResource made;
  if (!parser.Nodes(&made)) return Refuse(why, parser.fault);
  out->nodes = std::move(made.nodes);
  // For a file without meshes this is the box of a new ModelResource, which replaces the one `out`
  // had. Its other members, such as the chunk table, stay as they are.
  out->boxMin = made.boxMin;
  out->boxMax = made.boxMax;
  return true;
}

}  // namespace engine

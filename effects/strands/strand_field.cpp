/*
 * Turns each node mesh of a strand model into a polyline sorted by texture coordinate, derives
 * segment counts and spacing, and copies a scaled cross-section from the profile model. Build does
 * this from the inputs the constructor stored, while textures and event sinks come from separate
 * calls. RebuildStrandField ties these steps together when the inputs change: build, take the
 * textures, swap the list entry, delete the old field, attach sinks. One file-wide lock covers
 * sink creation, and each field list guards its pointers with its own.
 */
#include "effects/strands/strand_field.h"

#include <cmath>
#include <string>

#include "effects/records/particle_state_records.h"
#include "effects/runtime/gpu_particle_effect.h"
#include "effects/particles/particle_math.h"
#include "engine/log.h"
#include "engine/sync.h"
#include "platform/render/render_device.h"
#include "render/frame/frame_journal.h"
#include "platform/render/texture_register.h"

namespace engine {

namespace {

// Brings the product of four 0 to 255 channels down to 0 to 1: four channels of 255 give about 1,
// four of 128 about 0.063.
constexpr float ColourScale = 1.0f / (255.0f * 255.0f * 255.0f * 255.0f);
constexpr float MeanFactor = 0.5f;
// Compared with a squared length, so vectors shorter than about 1e-6 count as having no direction.
constexpr float Epsilon = 1e-12f;
constexpr Float3 StartSide{0.0f, 0.0f, 0.0f};
constexpr Float3 FallbackSide{0.0f, 0.0f, 1.0f};
constexpr Float3 DegenerateDirection{0.0f, 1.0f, 0.0f};

constinit LogSite g_fewTriangles(3, "effects", "strand model '{}': a strand mesh needs two triangles");
constinit LogSite g_tooManyPoints(3, "effects", "strand model '{}': a strand keeps its first 124 points");
constinit LogSite g_noDirection(3, "effects", "strand model '{}': a strand point has no direction");
constinit LogSite g_tooShort(3, "effects", "strand model '{}': a strand of fewer than two points is dropped");
constinit LogSite g_uneven(3, "effects", "strand model '{}': strand {} differs from the average segment count");
constinit LogSite g_noProfile(5, "effects", "profile model '{}' has no mesh");

// The channels multiply, so a single zero channel makes the vertex weigh nothing.
float Weight(const StrandMesh& mesh, const StrandMeshVertex& vertex) {
  if (!mesh.hasColours) return StrandField::DefaultWeight;
  const uint32_t c = vertex.colour;
  return static_cast<float>(c >> 24) * static_cast<float>((c >> 16) & 0xffu) * static_cast<float>((c >> 8) & 0xffu) *
         static_cast<float>(c & 0xffu) * ColourScale;
}

// The length is written even when the direction falls back, so coincident points add next to
// nothing to a strand's length. The negated test also sends NaN to the fallback.
Float3 UnitOr(const Float3& d, float* length) {
  const float squared = Dot(d, d);
  if (length != nullptr) *length = std::sqrt(squared);
  if (!(squared >= Epsilon)) return DegenerateDirection;
  return d * (1.0f / std::sqrt(squared));
}

}  // namespace

// One mesh gives at most one strand: vertices with nearly equal u merge into points, the points
// are sorted by u, sides are turned against the tangents, and an extra point is added at each end.
// A rejected mesh appends nothing, so strand indices need not match node indices.
void StrandField::BuildStrand(const StrandModelNode& node, std::string_view modelName) {
  if (node.mesh == nullptr) return;
  const StrandMesh& mesh = *node.mesh;
  if (mesh.TriangleCount() < 2) {
    g_fewTriangles.Log({modelName});
    return;
  }
  Strand strand;
  const size_t count = mesh.vertices.size();
  std::vector<bool> used(count, false);
  for (size_t i = 0; i < count; ++i) {
    if (used[i]) continue;
    // The cap applies in vertex order, before the sort, so what is dropped depends on the mesh's
    // vertex order and not on u. The points already taken still form a strand.
    if (strand.points.size() >= static_cast<size_t>(MaxTakenPoints)) {
      g_tooManyPoints.Log({modelName});
      break;
    }
    const StrandMeshVertex& first = mesh.vertices[i];
    StrandPoint point;
    point.position = first.position;
    point.weight = Weight(mesh, first);
    point.side = StartSide;
    point.along = first.u;
    for (size_t j = 0; j < count; ++j) {
      if (j == i) continue;
      const StrandMeshVertex& other = mesh.vertices[j];
      // Written as a negation so that a NaN coordinate merges with nothing.
      if (!(std::fabs(other.u - first.u) < MergeThreshold)) continue;
      used[j] = true;
      point.weight += Weight(mesh, other);
      // Kept because the side is measured from the mean so far. Positions 0, 2 and 4 on one axis
      // give 1 and then 2.5, not 2, so later vertices weigh more.
      const Float3 before = point.position;
      // A running pairwise mean, in index order.
      point.position = (point.position + other.position) * MeanFactor;
      // The difference runs from the lower v to the higher whichever vertex came first: v 0 at x 0
      // and v 1 at x 2 give +2 either way. Equal v takes the second branch.
      point.side += other.v > first.v ? other.position - before : before - other.position;
    }
    point.position = node.world.TransformPoint(point.position);
    // Exactly zero means no vertex merged in or the differences cancelled. The fallback is used as
    // it is, without the node's transform; a tiny non-zero side goes through UnitOr instead.
    if (point.side.x == 0.0f && point.side.y == 0.0f && point.side.z == 0.0f) {
      point.side = FallbackSide;
      g_noDirection.Log({modelName});
    } else {
      point.side = node.world.TransformDirection(UnitOr(point.side, nullptr));
    }
    strand.points.push_back(point);
  }
  std::vector<StrandPoint>& points = strand.points;
  // The code below reads the second and the second-to-last point, so two are the minimum.
  if (points.size() < 2) {
    g_tooShort.Log({modelName});
    return;
  }
  // Stable insertion sort: a point moves only past strictly greater keys.
  for (size_t k = 1; k < points.size(); ++k) {
    const StrandPoint moving = points[k];
    size_t at = k;
    while (at > 0 && points[at - 1].along > moving.along) {
      points[at] = points[at - 1];
      --at;
    }
    points[at] = moving;
  }
  for (size_t k = 0; k + 1 < points.size(); ++k) {
    float length = 0.0f;
    // The tangent runs to the next point, which is why the sort must come first. A side of (1,0,0)
    // and a tangent of (0,1,0) give (0,0,1), perpendicular to both.
    const Float3 tangent = UnitOr(points[k + 1].position - points[k].position, &length);
    strand.length += length;
    points[k].side = Cross(points[k].side, tangent);
  }
  // The last point has no segment after it, so it borrows its neighbour's side.
  points.back().side = points[points.size() - 2].side;
  // Mirrored extrapolations at both ends; the length stays the measured one.
  StrandPoint head = points[0];
  // Points at 0 and 2 put the head at -2. Side, weight and u are copied from the end point
  // unchanged.
  head.position = points[0].position * 2.0f - points[1].position;
  StrandPoint tail = points.back();
  // Worked out before the insertion below shifts the indices. Afterwards the measured points run
  // from index 1 to size - 2.
  tail.position = points.back().position * 2.0f - points[points.size() - 2].position;
  points.insert(points.begin(), head);
  points.push_back(tail);
  strands.push_back(std::move(strand));
}

// Clears earlier results first, so it can run again. The phase is set only when there is a strand
// model; clock, textures and sinks are left alone.
void StrandField::Build() {
  strands.clear();
  segmentsPerStrand = 1;
  totalSegments = 0;
  spacing = MinSpacing;
  profileVertices.clear();
  profileIndices.clear();
  profileMesh_ = nullptr;
  if (const StrandModel* model = inputs_.strandModel) {
    for (const StrandModelNode& node : model->nodes) BuildStrand(node, model->name.View());
    std::vector<int32_t> segments;
    segments.reserve(strands.size());
    float lengths = 0.0f;
    for (const Strand& strand : strands) {
      // A zero segment length gives 0 and so one segment. A strand of 7.9 with segments of 2 gives
      // 3.95, cut to 3.
      const float quotient = inputs_.segmentLength != 0.0f ? strand.length / inputs_.segmentLength : 0.0f;
      // The integer part; below 1 (or not a number) a strand is one segment,
      // and never more than one frame's instance list holds.
      const int32_t own = quotient >= 1.0f ? static_cast<int32_t>(std::fmin(quotient, MaxSegments)) : 1;
      segments.push_back(own);
      totalSegments += own;
      lengths += strand.length;
    }
    if (!strands.empty() && lengths > 0.0f) {
      // This is the segment length over the mean strand length: strands of 3 and 5 with segments
      // of 1 give 2 * 1 / 8 = 0.25. The test above keeps the divisor from being zero.
      spacing = std::fmax(static_cast<float>(strands.size()) * inputs_.segmentLength / lengths, MinSpacing);
    }
    phase = inputs_.reverse ? PhaseLimit : 0.0f;
    if (totalSegments != 0) {
      // Each strand adds at least one segment, so a non-zero total means the strand count is not
      // zero. Counts of 3 and 4 average 3.5, which is cut to 3.
      const float average = static_cast<float>(totalSegments) / static_cast<float>(strands.size());
      segmentsPerStrand = average >= 1.0f ? static_cast<int32_t>(average) : 1;
    }
    for (size_t i = 0; i < segments.size(); ++i) {
      // Only a message; the strand stays. With an average of 4, counts of 3 and 5 pass and 6 is
      // reported.
      if (std::abs(segments[i] - segmentsPerStrand) > 1) g_uneven.Log({model->name.View(), std::to_string(i)});
    }
  }
  BuildProfile();
}

// Appends to the vertices, so it relies on Build having cleared them. An early return leaves
// profileMesh_ null, which keeps IsReady false.
void StrandField::BuildProfile() {
  const StrandModel* model = inputs_.profileModel;
  if (model == nullptr) return;
  const StrandMesh* mesh = nullptr;
  for (const StrandModelNode& node : model->nodes) {
    if (node.mesh != nullptr) mesh = node.mesh;  // the last meshed node
  }
  if (mesh == nullptr || mesh->vertices.empty()) {
    g_noProfile.Log({model->name.View()});
    return;
  }
  // Points into the profile model, which must outlive this use; GetMaterialId and the triangle
  // count read through it.
  profileMesh_ = mesh;
  profileVertices.reserve(mesh->vertices.size());
  for (const StrandMeshVertex& vertex : mesh->vertices) {
    // The profile is flat: z is dropped, and only the position is scaled, not u and v.
    profileVertices.push_back(StrandProfileVertex{vertex.position.x * inputs_.profileScale,
                                                  vertex.position.y * inputs_.profileScale, vertex.u, vertex.v});
  }
  // Leftover indices that make no whole triangle are cut: 8 indices give 2 triangles and 6
  // indices.
  const size_t indexCount = static_cast<size_t>(mesh->TriangleCount()) * 3;
  profileIndices.assign(mesh->indices.begin(), mesh->indices.begin() + static_cast<std::ptrdiff_t>(indexCount));
}

namespace {

// Two effects never attach sinks to the same objects at once.
Mutex g_sinkLock;

constinit LogSite g_sinkObjectKind(5, "effects", "strand events: object '{}' of group '{}' takes no events");

constexpr const char* NamedCellFormat = "strand_cells_{}";
constexpr const char* ImageCellFormat = "strand_cell_image_{}";
constexpr const char* AuxSuffix = "_aux";

// The format must contain "{}", or the replace throws. Preset 7 gives "strand_cells_7".
std::string PresetName(const char* format, int32_t presetIndex) {
  std::string name(format);
  name.replace(name.find("{}"), 2, std::to_string(presetIndex));
  return name;
}

}  // namespace

// Overwrites whatever sink an object had, so the latest sink wins.
StrandEventSink::StrandEventSink(StrandObjectGroup* group) : group_(group) {
  for (StrandGroupObject* object : group_->objects) object->sink = this;
}

// Clears only pointers to itself, so a newer sink on the same objects survives. The group must
// still exist here.
StrandEventSink::~StrandEventSink() {
  for (StrandGroupObject* object : group_->objects) {
    if (object->sink == this) object->sink = nullptr;
  }
  count = 0;
}

// The fields differ in name: timeQuantum becomes the segment length and label the material name.
// The order of the pairs matters, since it fixes the sink indices: the main group is 0, the first
// pair 1.
void FillStrandFieldInputs(const ParticleStateModuleDescriptor& descriptor, StrandFieldInputs& inputs) {
  inputs.segmentLength = descriptor.timeQuantum;
  inputs.reverse = descriptor.reversePhase;
  inputs.profileScale = descriptor.sixFactors.meshScale;
  inputs.materialName = descriptor.label;
  inputs.mainGroupName = descriptor.labelledText.text;
  inputs.groupNames.clear();
  for (const StringPairParams& pair : descriptor.labelledText.pairs) inputs.groupNames.push_back(pair.label);
}

StrandField::StrandField(const StrandFieldInputs& inputs)
    : buffers(new StrandInstanceBuffer[BufferCount]), eventBits(EventBitWords, 0u), inputs_(inputs) {}

StrandField::~StrandField() {
  // Unusable groups left null entries, which delete accepts.
  for (StrandEventSink* sink : eventSinks) delete sink;
}

void StrandField::CreateTextures(platform::RenderDevice* device, int32_t presetIndex, const StrandCellImage* cellImage) {
  // The textures are records of the register, made with or without a
  // render device (the drawing device keeps none of its own).
  if (presetIndex < 0) return;
  // Comes after the index check, so a negative preset keeps its current textures. Skipping it
  // would overwrite the pointers and lose the references they hold.
  ReleaseTextures(device);
  platform::TextureRegister* textures = platform::GetTextureRegister();
  std::string name;
  if (cellImage == nullptr) {
    name = PresetName(NamedCellFormat, presetIndex);
    cellTexture = textures->CreateTexture(name.c_str(), NamedCellUsage, 1, nullptr);
  } else {
    name = PresetName(ImageCellFormat, presetIndex);
    cellTexture = textures->CreateTexture(name.c_str(), ImageCellUsage, 1, nullptr);
    if (cellTexture != nullptr) {
      JournalRenderLock lock(GetFrameJournal());
      cellTexture->SetStorage(StrandCellImage::PixelFormat, cellImage->width, cellImage->height, 1,
                              cellImage->pixels.data());
    }
  }
  // Builds on the name chosen above, so the two textures of a preset share a stem, such as
  // "strand_cell_image_7" and "strand_cell_image_7_aux".
  name += AuxSuffix;
  auxTexture = textures->CreateTexture(name.c_str(), AuxUsage, 1, nullptr);
}

// The textures are the register's records, not the device's: they go even
// when the device went first.
void StrandField::ReleaseTextures(platform::RenderDevice*) {
  platform::GetTextureRegister()->ReleaseTexture(cellTexture);
  platform::GetTextureRegister()->ReleaseTexture(auxTexture);
  // Nulled so that a second call cannot give the same references back twice.
  cellTexture = nullptr;
  auxTexture = nullptr;
}

// Moves the references without releasing anything, so this field should hold no textures of its
// own yet, as in RebuildStrandField.
void StrandField::TakeTextures(StrandField& other) {
  cellTexture = other.cellTexture;
  auxTexture = other.auxTexture;
  other.cellTexture = nullptr;
  other.auxTexture = nullptr;
}

void StrandField::CreateEventSinks() {
  // Existing entries, null ones included, make later calls do nothing. An empty main group name
  // turns off the other groups too.
  if (!eventSinks.empty() || inputs_.mainGroupName.Empty()) return;
  MutexLock hold(g_sinkLock, "strand event sinks");
  AddEventSink(inputs_.mainGroupName);
  for (const EngineString& name : inputs_.groupNames) AddEventSink(name);
}

void CreateEventSinksFor(StrandField** slot) {
  if (slot != nullptr && *slot != nullptr) (*slot)->CreateEventSinks();
}

StrandFieldList& StrandFieldList::Global() {
  static StrandFieldList list;
  return list;
}

// Duplicates are not looked for; Remove drops every occurrence, while Replace changes just the
// first.
void StrandFieldList::Add(StrandField* field) {
  if (field == nullptr) return;
  MutexLock hold(mutex_);
  fields_.push_back(field);
}

bool StrandFieldList::Replace(StrandField* old, StrandField* field) {
  MutexLock hold(mutex_);
  for (StrandField*& slot : fields_) {
    if (slot == old) {
      slot = field;
      return true;
    }
  }
  return false;
}

void StrandFieldList::Remove(StrandField* field) {
  MutexLock hold(mutex_);
  std::erase(fields_, field);
}

// A copy lets the caller walk the fields without holding the lock, but it does not keep them
// alive.
std::vector<StrandField*> StrandFieldList::Snapshot() const {
  MutexLock hold(mutex_);
  return fields_;
}

int32_t StrandFieldList::Count() const {
  MutexLock hold(mutex_);
  return static_cast<int32_t>(fields_.size());
}

// The clock carries over, while the phase starts again from Build. A field that was not listed is
// still rebuilt but is not added to the list.
StrandField* RebuildStrandField(StrandField* old, const StrandFieldInputs& inputs, StrandFieldList& list) {
  if (old == nullptr) return nullptr;
  auto* field = new StrandField(inputs);
  field->Build();
  field->TakeTextures(*old);
  // The cells' growth times were stamped on the old field's clock.
  field->clock = old->clock;
  // The list never holds a deleted field: the new one is in place first.
  list.Replace(old, field);
  delete old;
  field->CreateEventSinks();
  return field;
}

// Two lookups: the top of the layer stack picks a list index, and that index picks the groups to
// search. With a stack of {0, 2} and layerGroupLists of {0, -1, 1}, layer 2 leads to
// groupLists[1]. The first group with the name wins.
const StrandObjectGroup* StrandField::FindGroup(const EngineString& name) const {
  const StrandOwnerModel* owner = inputs_.ownerModel;
  const std::vector<int32_t>* layers = inputs_.layerStack;
  if (owner == nullptr || layers == nullptr || layers->empty()) return nullptr;
  const int32_t layer = layers->back();
  if (layer < 0 || static_cast<size_t>(layer) >= owner->layerGroupLists.size()) return nullptr;
  const int32_t list = owner->layerGroupLists[static_cast<size_t>(layer)];
  if (list == StrandOwnerModel::NoGroups || list < 0 || static_cast<size_t>(list) >= owner->groupLists.size()) {
    return nullptr;
  }
  for (const StrandObjectGroup* group : owner->groupLists[static_cast<size_t>(list)]) {
    if (group != nullptr && group->name == name) return group;
  }
  return nullptr;
}

// One object of another kind rules out the whole group; a group without objects passes.
bool StrandField::CheckSinkGroup(const StrandObjectGroup* group) const {
  if (group == nullptr) return false;
  for (const StrandGroupObject* object : group->objects) {
    if (object->kind != StrandEventObjectKind) {
      g_sinkObjectKind.Log({object->name.View(), group->name.View()});
      return false;
    }
  }
  return true;
}

// The lookup yields a const group, but a sink writes its own address into the group's objects,
// hence the cast.
void StrandField::AddEventSink(const EngineString& name) {
  const StrandObjectGroup* group = FindGroup(name);
  // Sink i always belongs to group name i, usable or not.
  StrandEventSink* sink = CheckSinkGroup(group) ? new StrandEventSink(const_cast<StrandObjectGroup*>(group)) : nullptr;
  eventSinks.push_back(sink);
}

int32_t StrandField::GetMaterialId() const {
  if (profileMesh_ == nullptr) return -1;
  if (inputs_.materialName.Empty()) return profileMesh_->materialId;
  // The model cannot be null here, because profileMesh_ is only set from it.
  const std::vector<EngineString>& library = inputs_.profileModel->materials;
  for (size_t i = 0; i < library.size(); ++i) {
    if (library[i] == inputs_.materialName) return static_cast<int32_t>(i);
  }
  return -1;
}

// The upper bound is checked because a mesh's own material id comes back from GetMaterialId
// unchecked.
std::string_view StrandField::MaterialName() const {
  const int32_t id = GetMaterialId();
  if (id < 0 || inputs_.profileModel == nullptr) return {};
  const std::vector<EngineString>& library = inputs_.profileModel->materials;
  return static_cast<size_t>(id) < library.size() ? library[static_cast<size_t>(id)].View() : std::string_view();
}

std::string_view StrandField::StrandModelName() const {
  return inputs_.strandModel != nullptr ? inputs_.strandModel->name.View() : std::string_view();
}

std::string_view StrandField::ProfileModelName() const {
  return inputs_.profileModel != nullptr ? inputs_.profileModel->name.View() : std::string_view();
}

const ParticleStateModuleDescriptor* StrandField::GetDescriptor() const {
  if (inputs_.owner == nullptr) return nullptr;
  return dynamic_cast<const ParticleStateModuleDescriptor*>(inputs_.owner->Descriptor());
}

// An owner with an empty model name gives null and does not fall back to ownerModel.
const EngineString* StrandField::GetOwnerModelName() const {
  if (inputs_.owner != nullptr) return inputs_.owner->modelName.Empty() ? nullptr : &inputs_.owner->modelName;
  return inputs_.ownerModel != nullptr ? &inputs_.ownerModel->name : nullptr;
}

bool BuildStrandCellImage(const StrandField* field, int32_t columns, int32_t rows, std::span<const StrandCell> cells,
                          StrandCellImage* out) {
  if (field == nullptr || out == nullptr || columns <= 0 || rows <= 0) return false;
  // Widened before multiplying, so a large grid does not overflow 32 bits. Cells beyond this count
  // are ignored.
  const size_t pixelCount = static_cast<size_t>(columns) * static_cast<size_t>(rows);
  if (cells.size() < pixelCount) return false;
  out->width = columns;
  out->height = rows;
  out->pixels.assign(pixelCount, StrandCellImage::ClearColour);
  for (size_t i = 0; i < pixelCount; ++i) {
    const StrandCell& cell = cells[i];
    if (cell.IsEmpty()) continue;
    // The half float fills the top 16 bits, the variant the next 8, and the low byte 0xff marks
    // the cell as filled: value 1.0 with variant 2 gives 0x3c0002ff. Without that byte, value 0
    // with variant 0 would look like a clear pixel.
    out->pixels[i] = (static_cast<uint32_t>(FloatToHalf(cell.value)) << 16) |
                     (static_cast<uint32_t>(cell.variant) << 8) | 0xffu;
  }
  return true;
}

}  // namespace engine

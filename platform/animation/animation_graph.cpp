/*
 * Loads stored animation graphs and steps playing instances of them into poses, events and root
 * motion. ReadDefinitionRecord parses a payload into a DefinitionImpl, PrepareLayers packs its
 * frames and numbers its names, and the record then holds a pointer to the result, which instances
 * share. A step runs BeginUpdate to move the clocks, UpdateStageOne to sample and mix the layers,
 * FinishUpdate to change to the next state when it is due, and EndUpdate to publish the frame's
 * entries. Instances point into their definition, so it must outlive them.
 */
#include "platform/animation/animation_graph.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <unordered_map>

#include "platform/animation/animation_runtime.h"
#include "platform/animation/pose_math.h"

namespace engine {

// What CreateRig needs for a layer's rig: how many bodies to lay out behind it and how many steps
// it stays active. Parse makes one for each layer stored with a rig.
struct AnimPhysicsRig {
  uint16_t layer;
  int32_t bodyCount;
  int32_t settleSteps;
};

// A stored layer together with what PackFrames and PrepareLayers derive from it. Once they have
// run, the base's frames keep just their events, entries and root motion; the keys and morph
// weights live in the packed arrays below and their first vectors are empty.
struct AnimLayerInfo : AnimLayerDesc {
  // Keeps this value unless Parse finds the state that nextLayer names.
  uint16_t nextLayerIndex = 0xffff;
  uint16_t weightNode = 0xffff;  // the float parameter of the weight
  std::vector<float> defaultRotations;     // 4 per channel
  std::vector<float> defaultTranslations;  // 4 per channel
  std::vector<uint32_t> defaultValid;
  std::unique_ptr<AnimPhysicsRig> rig;
  // The frames packed for sampling: per frame 4 rotation and 4 translation
  // floats per channel, and the morph weights.
  std::vector<float> frameRotations;
  // The fourth float is a 0 that fills up, so rotations and translations share one stride of 4 per
  // channel.
  std::vector<float> frameTranslations;
  std::vector<float> frameMorphs;
  // Where the processor has the wide pose loops the frames lie in blocks
  // of eight channels instead (pose_kernels.h), with the default pose in
  // blocks and per block the still channels' bits where there are any.
  // Per frame, whether a rotation pair from it to the next lies far apart,
  // and then per block where (pose_kernels.h's FarBlock).
  std::vector<float> blockFrames;
  std::vector<float> blockDefaults;
  // Empty when each channel of the layer is animated; BlockSampleOf then passes no default pose
  // on.
  std::vector<uint8_t> blockStill;
  std::vector<uint8_t> frameFar;
  std::vector<posemath::FarBlock> blockFar;
  std::vector<float> blockMids;
  std::vector<float> blockSigns;  // per frame and block, the pair's shorter-arc signs (BlockSample::signs)
  std::vector<uint32_t> animatedValid;  // valid bits of the animated channels
  std::vector<uint32_t> stillChannels;  // the channels that are not animated
  std::vector<uint32_t> maskBits;       // channels left to the layers below
  std::vector<uint32_t> writeBits;      // animated channels not masked
  // Lets a masked layer go over the state in one pass, with a factor per channel in place of a
  // test per bit.
  std::vector<float> writeShares;       // per channel: 1 in writeBits, else 0
  std::vector<uint32_t> morphMaskBits;
  // Definition-wide ids of the channel and morph names, and the first
  // layer with the same lists (its poses need no mapping).
  std::vector<int32_t> channelIds;
  std::vector<int32_t> morphIds;
  // Layers with the same layout number have the same channel names in the same order, so a channel
  // index means the same channel in both and poses can be copied or mixed by position.
  uint16_t layout = 0;
  uint16_t morphLayout = 0;
  // 30 frames at 30 a second last 1 second, the way from the last frame back to the first
  // included.
  double duration = 0.0;  // frames / frameRate
  bool loops = true;
  bool hasEvents = false;
  bool masked = false;
  bool rootTurns = false;  // some frame's root motion turns (is not exactly no turn)
  // The root motion of one whole pass.
  float passTranslation[3] = {0, 0, 0};
  // RootMotionOf takes whole passes from these sums, so a very long step does not walk every frame
  // of every pass.
  float passRotation[4] = {0, 0, 0, 1};
};

namespace {

constexpr uint32_t DefinitionMagic = 0x46454441u;  // "ADEF"
constexpr uint32_t DefinitionVersion = CurrentDefinitionVersion;
// The oldest stored form still read (without blend modes, transitions,
// weights and masks).
constexpr uint32_t OldestDefinitionVersion = 3;
// Bounds of the stored form.
constexpr uint32_t MaxNodes = 4096;
constexpr uint32_t MaxLayers = 256;
constexpr uint32_t MaxChannels = 1024;
constexpr uint32_t MaxFrames = 100000;
constexpr uint32_t MaxNamedIds = 4096;
constexpr uint32_t MaxTagsPerNode = 64;
constexpr uint32_t MaxEventTracks = 64;
constexpr uint32_t MaxClipEvents = 4096;
constexpr uint32_t MaxClipKeys = 100000;
// Frame rates beyond these are taken as these (a step then crosses a
// bounded number of frames).
constexpr float MinFrameRate = 0.001f;
constexpr float MaxFrameRate = 10000.0f;

// Counts of what is alive. They order no other memory, so relaxed operations are enough.
std::atomic<int64_t> g_liveDefinitions{0};
std::atomic<int64_t> g_liveInstances{0};
std::atomic<int64_t> g_liveRigs{0};

struct NameTables {
  std::vector<AnimNamedId> events;
};

}  // namespace

// A node's clip. `tracks` points at trackViews, whose entries point into `events`, so these lists
// must not grow once Parse has linked them.
struct AnimClipSource {
  float duration = 0.0f;
  std::vector<AnimClipKey> keys;
  std::vector<std::vector<AnimClipEvent>> events;
  std::vector<AnimEventTrack> trackViews;
  AnimEventTracks tracks{0, nullptr};
};

namespace {

// The definition and its storage.
struct DefinitionImpl {
  std::vector<std::unique_ptr<AnimClipSource>> clips;  // per node, null without a clip
  // What callers hold of a definition. Its pointers lead into this struct's vectors and
  // runtimeData leads back to the struct, so it stays at its heap address for life and must not be
  // copied.
  AnimationDefinition view{};
  std::vector<std::string> nodeNames;
  std::vector<AnimGraphNode> nodeStorage;
  // Raw bytes that GetNodeAttribute hands out when the asked kind fits the node's type; node 3
  // starts at byte 48.
  std::vector<uint8_t> nodeDefaults;  // 16 bytes per node
  std::vector<AnimGraphNode*> nodePointers;
  std::vector<std::unique_ptr<AnimLayerInfo>> layers;
  std::vector<AnimNamedId> triggers;
  NameTables nameTables;
  // The tags one after another, each closed by a zero byte; tagOffsets tells where those of a node
  // start.
  std::string tagPool;
  std::vector<std::vector<uint16_t>> tagOffsets;
  std::vector<const uint16_t*> tagOffsetPointers;
  std::vector<uint16_t> tagCounts;
  uint16_t rootNode = 0;
  int32_t limitA = 0;
  int32_t limitB = 0;
  int32_t attachedResources = 0;
};

// The way from a public handle back to the storage. Null gives null, which the queries below build
// their fallback results on.
DefinitionImpl* ImplOf(const AnimationDefinition* definition) {
  return definition != nullptr ? static_cast<DefinitionImpl*>(definition->runtimeData) : nullptr;
}

// --- The stored form ---------------------------------------------------------

class Writer {
 public:
  // Values are appended in the machine's own byte order, and Reader copies them back the same way,
  // so the two classes must change together.
  void U8(uint8_t v) { out.push_back(v); }
  void U16(uint16_t v) { Bytes(&v, 2); }
  void U32(uint32_t v) { Bytes(&v, 4); }
  void I32(int32_t v) { Bytes(&v, 4); }
  void F32(float v) { Bytes(&v, 4); }
  void Text(const std::string& s) {
    // The length takes 16 bits, so a longer text is cut to 65535 bytes. The same cut applies to
    // the length and the bytes, or all that follows would be read from the wrong place.
    U16(static_cast<uint16_t>(s.size() > 0xffff ? 0xffff : s.size()));
    Bytes(s.data(), s.size() > 0xffff ? 0xffff : s.size());
  }
  template <class T>
  void Records(const std::vector<T>& records) {
    U32(static_cast<uint32_t>(records.size()));
    // Copied as they lie in memory, which makes the layout of T a part of the stored form.
    for (const T& record : records) Bytes(&record, sizeof(T));
  }
  void Bytes(const void* p, size_t n) {
    const auto* b = static_cast<const uint8_t*>(p);
    out.insert(out.end(), b, b + n);
  }
  std::vector<uint8_t> out;
};

// Walks the payload with a failure that sticks: after the first short read or bad count, further
// reads give 0 or an empty text and do not move on. Parse can therefore read several fields in a
// row and test ok() afterwards.
class Reader {
 public:
  Reader(const uint8_t* data, size_t size) : start_(data), p_(data), end_(data + size) {}
  bool ok() const { return ok_; }
  uint8_t U8() { uint8_t v = 0; Take(&v, 1); return v; }
  uint16_t U16() { uint16_t v = 0; Take(&v, 2); return v; }
  uint32_t U32() { uint32_t v = 0; Take(&v, 4); return v; }
  int32_t I32() { int32_t v = 0; Take(&v, 4); return v; }
  float F32() { float v = 0; Take(&v, 4); return v; }
  std::string Text() {
    const uint16_t n = U16();
    // Compares with the bytes left and does not form p_ + n first, which could point beyond the
    // buffer.
    if (!ok_ || static_cast<size_t>(end_ - p_) < n) return Fail(), std::string();
    std::string s(reinterpret_cast<const char*>(p_), n);
    p_ += n;
    return s;
  }
  // A count that the remaining bytes can hold at `each` bytes per element.
  uint32_t Count(uint32_t limit, size_t each) {
    // Refuses a count before anything is sized by it. With 100 bytes left and 12 per element 8
    // fit, so a count of 9 fails even where the limit would allow it.
    const uint32_t n = U32();
    if (!ok_ || n > limit || static_cast<size_t>(end_ - p_) / (each == 0 ? 1 : each) < n) return Fail(), 0;
    return n;
  }
  void Fail() {
    // Kept from the first failure alone, as later ones only follow from it.
    if (ok_) failedAt_ = static_cast<size_t>(p_ - start_);
    ok_ = false;
  }
  // Where the first failure was met (a byte offset from the start).
  size_t FailedAt() const { return failedAt_; }
  // A count and that many records of 32-bit fields, stored as they lie.
  template <class T>
  void Records(std::vector<T>* out, uint32_t limit) {
    const uint32_t n = Count(limit, sizeof(T));
    for (uint32_t i = 0; i < n && ok_; ++i) {
      T value{};
      Take(&value, sizeof(T));
      if (ok_) out->push_back(value);
    }
  }

 private:
  void Take(void* v, size_t n) {
    // On failure the target is left alone, so the zeros the callers start with are what they
    // return.
    if (!ok_ || static_cast<size_t>(end_ - p_) < n) return Fail();
    std::memcpy(v, p_, n);
    p_ += n;
  }
  const uint8_t* start_;
  const uint8_t* p_;
  const uint8_t* end_;
  size_t failedAt_ = 0;
  bool ok_ = true;
};

// Translations, morph weights and root motion are numbers within this
// (sums over the frames of a clip stay far inside the float range).
constexpr float MaxKeyValue = 1.0e6f;

bool AllFinite(const float* v, size_t n) {
  for (size_t i = 0; i < n; ++i) {
    // The negated test also catches NaN, for which any comparison is false; infinity fails the
    // bound itself.
    if (!(std::fabs(v[i]) <= MaxKeyValue)) return false;
  }
  return true;
}

// A rotation is a turn: a unit quaternion, its four values numbers whose
// square sum is one. Stored values drift a little from their rounding; one
// further off than this was written as a turn of another length, and is
// taken as the turn it points at (normalised, with a note), since sampling
// it as it is would scale the blends it enters.
constexpr float MaxTurnLengthError = 0.01f;

// Why the four values cannot be a turn at all (not numbers, or no length),
// empty when they can.
std::string TurnFault(const float* q) {
  if (!AllFinite(q, 4)) return "is not finite or not a turn";
  // A square sum of 1e-12 is a length of a millionth. Anything at or below it is refused, which
  // keeps NormaliseTurn from dividing by next to nothing.
  const float n = q[0] * q[0] + q[1] * q[1] + q[2] * q[2] + q[3] * q[3];
  if (!(std::isfinite(n) && n > 1e-12f)) return "is not finite or not a turn";
  return {};
}

// The notes of one definition: the first rotation normalised, and how many
// more were.
struct TurnNotes {
  std::string first;
  int32_t more = 0;
};

std::string Floats(const float* v, size_t n);

// Normalises a turn that is off its unit length, noting where.
void NormaliseTurn(float* q, const std::string& what, TurnNotes* notes) {
  // Works in double so the check adds little error of its own. (0, 0, 0, 2) has length 2 and
  // becomes (0, 0, 0, 1) with a note; a length of 1.005 lies within the bound and stays as stored.
  const double n = std::sqrt(double(q[0]) * q[0] + double(q[1]) * q[1] + double(q[2]) * q[2] + double(q[3]) * q[3]);
  if (std::fabs(n - 1.0) <= MaxTurnLengthError) return;
  // Only the first place is written out and the rest are counted, so a payload full of such keys
  // still gives one short note.
  if (notes->first.empty()) {
    char length[32];
    std::snprintf(length, sizeof length, "%g", n);
    notes->first = what + " " + Floats(q, 4) + " has length " + length + ", not 1: normalised";
  } else {
    ++notes->more;
  }
  for (int i = 0; i < 4; ++i) q[i] = static_cast<float>(q[i] / n);
}

// Gives a text such as (0, 0.5, 1) for refusals and notes. The %g form also shows NaN and
// infinity, which are just the values a refusal has to name.
std::string Floats(const float* v, size_t n) {
  std::string text = "(";
  for (size_t i = 0; i < n; ++i) {
    char number[32];
    std::snprintf(number, sizeof number, "%s%g", i == 0 ? "" : ", ", static_cast<double>(v[i]));
    text += number;
  }
  return text + ")";
}

// Why the last definition record this thread read was refused.
thread_local std::string t_refusal;
// What the last one this thread accepted had normalised.
thread_local std::string t_note;

// The leading bit comes first: channel 0 is 0x80000000 of word 0 and channel 33 is 0x40000000 of
// word 1.
void SetBit(std::vector<uint32_t>& bits, uint32_t i) { bits[i / 32] |= 0x80000000u >> (i % 32); }

// Packs a layer's frames for sampling and sums one pass of its root motion.
void PackFrames(AnimLayerInfo& layer) {
  // Runs once per layer, before its masks and layouts are made, and uses up its source: the
  // frames' key vectors are empty afterwards. With wide kernels the flat arrays are a stage on the
  // way as well and are freed once the blocks are filled.
  const size_t channels = layer.channels.size();
  const size_t morphs = layer.morphChannels.size();
  layer.frameRotations.reserve(layer.frames.size() * channels * 4);
  layer.frameTranslations.reserve(layer.frames.size() * channels * 4);
  layer.frameMorphs.reserve(layer.frames.size() * morphs);
  for (const AnimFrameDesc& frame : layer.frames) {
    // An Additive layer keeps the turn and move of each channel from its
    // default pose (the turn in the channel's own frame).
    const bool additive = layer.blend == AnimLayerBlend::Additive;
    for (size_t c = 0; c < channels; ++c) {
      const AnimChannelDesc& channel = layer.channels[c];
      float turn[4];
      if (additive) {
        posemath::Difference(channel.defaultRotation, &frame.rotations[c * 4], turn);
      } else {
        std::memcpy(turn, &frame.rotations[c * 4], sizeof turn);
      }
      layer.frameRotations.insert(layer.frameRotations.end(), turn, turn + 4);
      for (int i = 0; i < 3; ++i) {
        // With a default of 2, a key of 2.5 is stored as 0.5 in an Additive layer and as 2.5 in
        // any other.
        layer.frameTranslations.push_back(frame.translations[c * 3 + i] - (additive ? channel.defaultTranslation[i] : 0.0f));
      }
      layer.frameTranslations.push_back(0.0f);
    }
    layer.frameMorphs.insert(layer.frameMorphs.end(), frame.morphWeights.begin(), frame.morphWeights.end());
    for (int i = 0; i < 3; ++i) layer.passTranslation[i] += frame.rootTranslation[i];
    float turned[4];
    // Chains the frames' turns in playing order, through a temporary so that the running product
    // is not overwritten while it is read.
    posemath::Multiply(layer.passRotation, frame.rootRotation, turned);
    std::memcpy(layer.passRotation, turned, sizeof turned);
    layer.hasEvents = layer.hasEvents || !frame.events.empty();
    const float still[4] = {0.0f, 0.0f, 0.0f, 1.0f};
    // Compares bytes, so a turn written as (0, 0, 0, -1) counts as turning and takes the longer
    // way through RootMotionOf.
    layer.rootTurns = layer.rootTurns || std::memcmp(frame.rootRotation, still, sizeof still) != 0;
  }
  // Only the packed copy is read from here on.
  for (AnimFrameDesc& frame : layer.frames) {
    // Swapping with an empty vector gives the memory back, which clear() would keep.
    std::vector<float>().swap(frame.rotations);
    std::vector<float>().swap(frame.translations);
    std::vector<float>().swap(frame.morphWeights);
  }
  layer.animatedValid.assign((channels + 31) / 32, 0);
  for (uint32_t c = 0; c < channels; ++c) {
    if (layer.channels[c].animated) {
      posemath::SetBitOf(layer.animatedValid.data(), c);
    } else {
      // When the layer is sampled these channels get the default pose, and their valid bit stays
      // 0.
      layer.stillChannels.push_back(c);
    }
  }
  layer.duration = layer.frames.empty() ? 0.0 : static_cast<double>(layer.frames.size()) / layer.frameRate;
  if (posemath::ActiveWideKernels() != nullptr && channels != 0 && !layer.frames.empty()) {
    // Blocks are built only where wide kernels are active; elsewhere the flat arrays stay.
    // SampleLayer and BlendsInBlocks tell the two cases apart by whether blockFrames is empty, so
    // it must stay empty for a layer kept flat.
    const uint32_t n = static_cast<uint32_t>(channels);
    const size_t stride = static_cast<size_t>(posemath::BlockCount(n)) * posemath::BlockFloats;
    layer.blockFrames.resize(stride * layer.frames.size());
    const size_t frames = layer.frames.size();
    const size_t blocks = posemath::BlockCount(n);
    layer.frameFar.assign(frames, 0);
    layer.blockFar.resize(frames * blocks);
    layer.blockSigns.resize(frames * blocks * posemath::BlockChannels);
    for (size_t f = 0; f < frames; ++f) {
      posemath::PackBlocks(n, layer.frameRotations.data() + f * channels * 4,
                           layer.frameTranslations.data() + f * channels * 4, layer.blockFrames.data() + f * stride);
      // To the next frame, the last to the first (where the clip loops).
      const float* next = layer.frameRotations.data() + (f + 1) % frames * channels * 4;
      const bool far = posemath::FarBlocks(n, layer.frameRotations.data() + f * channels * 4, next,
                                           layer.blockFar.data() + f * blocks, layer.blockMids);
      layer.frameFar[f] = far ? 1 : 0;
    }
    // A loop of its own because the signs compare a frame with the next one, whose blocks would
    // not be packed yet in the loop above.
    for (size_t f = 0; f < frames; ++f) {
      posemath::ActiveWideKernels()->pairSigns(static_cast<uint32_t>(blocks), layer.blockFrames.data() + f * stride,
                                               layer.blockFrames.data() + (f + 1) % frames * stride,
                                               layer.blockSigns.data() + f * blocks * posemath::BlockChannels);
    }
    if (!layer.stillChannels.empty()) {
      layer.blockDefaults.resize(stride);
      posemath::PackBlocks(n, layer.defaultRotations.data(), layer.defaultTranslations.data(),
                           layer.blockDefaults.data());
      layer.blockStill.assign(posemath::BlockCount(n), 0);
      for (uint32_t c : layer.stillChannels) {
        // The low bit comes first here, unlike in the valid bits: with eight channels to a block,
        // channel 10 is bit 1 << 2 of block 1.
        layer.blockStill[c / posemath::BlockChannels] |= static_cast<uint8_t>(1u << (c % posemath::BlockChannels));
      }
    }
    // From here on the flat arrays of this layer are empty and must not be sampled.
    std::vector<float>().swap(layer.frameRotations);
    std::vector<float>().swap(layer.frameTranslations);
  }
}

// Ids of names shared by the layers, masks, weight parameters and layouts;
// false when a layer names a weight parameter that is no float parameter.
bool PrepareLayers(DefinitionImpl* impl, std::string* why) {
  // Names are numbered across the whole definition in order of first appearance. If layer 0 has
  // "hip" and "knee" they get 0 and 1, and a "knee" in layer 1 gets 1 again. Through these ids an
  // instance brings one layer's channels into another's.
  std::unordered_map<std::string, int32_t> channelIds;
  std::unordered_map<std::string, int32_t> morphIds;
  for (size_t l = 0; l < impl->layers.size(); ++l) {
    AnimLayerInfo& layer = *impl->layers[l];
    PackFrames(layer);
    // A state that goes on to another plays through once and holds its end. One without a
    // follow-up, or one that names itself, repeats.
    layer.loops = layer.nextLayerIndex == AnimationGraphRuntime::NoLayer || layer.nextLayerIndex == l;
    for (const AnimChannelDesc& channel : layer.channels) {
      // The size is taken before the insert, so it is the next free number; a known name keeps the
      // one it has.
      layer.channelIds.push_back(channelIds.emplace(channel.name, static_cast<int32_t>(channelIds.size())).first->second);
    }
    for (const std::string& morph : layer.morphChannels) {
      layer.morphIds.push_back(morphIds.emplace(morph, static_cast<int32_t>(morphIds.size())).first->second);
    }
    layer.maskBits.assign((layer.channels.size() + 31) / 32, 0);
    layer.morphMaskBits.assign((layer.morphChannels.size() + 31) / 32, 0);
    for (const std::string& name : layer.mask) {
      // A mask name is tried against channels and morphs alike. One that fits neither is passed
      // over without a word.
      for (uint32_t c = 0; c < layer.channels.size(); ++c) {
        if (layer.channels[c].name == name) posemath::SetBitOf(layer.maskBits.data(), c);
      }
      for (uint32_t m = 0; m < layer.morphChannels.size(); ++m) {
        if (layer.morphChannels[m] == name) posemath::SetBitOf(layer.morphMaskBits.data(), m);
      }
    }
    for (uint32_t word : layer.maskBits) layer.masked = layer.masked || word != 0;
    layer.writeBits = layer.animatedValid;
    // What is left are the channels the layer may write. One that is animated but masked drops
    // out, and the layers below show through there.
    for (size_t w = 0; w < layer.writeBits.size(); ++w) layer.writeBits[w] &= ~layer.maskBits[w];
    // Whole blocks of shares for the wide loops (0 past the last channel).
    layer.writeShares.assign(
        static_cast<size_t>(posemath::BlockCount(static_cast<uint32_t>(layer.channels.size()))) * posemath::BlockChannels,
        0.0f);
    for (uint32_t c = 0; c < layer.channels.size(); ++c) {
      if (posemath::BitOf(layer.writeBits.data(), c)) layer.writeShares[c] = 1.0f;
    }
    for (uint32_t word : layer.morphMaskBits) layer.masked = layer.masked || word != 0;
    layer.layout = layer.morphLayout = static_cast<uint16_t>(l);
    for (size_t o = 0; o < l; ++o) {
      // Takes over the layout of the first match, so if layers 0, 2 and 5 have equal lists, all
      // three get 0. The lists are compared by position: the same names in another order make
      // another layout.
      if (impl->layers[o]->channelIds == layer.channelIds) {
        layer.layout = impl->layers[o]->layout;
        break;
      }
    }
    for (size_t o = 0; o < l; ++o) {
      if (impl->layers[o]->morphIds == layer.morphIds) {
        layer.morphLayout = impl->layers[o]->morphLayout;
        break;
      }
    }
    if (layer.weightParameter.empty()) continue;
    // The right name is not enough: the node must be a parameter of float type, as LayerWeight
    // reads its slot as a float. The search stops before NoParameter, so a found index cannot be
    // mistaken for none.
    for (size_t n = 0; n < impl->nodeNames.size() && n < AnimationGraphRuntime::NoParameter; ++n) {
      const AnimGraphNode& node = impl->nodeStorage[n];
      if (impl->nodeNames[n] == layer.weightParameter && (node.flags & ParameterNodeFlag) != 0 &&
          node.typeCode == FloatParameterCode) {
        layer.weightNode = static_cast<uint16_t>(n);
        break;
      }
    }
    // The load fails here; falling back to the layer's fixed weight would hide a misspelt name.
    if (layer.weightNode == AnimationGraphRuntime::NoParameter) {
      *why = "layer " + std::to_string(l) + " ('" + layer.name + "'): weight parameter '" + layer.weightParameter +
             "' is no float parameter";
      return false;
    }
  }
  return true;
}

// The definition of a record's payload; null, with `why` naming the field
// and the fault, when the payload is malformed or holds a value that
// cannot be posed (a key that is not a number, a definition with no
// layers, a layer with no frames or nothing to animate).
DefinitionImpl* Parse(const uint8_t* data, size_t size, std::string* why, TurnNotes* notes) {
  // Reads front to back in the order SerializeDefinition writes, then links by name and by pointer
  // what was read. The loops test r.ok(), so a bad payload ends them early, and it is given up in
  // one place before the linking starts. The unique_ptr frees a half-built definition on every
  // refusal.
  Reader r(data, size);
  // Stores the first reason and then makes the reader fail, so reasons met later on the way out do
  // not replace it.
  const auto refuse = [&r, why](std::string text) {
    if (r.ok()) *why = std::move(text);
    r.Fail();
  };
  if (r.U32() != DefinitionMagic) return *why = "the payload does not start with the definition mark", nullptr;
  const uint32_t version = r.U32();
  if (version < OldestDefinitionVersion || version > DefinitionVersion) {
    return *why = "version " + std::to_string(version) + " is not one this runtime reads", nullptr;
  }
  auto impl = std::make_unique<DefinitionImpl>();
  impl->rootNode = r.U16();
  const uint32_t nodeCount = r.Count(MaxNodes, 12);
  for (uint32_t i = 0; i < nodeCount && r.ok(); ++i) {
    // The braces fix the order of evaluation: the type code is read before the flags. A call with
    // parentheses would leave that order open.
    AnimGraphNode node{r.I32(), r.U32(), static_cast<uint16_t>(i)};
    impl->nodeStorage.push_back(node);
    impl->nodeNames.push_back(r.Text());
    for (int b = 0; b < 16; ++b) impl->nodeDefaults.push_back(r.U8());
    const uint32_t tags = r.Count(MaxTagsPerNode, 2);
    std::vector<uint16_t> offsets;
    for (uint32_t t = 0; t < tags && r.ok(); ++t) {
      const std::string tag = r.Text();
      // Offsets into the pool are 16 bits wide, so the pool with its closing zeros must stay
      // within 65535 bytes.
      if (impl->tagPool.size() + tag.size() + 1 > 0xffff) r.Fail();
      offsets.push_back(static_cast<uint16_t>(impl->tagPool.size()));
      impl->tagPool.append(tag);
      impl->tagPool.push_back('\0');
    }
    impl->tagOffsets.push_back(std::move(offsets));
    std::unique_ptr<AnimClipSource> clip;
    if (r.U8() != 0) {
      clip = std::make_unique<AnimClipSource>();
      clip->duration = r.F32();
      if (r.ok() && !std::isfinite(clip->duration)) {
        refuse("node " + std::to_string(i) + " ('" + impl->nodeNames.back() + "'): clip duration " +
               Floats(&clip->duration, 1) + " is not finite");
      }
      const uint32_t tracks = r.Count(MaxEventTracks, 8);
      for (uint32_t t = 0; t < tracks && r.ok(); ++t) {
        const int32_t id = r.I32();
        std::vector<AnimClipEvent> events;
        r.Records(&events, MaxClipEvents);
        clip->events.push_back(std::move(events));
        clip->trackViews.push_back(AnimEventTrack{id, 0, nullptr});
      }
      r.Records(&clip->keys, MaxClipKeys);
      // Linked after the loop, when the lists have stopped growing and the addresses are final.
      for (size_t t = 0; t < clip->trackViews.size(); ++t) {
        clip->trackViews[t].eventCount = static_cast<uint32_t>(clip->events[t].size());
        clip->trackViews[t].events = clip->events[t].data();
      }
      clip->tracks = AnimEventTracks{static_cast<uint32_t>(clip->trackViews.size()), clip->trackViews.data()};
    }
    // Pushed even when null, so that the list stays in step with the node index.
    impl->clips.push_back(std::move(clip));
  }
  const uint32_t layerCount = r.Count(MaxLayers, 16);
  for (uint32_t l = 0; l < layerCount && r.ok(); ++l) {
    auto layer = std::make_unique<AnimLayerInfo>();
    layer->name = r.Text();
    const bool hasRig = r.U8() != 0;
    layer->rigBodies = r.I32();
    layer->rigSettleSteps = r.I32();
    if (layer->rigBodies < 0 || layer->rigBodies > AnimationGraphRuntime::MaxRigBodies) r.Fail();
    layer->nextLayer = r.Text();
    // Version 3 has none of these fields, so its layers keep the defaults of the descriptor.
    if (version >= 4) {
      const uint8_t blend = r.U8();
      if (blend > static_cast<uint8_t>(AnimLayerBlend::Additive)) r.Fail();
      layer->blend = static_cast<AnimLayerBlend>(blend);
      layer->transitionDuration = r.F32();
      layer->weight = r.F32();
      layer->weightParameter = r.Text();
      const uint32_t maskNames = r.Count(MaxChannels, 2);
      for (uint32_t m = 0; m < maskNames && r.ok(); ++m) layer->mask.push_back(r.Text());
    }
    // Zero, negative, NaN and infinite durations all become 0, which ChangeState takes as a change
    // at once.
    if (!(layer->transitionDuration > 0.0f) || !std::isfinite(layer->transitionDuration)) {
      layer->transitionDuration = 0.0f;
    }
    // A weight of 1.5 becomes 1; one that is no number becomes 0, so the layer is not heard.
    layer->weight = std::isfinite(layer->weight) ? std::clamp(layer->weight, 0.0f, 1.0f) : 0.0f;
    const uint32_t channels = r.Count(MaxChannels, 31);
    for (uint32_t c = 0; c < channels && r.ok(); ++c) {
      AnimChannelDesc ch;
      ch.name = r.Text();
      for (float& v : ch.defaultRotation) v = r.F32();
      for (float& v : ch.defaultTranslation) v = r.F32();
      ch.animated = r.U8() != 0;
      const std::string where = "layer " + std::to_string(l) + " ('" + layer->name + "') channel " + std::to_string(c) +
                                " ('" + ch.name + "'): ";
      // The check for a turn has to come before NormaliseTurn, which divides by the length. Once
      // the reader has failed the values are zeros that were not in the payload, so they are not
      // judged.
      if (const std::string fault = r.ok() ? TurnFault(ch.defaultRotation) : std::string(); !fault.empty()) {
        refuse(where + "default rotation " + Floats(ch.defaultRotation, 4) + " " + fault);
      } else if (r.ok() && !AllFinite(ch.defaultTranslation, 3)) {
        refuse(where + "default translation " + Floats(ch.defaultTranslation, 3) + " is not finite or beyond 1e6");
      } else if (r.ok()) {
        NormaliseTurn(ch.defaultRotation, where + "default rotation", notes);
      }
      layer->channels.push_back(std::move(ch));
    }
    const uint32_t morphs = r.Count(MaxChannels, 2);
    for (uint32_t m = 0; m < morphs && r.ok(); ++m) layer->morphChannels.push_back(r.Text());
    layer->frameRate = r.F32();
    // A clip's frames lie at f / rate: a rate that is no positive number
    // places none of them.
    if (r.ok() && !(std::isfinite(layer->frameRate) && layer->frameRate > 0.0f)) {
      refuse("layer " + std::to_string(l) + " ('" + layer->name + "'): frame rate " + Floats(&layer->frameRate, 1) +
             " is not a positive number of frames a second");
    }
    // The least a frame can take: 7 floats per channel, one per morph, 7 for the root and three
    // counts. With 2 channels and 1 morph that is 56 + 4 + 28 + 12 = 100, so with 1000 bytes left
    // a count above 10 is refused before any frame is built.
    const size_t frameBytes = static_cast<size_t>(channels) * 28 + morphs * 4 + 28 + 12;
    const uint32_t frames = r.Count(MaxFrames, frameBytes);
    for (uint32_t f = 0; f < frames && r.ok(); ++f) {
      AnimFrameDesc frame;
      frame.rotations.resize(static_cast<size_t>(channels) * 4);
      frame.translations.resize(static_cast<size_t>(channels) * 3);
      for (float& v : frame.rotations) v = r.F32();
      for (float& v : frame.translations) v = r.F32();
      frame.morphWeights.resize(morphs);
      for (float& v : frame.morphWeights) v = r.F32();
      for (float& v : frame.rootTranslation) v = r.F32();
      for (float& v : frame.rootRotation) v = r.F32();
      if (r.ok()) {
        const std::string where = "layer " + std::to_string(l) + " ('" + layer->name + "') frame " + std::to_string(f);
        // Checks the keys in stored order, so the refusal names the first bad one. Rotations that
        // pass are normalised in place, before PackFrames takes its copies and differences.
        for (uint32_t c = 0; c < channels && r.ok(); ++c) {
          const std::string key = where + " channel " + std::to_string(c) + " ('" + layer->channels[c].name + "'): ";
          if (const std::string fault = TurnFault(&frame.rotations[c * 4]); !fault.empty()) {
            refuse(key + "rotation key " + Floats(&frame.rotations[c * 4], 4) + " " + fault);
          } else if (!AllFinite(&frame.translations[c * 3], 3)) {
            refuse(key + "translation key " + Floats(&frame.translations[c * 3], 3) + " is not finite or beyond 1e6");
          } else {
            NormaliseTurn(&frame.rotations[c * 4], key + "rotation key", notes);
          }
        }
        if (r.ok() && !AllFinite(frame.morphWeights.data(), frame.morphWeights.size())) {
          refuse(where + ": a morph weight is not finite or beyond 1e6");
        } else if (r.ok() && !AllFinite(frame.rootTranslation, 3)) {
          refuse(where + ": root translation " + Floats(frame.rootTranslation, 3) + " is not finite or beyond 1e6");
        } else if (const std::string fault = r.ok() ? TurnFault(frame.rootRotation) : std::string(); !fault.empty()) {
          refuse(where + ": root rotation " + Floats(frame.rootRotation, 4) + " " + fault);
        } else if (r.ok()) {
          NormaliseTurn(frame.rootRotation, where + ": root rotation", notes);
        }
      }
      const uint32_t events = r.Count(AnimationGraphRuntime::MaxEvents, 4);
      for (uint32_t e = 0; e < events && r.ok(); ++e) frame.events.push_back(r.I32());
      r.Records(&frame.weighted, AnimationGraphRuntime::MaxEvents);
      r.Records(&frame.persistent, AnimationGraphRuntime::MaxEvents);
      layer->frames.push_back(std::move(frame));
    }
    // Follows the refusal of rates that are not positive: 1e9 is taken as 10000 and 0.0001 as
    // 0.001, while 0 fails the load.
    layer->frameRate = std::clamp(layer->frameRate, MinFrameRate, MaxFrameRate);
    layer->defaultRotations.resize(static_cast<size_t>(channels) * 4);
    layer->defaultTranslations.resize(static_cast<size_t>(channels) * 4);
    layer->defaultValid.assign((channels + 31) / 32, 0);
    for (uint32_t c = 0; c < layer->channels.size(); ++c) {
      // Spread to 4 floats per translation; resize has left the fourth at 0. In the default pose
      // each channel is valid, whether it is animated or not.
      std::memcpy(&layer->defaultRotations[c * 4], layer->channels[c].defaultRotation, 16);
      std::memcpy(&layer->defaultTranslations[c * 4], layer->channels[c].defaultTranslation, 12);
      SetBit(layer->defaultValid, c);
    }
    if (hasRig) {
      layer->rig = std::make_unique<AnimPhysicsRig>(
          AnimPhysicsRig{static_cast<uint16_t>(l), layer->rigBodies, layer->rigSettleSteps});
    }
    impl->layers.push_back(std::move(layer));
  }
  // Both lists have the same stored form; triggers come first.
  for (auto* list : {&impl->triggers, &impl->nameTables.events}) {
    const uint32_t count = r.Count(MaxNamedIds, 6);
    for (uint32_t i = 0; i < count && r.ok(); ++i) {
      AnimNamedId entry;
      entry.name = r.Text();
      entry.id = r.I32();
      list->push_back(std::move(entry));
    }
  }
  // A definition with nothing to pose, or no frame to pose it from, poses
  // nothing at all.
  size_t frameCount = 0, channelCount = 0;
  // Summed over the layers: one without frames is accepted as long as another has some, and
  // HoldDefaults stands in for it when it plays.
  for (const auto& layer : impl->layers) {
    frameCount += layer->frames.size();
    channelCount += layer->channels.size() + layer->morphChannels.size();
  }
  if (r.ok() && impl->layers.empty()) {
    refuse("the definition has no layers");
  } else if (r.ok() && channelCount == 0) {
    refuse("no layer of the definition has a channel");
  } else if (r.ok() && frameCount == 0) {
    refuse("no layer of the definition has a frame");
  }
  if (!r.ok()) {
    // An empty reason means the reader itself met the end or a bad count. The offset is moved by 8
    // because the reader starts behind the runtime's word.
    if (why->empty()) {
      *why = "the payload ends early or holds a count out of bounds at byte " + std::to_string(r.FailedAt() + 8);
    }
    return nullptr;
  }
  // Done once the layers are all read, as a state may name one further down. Both ends must be
  // states, since the other layers play over a state and are not entered. The search runs on after
  // a match, so of several states with the name the last counts.
  for (auto& layer : impl->layers) {
    if (layer->nextLayer.empty() || layer->blend != AnimLayerBlend::State) continue;
    for (size_t i = 0; i < impl->layers.size(); ++i) {
      if (impl->layers[i]->name == layer->nextLayer && impl->layers[i]->blend == AnimLayerBlend::State) {
        layer->nextLayerIndex = static_cast<uint16_t>(i);
      }
    }
  }
  if (!PrepareLayers(impl.get(), why)) return nullptr;
  // Taken now that nodeStorage has its final size; a later push_back could leave these pointers
  // dangling.
  for (AnimGraphNode& node : impl->nodeStorage) impl->nodePointers.push_back(&node);
  for (auto& offsets : impl->tagOffsets) {
    impl->tagOffsetPointers.push_back(offsets.data());
    impl->tagCounts.push_back(static_cast<uint16_t>(offsets.size()));
  }
  impl->view.nodeCount = static_cast<uint32_t>(impl->nodePointers.size());
  impl->view.nodes = impl->nodePointers.data();
  impl->view.layerCount = static_cast<uint16_t>(impl->layers.size());
  impl->view.nameTables = &impl->nameTables;
  impl->view.runtimeData = impl.get();
  impl->view.tagTable = AnimTagTable{impl->tagPool.data(), impl->tagOffsetPointers.data(), impl->tagCounts.data()};
  // Hands the ownership on: from here the record holds the definition, and ReleaseDefinitionRecord
  // deletes it.
  return impl.release();
}

}  // namespace

// --- Stored form, record handling -------------------------------------------------

std::vector<uint8_t> SerializeDefinition(const AnimationDefinitionDesc& desc, uint32_t version) {
  // Writes field for field what Parse reads, so a new field needs a new version and the same test
  // on both sides. A version outside the known range is written as the current one.
  if (version < OldestDefinitionVersion || version > DefinitionVersion) version = DefinitionVersion;
  Writer w;
  // Room at the front that ReadDefinitionRecord later overwrites with the pointer to the
  // definition.
  w.Bytes("\0\0\0\0\0\0\0\0", 8);  // the runtime's word
  w.U32(DefinitionMagic);
  w.U32(version);
  w.U16(desc.rootNode);
  w.U32(static_cast<uint32_t>(desc.nodes.size()));
  for (const AnimNodeDesc& node : desc.nodes) {
    w.I32(node.typeCode);
    w.U32(node.flags);
    w.Text(node.name);
    w.Bytes(node.defaultValue, 16);
    w.U32(static_cast<uint32_t>(node.tags.size()));
    for (const std::string& tag : node.tags) w.Text(tag);
    w.U8(node.clip.present ? 1 : 0);
    if (node.clip.present) {
      w.F32(node.clip.duration);
      w.U32(static_cast<uint32_t>(node.clip.tracks.size()));
      for (const AnimEventTrackDesc& track : node.clip.tracks) {
        w.I32(track.id);
        w.Records(track.events);
      }
      w.Records(node.clip.keys);
    }
  }
  w.U32(static_cast<uint32_t>(desc.layers.size()));
  for (const AnimLayerDesc& layer : desc.layers) {
    w.Text(layer.name);
    w.U8(layer.hasRig ? 1 : 0);
    w.I32(layer.rigBodies);
    w.I32(layer.rigSettleSteps);
    w.Text(layer.nextLayer);
    // With version 3 asked for, blend mode, transition, weight and mask are dropped, and the layer
    // reads back with the defaults.
    if (version >= 4) {
      w.U8(static_cast<uint8_t>(layer.blend));
      w.F32(layer.transitionDuration);
      w.F32(layer.weight);
      w.Text(layer.weightParameter);
      w.U32(static_cast<uint32_t>(layer.mask.size()));
      for (const std::string& name : layer.mask) w.Text(name);
    }
    w.U32(static_cast<uint32_t>(layer.channels.size()));
    for (const AnimChannelDesc& ch : layer.channels) {
      w.Text(ch.name);
      for (float v : ch.defaultRotation) w.F32(v);
      for (float v : ch.defaultTranslation) w.F32(v);
      w.U8(ch.animated ? 1 : 0);
    }
    w.U32(static_cast<uint32_t>(layer.morphChannels.size()));
    for (const std::string& name : layer.morphChannels) w.Text(name);
    w.F32(layer.frameRate);
    w.U32(static_cast<uint32_t>(layer.frames.size()));
    for (const AnimFrameDesc& frame : layer.frames) {
      // Short key lists are filled with 0, so a frame has the size Parse reckons with. A rotation
      // made of nothing but such zeros has no length, and Parse refuses it.
      for (size_t i = 0; i < layer.channels.size() * 4; ++i) w.F32(i < frame.rotations.size() ? frame.rotations[i] : 0.0f);
      for (size_t i = 0; i < layer.channels.size() * 3; ++i) {
        w.F32(i < frame.translations.size() ? frame.translations[i] : 0.0f);
      }
      for (size_t i = 0; i < layer.morphChannels.size(); ++i) {
        w.F32(i < frame.morphWeights.size() ? frame.morphWeights[i] : 0.0f);
      }
      for (float v : frame.rootTranslation) w.F32(v);
      for (float v : frame.rootRotation) w.F32(v);
      w.U32(static_cast<uint32_t>(frame.events.size()));
      for (int32_t id : frame.events) w.I32(id);
      w.Records(frame.weighted);
      w.Records(frame.persistent);
    }
  }
  for (const auto* list : {&desc.triggers, &desc.events}) {
    w.U32(static_cast<uint32_t>(list->size()));
    for (const AnimNamedId& entry : *list) {
      w.Text(entry.name);
      w.I32(entry.id);
    }
  }
  // The explicit move matters: a member is copied by a plain return.
  return std::move(w.out);
}

bool AnimationGraphRuntime::ReadDefinitionRecord(int32_t, void* payload, uint32_t size) {
  // Both texts are cleared first, so LastRefusal and LastNote speak of this call alone.
  t_refusal.clear();
  t_note.clear();
  if (payload == nullptr || size < 8) {
    t_refusal = "the payload holds " + std::to_string(payload == nullptr ? 0 : size) + " bytes, fewer than 8";
    return false;
  }
  TurnNotes notes;
  // Parsing starts behind the first 8 bytes, and the definition keeps copies of what it reads.
  // Apart from the front, the payload is not needed afterwards.
  DefinitionImpl* impl = Parse(static_cast<const uint8_t*>(payload) + 8, size - 8, &t_refusal, &notes);
  if (impl == nullptr) return false;
  t_note = notes.first;
  if (notes.more > 0) t_note += " (and " + std::to_string(notes.more) + " more rotations)";
  AnimationDefinition* view = &impl->view;
  // Copied as bytes, since the payload need not be aligned for a pointer. A refused payload does
  // not get here and keeps its front unchanged.
  std::memcpy(payload, &view, sizeof(view));
  g_liveDefinitions.fetch_add(1, std::memory_order_relaxed);
  return true;
}

// The pointer holds until this thread reads its next record. Another thread sees its own text, not
// this one.
const char* AnimationGraphRuntime::LastRefusal() { return t_refusal.c_str(); }
const char* AnimationGraphRuntime::LastNote() { return t_note.c_str(); }

AnimationDefinition* AnimationGraphRuntime::DefinitionOf(const void* record) {
  if (record == nullptr) return nullptr;
  // Reads back the pointer that ReadDefinitionRecord stored. A record as SerializeDefinition
  // writes it, not read yet, starts with zeros and so gives null.
  AnimationDefinition* view = nullptr;
  std::memcpy(&view, record, sizeof(view));
  return view;
}

void AnimationGraphRuntime::ReleaseDefinitionRecord(void* record) {
  AnimationDefinition* view = DefinitionOf(record);
  if (view == nullptr) return;
  delete ImplOf(view);
  // Clearing the pointer makes a second release do nothing and lets DefinitionOf give null for
  // this record.
  std::memset(record, 0, sizeof(view));
  g_liveDefinitions.fetch_sub(1, std::memory_order_relaxed);
}

int64_t AnimationGraphRuntime::LiveDefinitions() { return g_liveDefinitions.load(std::memory_order_relaxed); }

// --- Definition queries -----------------------------------------------------------

void AnimationGraphRuntime::ConfigureDefinition(AnimationDefinition* definition, int32_t limitA, int32_t limitB) {
  if (DefinitionImpl* impl = ImplOf(definition)) {
    impl->limitA = limitA;
    impl->limitB = limitB;
  }
}

void AnimationGraphRuntime::GetDefinitionLimits(const AnimationDefinition* definition, int32_t* limitA,
                                                int32_t* limitB) {
  const DefinitionImpl* impl = ImplOf(definition);
  *limitA = impl != nullptr ? impl->limitA : 0;
  *limitB = impl != nullptr ? impl->limitB : 0;
}

uint16_t AnimationGraphRuntime::FindLayer(const AnimationDefinition* definition, const char* name) {
  const DefinitionImpl* impl = ImplOf(definition);
  if (impl == nullptr || name == nullptr) return NoLayer;
  for (size_t i = 0; i < impl->layers.size(); ++i) {
    // The first layer of the name counts, whatever its blend mode, so the index can be one that
    // SetActiveLayer turns down.
    if (impl->layers[i]->name == name) return static_cast<uint16_t>(i);
  }
  return NoLayer;
}

const AnimLayerInfo* AnimationGraphRuntime::GetLayer(const AnimationDefinition* definition, uint16_t layer) {
  const DefinitionImpl* impl = ImplOf(definition);
  // The shared check for the layer queries: no definition or an index past the layers gives null,
  // and they turn that into their own empty results.
  return impl != nullptr && layer < impl->layers.size() ? impl->layers[layer].get() : nullptr;
}

const char* AnimationGraphRuntime::GetLayerName(const AnimationDefinition* definition, uint16_t layer) {
  const AnimLayerInfo* info = GetLayer(definition, layer);
  return info != nullptr ? info->name.c_str() : nullptr;
}

uint32_t AnimationGraphRuntime::GetChannelCount(const AnimLayerInfo* info) {
  return info != nullptr ? static_cast<uint32_t>(info->channels.size()) : 0;
}

const char* AnimationGraphRuntime::GetChannelName(const AnimLayerInfo* info, uint32_t channel) {
  return info != nullptr && channel < info->channels.size() ? info->channels[channel].name.c_str() : nullptr;
}

uint32_t AnimationGraphRuntime::GetMorphChannelCount(const AnimLayerInfo* info) {
  return info != nullptr ? static_cast<uint32_t>(info->morphChannels.size()) : 0;
}

const char* AnimationGraphRuntime::GetMorphChannelName(const AnimLayerInfo* info, uint32_t channel) {
  return info != nullptr && channel < info->morphChannels.size() ? info->morphChannels[channel].c_str() : nullptr;
}

AnimPose AnimationGraphRuntime::GetDefaultPose(const AnimLayerInfo* info) {
  if (info == nullptr) return AnimPose{0, nullptr, nullptr, nullptr};
  // Points into the layer without copying, so the pose lives as long as the definition. Its valid
  // bits are set for still channels too, unlike those of a sampled pose.
  return AnimPose{static_cast<uint32_t>(info->channels.size()), info->defaultRotations.data(),
                  info->defaultTranslations.data(), info->defaultValid.data()};
}

void AnimationGraphRuntime::AttachLayerResource(AnimationDefinition* definition, uint16_t layer, const char*) {
  DefinitionImpl* impl = ImplOf(definition);
  // Neither the name nor the layer is kept; what is counted is the number for the definition as a
  // whole.
  if (impl != nullptr && layer < impl->layers.size()) ++impl->attachedResources;
}

void AnimationGraphRuntime::DetachLayerResource(AnimationDefinition* definition, uint16_t layer, const char*) {
  DefinitionImpl* impl = ImplOf(definition);
  // Stops at 0, so a detach without an attach does not make the count negative.
  if (impl != nullptr && layer < impl->layers.size() && impl->attachedResources > 0) --impl->attachedResources;
}

int32_t AnimationGraphRuntime::AttachedLayerResources(const AnimationDefinition* definition) {
  const DefinitionImpl* impl = ImplOf(definition);
  return impl != nullptr ? impl->attachedResources : 0;
}

uint16_t AnimationGraphRuntime::FindParameter(const AnimationDefinition* definition, const char* name) {
  const DefinitionImpl* impl = ImplOf(definition);
  if (impl == nullptr || name == nullptr) return NoParameter;
  for (size_t i = 0; i < impl->nodeNames.size() && i < NoParameter; ++i) {
    // Looks through the names of all nodes, parameters or not. GetParameterValue is where the
    // parameter flag is checked.
    if (impl->nodeNames[i] == name) return static_cast<uint16_t>(i);
  }
  return NoParameter;
}

int32_t AnimationGraphRuntime::FindTrigger(const AnimationDefinition* definition, const char* name) {
  const DefinitionImpl* impl = ImplOf(definition);
  if (impl == nullptr || name == nullptr) return -1;
  for (const AnimNamedId& trigger : impl->triggers) {
    // Gives the trigger's stored id, the value PostTrigger expects, and not its place in the list.
    if (trigger.name == name) return trigger.id;
  }
  return -1;
}

int32_t AnimationGraphRuntime::GetKeyId(const void* nameTables, uint32_t key) {
  // The event table is the one table there is; 1 is its id, and LookupNamed accepts no other.
  return nameTables != nullptr && key == EventNameTableKey ? 1 : -1;
}

bool AnimationGraphRuntime::LookupNamed(const void* nameTables, const char* name, int32_t tableId, int32_t* id) {
  const auto* tables = static_cast<const NameTables*>(nameTables);
  if (tables == nullptr || name == nullptr || tableId != 1) return false;
  for (const AnimNamedId& event : tables->events) {
    if (event.name == name) {
      *id = event.id;
      return true;
    }
  }
  return false;
}

const char* AnimationGraphRuntime::GetEventName(const AnimationDefinition* definition, int32_t index) {
  const auto* tables = definition != nullptr ? static_cast<const NameTables*>(definition->nameTables) : nullptr;
  // The index is a place in the event list, not an event id as GetTriggeredEvents reports it.
  if (tables == nullptr || index < 0 || static_cast<size_t>(index) >= tables->events.size()) return nullptr;
  return tables->events[static_cast<size_t>(index)].name.c_str();
}

const char* AnimationGraphRuntime::GetNodeName(const AnimationDefinition* definition, uint32_t node) {
  const DefinitionImpl* impl = ImplOf(definition);
  return impl != nullptr && node < impl->nodeNames.size() ? impl->nodeNames[node].c_str() : nullptr;
}

uint16_t AnimationGraphRuntime::GetRootNode(const AnimationDefinition* definition) {
  const DefinitionImpl* impl = ImplOf(definition);
  return impl != nullptr ? impl->rootNode : 0;
}

const AnimPhysicsRig* AnimationGraphRuntime::GetLayerPhysicsRig(const AnimationDefinition* definition,
                                                                uint16_t layer) {
  const AnimLayerInfo* info = GetLayer(definition, layer);
  return info != nullptr ? info->rig.get() : nullptr;
}

uint32_t AnimationGraphRuntime::GetNodeAttributeCount(const AnimationDefinition* definition, uint32_t node) {
  const DefinitionImpl* impl = ImplOf(definition);
  if (impl == nullptr || node >= impl->clips.size()) return 0;
  // A node has the full set of clip attributes or none, depending on whether it was stored with a
  // clip.
  return impl->clips[node] != nullptr ? ClipAttributeCount : 0;
}

float AnimationGraphRuntime::GetClipDuration(const AnimClipSource* clip) {
  return clip != nullptr ? clip->duration : 0.0f;
}

namespace {

void SampleClipKeys(const AnimClipSource* clip, float time, float position[3], float rotation[4]) {
  const std::vector<AnimClipKey>& keys = clip->keys;
  // Finds the last key at or before the time, then the share of the way to the next. With keys at
  // 0, 1 and 3, time 2 lies between the last two with t = 0.5. Before the first key t is clamped
  // to 0, and on the last key both ends are the same, so the end poses hold. The keys must be in
  // rising order of time.
  size_t i = 0;
  while (i + 1 < keys.size() && keys[i + 1].time <= time) ++i;
  const AnimClipKey& a = keys[i];
  const AnimClipKey& b = keys[i + 1 < keys.size() ? i + 1 : i];
  const float span = b.time - a.time;
  const float t = span > 0.0f ? std::clamp((time - a.time) / span, 0.0f, 1.0f) : 0.0f;
  for (int c = 0; c < 3; ++c) position[c] = a.position[c] + (b.position[c] - a.position[c]) * t;
  float length = 0.0f;
  for (int c = 0; c < 4; ++c) {
    // Mixes the four values in a straight line and scales the result back to length 1 below. If
    // two opposite keys cancel out the length is 0, and the division is left out.
    rotation[c] = a.rotation[c] + (b.rotation[c] - a.rotation[c]) * t;
    length += rotation[c] * rotation[c];
  }
  length = std::sqrt(length);
  if (length > 0.0f) {
    for (int c = 0; c < 4; ++c) rotation[c] /= length;
  }
}

}  // namespace

AnimClipSampler AnimationGraphRuntime::GetClipSampler(const AnimClipSource* clip, int32_t) {
  // Without keys no function is given, because SampleClipKeys reads the first key unchecked.
  if (clip == nullptr || clip->keys.empty()) return AnimClipSampler{nullptr, clip};
  return AnimClipSampler{&SampleClipKeys, clip};
}

const void* AnimationGraphRuntime::GetNodeAttribute(const AnimationDefinition* definition, uint32_t node,
                                                   int32_t kind) {
  const DefinitionImpl* impl = ImplOf(definition);
  if (impl == nullptr || node >= impl->nodeStorage.size()) return nullptr;
  if (kind == ClipSourceAttribute || kind == EventTracksAttribute) {
    // The two clip kinds are answered by whether the node has a clip, whatever its type; the
    // default kinds further down go by the type alone.
    const AnimClipSource* clip = node < impl->clips.size() ? impl->clips[node].get() : nullptr;
    if (clip == nullptr) return nullptr;
    return kind == ClipSourceAttribute ? static_cast<const void*>(clip) : static_cast<const void*>(&clip->tracks);
  }
  const int32_t type = impl->nodeStorage[node].typeCode;
  // The kind must fit the node's type, or the caller would read the 16 raw bytes as something they
  // are not. Node 2's bytes start at 32.
  const bool matches = (kind == FloatDefaultAttribute && type == FloatParameterCode) ||
                       (kind == IntDefaultAttribute && type == IntParameterCode) ||
                       (kind == BoolDefaultAttribute && type == BoolParameterCode) ||
                       (kind == VectorDefaultAttribute && type == VectorParameterCode);
  return matches ? impl->nodeDefaults.data() + static_cast<size_t>(node) * 16 : nullptr;
}

// --- Rigs -------------------------------------------------------------------------------

uint32_t AnimationGraphRuntime::GetRigMemoryRequirement(const AnimPhysicsRig* descriptor) {
  if (descriptor == nullptr) return 0;
  // One block holds the rig and its bodies behind it. CreateRig takes this size for granted and is
  // not told how large the block is.
  return static_cast<uint32_t>(sizeof(AnimRig) + sizeof(AnimRigBody) * static_cast<size_t>(descriptor->bodyCount));
}

AnimRig* AnimationGraphRuntime::CreateRig(void* block, const AnimPhysicsRig* descriptor, void* bridge,
                                          void* parameter, int32_t systemGroup) {
  if (block == nullptr || descriptor == nullptr) return nullptr;
  // Built in the caller's memory, which stays the caller's: DestroyRig does not free it.
  auto* rig = ::new (block) AnimRig{descriptor, bridge, parameter, systemGroup, descriptor->settleSteps,
                                    {0, 0, 0, 0}, descriptor->bodyCount, nullptr};
  // The bodies start right behind the rig, as GetRigMemoryRequirement counted them. The memory is
  // raw, so each body has to be constructed before its joint is set.
  rig->bodies = reinterpret_cast<AnimRigBody*>(rig + 1);
  for (int32_t i = 0; i < rig->bodyCount; ++i) {
    ::new (&rig->bodies[i]) AnimRigBody();
    rig->bodies[i].joint = i;
  }
  g_liveRigs.fetch_add(1, std::memory_order_relaxed);
  return rig;
}

void AnimationGraphRuntime::DestroyRig(AnimRig* rig) {
  if (rig == nullptr) return;
  // With a count of 0, GetRigBody gives null for any index. The block itself is left to its owner.
  rig->bodyCount = 0;
  g_liveRigs.fetch_sub(1, std::memory_order_relaxed);
}

int64_t AnimationGraphRuntime::LiveRigs() { return g_liveRigs.load(std::memory_order_relaxed); }

void AnimationGraphRuntime::SetRigExtentPoint(AnimRig* rig, const float point[4]) {
  if (rig != nullptr) std::memcpy(rig->extentPoint, point, 16);
}

int32_t AnimationGraphRuntime::GetRigBodyCount(const AnimRig* rig) { return rig != nullptr ? rig->bodyCount : 0; }

AnimRigBody* AnimationGraphRuntime::GetRigBody(AnimRig* rig, int32_t index) {
  return rig != nullptr && index >= 0 && index < rig->bodyCount ? &rig->bodies[index] : nullptr;
}

void AnimationGraphRuntime::SettleRig(AnimRig* rig, float) {
  // Goes down by one per call, whatever time has passed: a rig with 3 settle steps is at 0 after
  // three calls and stays there.
  if (rig != nullptr && rig->activity > 0) --rig->activity;
}

int32_t AnimationGraphRuntime::GetRigActivity(const AnimRig* rig) { return rig != nullptr ? rig->activity : 0; }

// --- Instances ------------------------------------------------------------------------

namespace {

// The clock of a playing layer: its clip time after the last advance, the
// time before it and the advance's length (not wrapped). A clock just
// started takes its start time into its first advance.
struct LayerClock {
  // `time` is wrapped into the clip while from + span may lie past its end. CollectEvents and
  // RootMotionOf use the unwrapped pair, as the wrapped time alone does not tell how far the step
  // went.
  double time = 0.0;
  double from = 0.0;
  double span = 0.0;
  // True for the first advance after Start, so the frame a clip starts on gives its events too.
  bool startIncluded = false;
  bool starting = true;

  void Start() { *this = LayerClock{}; }
  void Advance(const AnimLayerInfo& layer, double dt) {
    from = time;
    startIncluded = starting;
    starting = false;
    // A layer without frames stands still, and there is no duration to divide by.
    if (layer.duration <= 0.0) {
      span = 0.0;
      return;
    }
    if (layer.loops) {
      span = dt;
      // What fmod gives, without its cost for the usual step within one
      // more pass (x - duration is exact there).
      const double x = from + dt;
      // With duration 2, from 1.5 and dt 1, x is 2.5 and the time becomes 0.5, while the span
      // stays 1.
      time = x < layer.duration ? x : x < 2.0 * layer.duration ? x - layer.duration : std::fmod(x, layer.duration);
    } else {
      // Runs up to the end and stays there: with duration 2, from 1.5 and dt 1, the span is 0.5
      // and that of the next step 0, so the last frames give their events and motion once.
      span = std::min(dt, std::max(0.0, layer.duration - from));
      time = from + span;
    }
  }
};

// FromLayer keeps the old state playing under the new one. FromHeldPose fades from a frozen pose,
// for a change that comes in the middle of a fade.
enum class FadeKind : uint8_t { None, FromLayer, FromHeldPose };

// A pose in one layer's channels.
struct PoseBuffer {
  std::vector<float> rotations;
  std::vector<float> translations;
  std::vector<uint32_t> valid;
  std::vector<float> morphs;

  // Room for whole blocks of channels: the wide loops write the last
  // block whole.
  void Size(uint32_t channels, uint32_t morphCount) {
    // With eight channels to a block, 10 channels take two blocks, so 64 floats, of which 40 are
    // in use.
    const size_t room = static_cast<size_t>(posemath::BlockCount(channels)) * posemath::BlockChannels * 4;
    // Mostly the size it had: resize is not inlined, and this is every step.
    if (rotations.size() != room) rotations.resize(room);
    if (translations.size() != room) translations.resize(room);
    if (valid.size() != (channels + 31) / 32) valid.resize((channels + 31) / 32);
    if (morphs.size() != morphCount) morphs.resize(morphCount);
  }
};

}  // namespace

// One playing graph. The definition is held by a plain pointer and must outlive it; rig, binding
// and controller are not owned either. The output structs further down point into the instance's
// own vectors and are set again whenever a step refills these.
struct AnimRuntimeInstance {
  const DefinitionImpl* definition;
  void* allocator;
  uint16_t layer = 0;
  float dt = 0.0f;
  uint32_t stepCounter = 0;
  bool restart = false;
  // Set by an UpdateStageOne that had something to sample and cleared by the next BeginUpdate.
  // GetOutputPose and GetMorphWeights give null while it is false.
  bool posed = false;
  // Stays set after the first pose; until then there is no output that HoldPose could copy.
  bool everPosed = false;
  uint16_t outLayer = 0;  // the state whose channels the output holds
  uint32_t outputs = 0;  // bit per enabled output kind
  int32_t physicsState = 0;
  // Time in the current state as FinishUpdate counts it. Unlike the clock's time it does not wrap,
  // and ChangeState sets it back to 0.
  float stateTime = 0.0f;
  AnimRig* rig = nullptr;
  void* ragdollBinding = nullptr;
  void* physicsController = nullptr;
  std::vector<uint8_t> parameterValues{};  // 16 bytes per node
  std::vector<int32_t> posted{};
  LayerClock clock{};
  // The fade into the current state.
  FadeKind fade = FadeKind::None;
  uint16_t fadeLayer = 0xffff;
  LayerClock fadeClock{};
  float fadeElapsed = 0.0f;
  float fadeDuration = 0.0f;
  PoseBuffer held{};
  float heldRootTranslation[3] = {0, 0, 0};  // per second
  float heldRootRotation[4] = {0, 0, 0, 1};  // over heldRootSeconds
  float heldRootSeconds = 0.0f;
  std::vector<LayerClock> layerClocks{};  // per layer; those of Override and Additive layers run
  // Slots of the current state's channels by definition-wide id (-1: none).
  uint16_t mappedLayer = 0xffff;
  // Sized for the ids of the whole definition, so the ids of any of its layers index it without a
  // check.
  std::vector<int32_t> channelSlots{};
  std::vector<int32_t> morphSlots{};
  PoseBuffer out{};
  std::vector<float> identities{};  // unturned rotations to mix differences from
  AnimPose pose{};
  std::vector<uint32_t> morphValid{};
  AnimMorphWeights morph{};
  std::vector<int32_t> events{};
  AnimEntryOutput entryOutput{};
  std::vector<AnimWeightedEntry> weighted{};
  std::vector<AnimPersistentEntry> persistent{};
  std::vector<AnimLayerWeight> weights{};
  AnimBlendCounters counters{};
  // Matrices of 16 floats gathered since the last commit; lastPushed holds the batch before.
  std::vector<float> pushedRoots{};
  std::vector<float> lastPushed{};
  float rootMatrix[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
  float rootTranslation[3] = {0, 0, 0};
  float rootRotation[4] = {0, 0, 0, 1};
};

namespace {

// What a step needs only while it runs, one set per thread: kept with
// every instance, these would be cold at each step of a large crowd.
struct StepBuffers {
  PoseBuffer source;   // the state faded from, in the current state's channels
  PoseBuffer scratch;  // one layer in its own channels
  std::vector<posemath::BlockLayer> layers;  // those over the state, for the wide loops
};
thread_local StepBuffers tStepBuffers;

// The thread's buffers, found once a step: inlined, the thread-local
// lookup would be made again at each use.
__attribute__((noinline)) StepBuffers& ThreadStepBuffers() { return tStepBuffers; }

const AnimLayerInfo& LayerOf(const AnimRuntimeInstance* instance, uint16_t layer) {
  // Does not check the index: it must come from the instance itself, from a loop over the layers,
  // or from a caller that has tested it.
  return *instance->definition->layers[layer];
}

bool PlaysOver(const AnimRuntimeInstance* instance, uint16_t index) {
  // The comparison with the current layer matters in a definition without any state: there the
  // instance starts on an Override or Additive layer, which must not be put over itself.
  const AnimLayerInfo& layer = LayerOf(instance, index);
  return layer.blend != AnimLayerBlend::State && index != instance->layer &&
         !(instance->fade == FadeKind::FromLayer && index == instance->fadeLayer);
}

float LayerWeight(const AnimRuntimeInstance* instance, const AnimLayerInfo& layer) {
  if (layer.weightNode == AnimationGraphRuntime::NoParameter) return layer.weight;
  float value;
  // Read again at each call, so a parameter set between steps counts from the next step on. The
  // slots are raw bytes, hence the copy; 1.3 counts as 1, and NaN gives 0.
  std::memcpy(&value, instance->parameterValues.data() + static_cast<size_t>(layer.weightNode) * 16, sizeof value);
  return std::isfinite(value) ? std::clamp(value, 0.0f, 1.0f) : 0.0f;
}

// The slots of a layer's channels (the current state's, or those the
// last output lies in), rebuilt when the layer changed.
void MapChannels(AnimRuntimeInstance* instance, uint16_t layer) {
  if (instance->mappedLayer == layer) return;
  const AnimLayerInfo& state = LayerOf(instance, layer);
  // mappedLayer starts past the layers, so the first call skips this test and fills the slots.
  if (instance->mappedLayer < instance->definition->layers.size()) {
    // The same lists of names map to the same slots.
    const AnimLayerInfo& mapped = LayerOf(instance, instance->mappedLayer);
    if (mapped.layout == state.layout && mapped.morphLayout == state.morphLayout) {
      instance->mappedLayer = layer;
      return;
    }
  }
  // The old entries go first; otherwise an id that this layer lacks would still lead to a slot of
  // the layer before. Passing the own size keeps the length.
  instance->channelSlots.assign(instance->channelSlots.size(), -1);
  instance->morphSlots.assign(instance->morphSlots.size(), -1);
  for (size_t c = 0; c < state.channelIds.size(); ++c) {
    // If the layer's channels have the ids 4 and 7, entry 4 becomes 0 and entry 7 becomes 1.
    instance->channelSlots[static_cast<size_t>(state.channelIds[c])] = static_cast<int32_t>(c);
  }
  for (size_t m = 0; m < state.morphIds.size(); ++m) {
    instance->morphSlots[static_cast<size_t>(state.morphIds[m])] = static_cast<int32_t>(m);
  }
  instance->mappedLayer = layer;
}

// The frame at or before a time, and the fraction of the way to the next.
size_t FrameAt(const AnimLayerInfo& layer, double time, float* fraction) {
  // At 30 frames a second, time 0.55 is position 16.5: frame 16 with a fraction of 0.5. The layer
  // must have a frame, as the code below divides by the count or takes one off it.
  const size_t frames = layer.frames.size();
  const double position = std::max(0.0, time * layer.frameRate);
  size_t a = static_cast<size_t>(position);
  *fraction = static_cast<float>(position - static_cast<double>(a));
  // A time at the very end, where a clip that holds comes to rest or rounding may lead, lies past
  // the last frame. A loop wraps; any other clip stays on its last frame with nothing to mix in.
  if (a >= frames) {
    a = layer.loops ? a % frames : frames - 1;
    if (!layer.loops) *fraction = 0.0f;
  }
  return a;
}

// The frames a time lies between and the fraction of the way.
size_t FramePair(const AnimLayerInfo& layer, double time, size_t* b, float* fraction) {
  const size_t a = FrameAt(layer, time, fraction);
  *b = a + 1;
  // On its last frame a loop mixes towards frame 0. A clip that holds gets the same frame twice.
  if (*b >= layer.frames.size()) *b = layer.loops ? 0 : a;
  return a;
}

// A layer with frames in blocks sampled at a time, for the wide loops.
posemath::BlockSample BlockSampleOf(const AnimLayerInfo& layer, double time) {
  posemath::BlockSample sample;
  size_t b = 0;
  const size_t a = FramePair(layer, time, &b, &sample.t);
  const size_t blocks = posemath::BlockCount(static_cast<uint32_t>(layer.channels.size()));
  const size_t stride = blocks * posemath::BlockFloats;
  // Hands out pointers into the layer's arrays and copies nothing. The layer must have its frames
  // in blocks, which callers check through blockFrames.
  sample.a = layer.blockFrames.data() + a * stride;
  sample.b = layer.blockFrames.data() + b * stride;
  if (!layer.blockStill.empty()) {
    sample.still = layer.blockStill.data();
    sample.defaults = layer.blockDefaults.data();
  }
  // Signs and far blocks were made for a frame and its successor, so a frame paired with itself
  // takes neither.
  if (b != a) {
    // The signs are those of frame a to the next, which b is here.
    sample.signs = layer.blockSigns.data() + a * blocks * posemath::BlockChannels;
    if (layer.frameFar[a] != 0) {
      sample.far = layer.blockFar.data() + a * blocks;
      sample.mids = layer.blockMids.data();
    }
  }
  return sample;
}

// A layer's default pose, without valid bits, and morph weights of 0.
void HoldDefaults(const AnimLayerInfo& layer, PoseBuffer& buffer) {
  const uint32_t channels = static_cast<uint32_t>(layer.channels.size());
  // Sizes the buffer as well, so it can come in as some other layer left it.
  buffer.Size(channels, static_cast<uint32_t>(layer.morphChannels.size()));
  if (channels != 0) {
    std::memcpy(buffer.rotations.data(), layer.defaultRotations.data(), sizeof(float) * 4 * channels);
    std::memcpy(buffer.translations.data(), layer.defaultTranslations.data(), sizeof(float) * 4 * channels);
  }
  std::fill(buffer.valid.begin(), buffer.valid.end(), 0u);
  std::fill(buffer.morphs.begin(), buffer.morphs.end(), 0.0f);
}

// Samples a layer at its clock into `buffer` (its own channels): the valid
// bits of its animated channels, default values for the others. False
// without frames (the buffer then holds the default pose). Without
// `channelsToo` the rotations and translations are left to the caller.
bool SampleLayer(const AnimLayerInfo& layer, double time, PoseBuffer& buffer, bool channelsToo = true) {
  const uint32_t channels = static_cast<uint32_t>(layer.channels.size());
  const uint32_t morphs = static_cast<uint32_t>(layer.morphChannels.size());
  const size_t frames = layer.frames.size();
  if (frames == 0) {
    HoldDefaults(layer, buffer);
    return false;
  }
  buffer.Size(channels, morphs);
  if (channels != 0) {
    // Copied over, not merged: the buffers are shared by the layers of a step, and bits left by an
    // earlier one must not remain.
    std::memcpy(buffer.valid.data(), layer.animatedValid.data(), sizeof(uint32_t) * buffer.valid.size());
  }
  // Nothing is left to sample when there are no morphs and the channels are absent or left to the
  // caller.
  if (!(channels != 0 && channelsToo) && morphs == 0) return true;
  float t = 0.0f;
  size_t b = 0;
  const size_t a = FramePair(layer, time, &b, &t);
  if (channels != 0 && channelsToo && !layer.blockFrames.empty()) {
    // A step of the wide loops with this layer alone: no fade and no layers over it are set.
    posemath::BlockStep step;
    step.channels = channels;
    step.state = BlockSampleOf(layer, time);
    step.rotations = buffer.rotations.data();
    step.translations = buffer.translations.data();
    posemath::ActiveWideKernels()->stepBlocks(step);
  } else if (channels != 0 && channelsToo) {
    const size_t stride = static_cast<size_t>(channels) * 4;
    // Samples all channels together and then puts the default pose over the still ones, which
    // takes fewer tests than asking each channel first.
    posemath::SampleChannels(channels, layer.frameRotations.data() + a * stride, layer.frameRotations.data() + b * stride,
                             layer.frameTranslations.data() + a * stride, layer.frameTranslations.data() + b * stride,
                             t, buffer.rotations.data(), buffer.translations.data());
    for (uint32_t c : layer.stillChannels) {
      std::memcpy(&buffer.rotations[c * 4], &layer.defaultRotations[c * 4], 16);
      std::memcpy(&buffer.translations[c * 4], &layer.defaultTranslations[c * 4], 16);
    }
  }
  if (morphs != 0) {
    posemath::LerpValues(morphs, layer.frameMorphs.data() + a * morphs, layer.frameMorphs.data() + b * morphs, t,
                         buffer.morphs.data());
  }
  return true;
}

// A layer's pose brought into the current state's channels: the state's
// default pose where the layer has no channel.
void SampleIntoState(const AnimRuntimeInstance* instance, const AnimLayerInfo& layer, double time,
                     PoseBuffer& scratch, PoseBuffer& into, bool channelsToo) {
  const AnimLayerInfo& state = LayerOf(instance, instance->layer);
  // With equal layouts the layer can be sampled straight into the target. Otherwise each channel
  // goes by its id to a slot of the current state, so MapChannels must have run for that state.
  if (layer.layout == state.layout && layer.morphLayout == state.morphLayout) {
    SampleLayer(layer, time, into, channelsToo);
    return;
  }
  // Samples the channels whatever channelsToo says. BlendsInBlocks turns down a fade between
  // differing layouts, so no block pass is at work when this point is reached.
  SampleLayer(layer, time, scratch);
  HoldDefaults(state, into);
  for (uint32_t c = 0; c < layer.channelIds.size(); ++c) {
    const int32_t slot = instance->channelSlots[static_cast<size_t>(layer.channelIds[c])];
    // The current state has no such channel, so it has no part in the fade.
    if (slot < 0) continue;
    std::memcpy(&into.rotations[static_cast<size_t>(slot) * 4], &scratch.rotations[c * 4], 16);
    std::memcpy(&into.translations[static_cast<size_t>(slot) * 4], &scratch.translations[c * 4], 16);
    if (posemath::BitOf(scratch.valid.data(), c)) posemath::SetBitOf(into.valid.data(), static_cast<uint32_t>(slot));
  }
  for (uint32_t m = 0; m < layer.morphIds.size(); ++m) {
    const int32_t slot = instance->morphSlots[static_cast<size_t>(layer.morphIds[m])];
    if (slot >= 0) into.morphs[static_cast<size_t>(slot)] = scratch.morphs[m];
  }
}

// The events of the frames a clock's last advance crossed.
void CollectEvents(const AnimLayerInfo& layer, const LayerClock& clock, std::vector<int32_t>& events) {
  if (!layer.hasEvents || layer.duration <= 0.0) return;
  const int64_t frames = static_cast<int64_t>(layer.frames.size());
  // Positions counted in frames, the end not wrapped. In a loop of 20 frames, a step from 18.5 to
  // 21.5 crosses 19, 20 and 21 and gives the events of frames 19, 0 and 1.
  const double a = clock.from * layer.frameRate;
  const double b = (clock.from + clock.span) * layer.frameRate;
  auto add = [&](int64_t frame) {
    const std::vector<int32_t>& ids = layer.frames[static_cast<size_t>(frame)].events;
    // The bound holds for the step as a whole, as the state, the one faded from and the layers
    // over them add to one list. What does not fit is dropped.
    const size_t room = AnimationGraphRuntime::MaxEvents - std::min<size_t>(events.size(), AnimationGraphRuntime::MaxEvents);
    events.insert(events.end(), ids.begin(), ids.begin() + static_cast<std::ptrdiff_t>(std::min(room, ids.size())));
  };
  // A step as long as the clip or longer gives each frame's events once, however many passes it
  // holds.
  if (layer.loops && b - a >= static_cast<double>(frames)) {
    for (int64_t f = 0; f < frames; ++f) add(f);
    return;
  }
  // The frame a step starts on was given by the step that reached it, so counting begins just
  // after. A clock just started has no such step and includes its start: from 0, frame 0 is given
  // too.
  const int64_t first = clock.startIncluded ? static_cast<int64_t>(std::ceil(a)) : static_cast<int64_t>(std::floor(a)) + 1;
  const int64_t last = static_cast<int64_t>(std::floor(b));
  for (int64_t k = first; k <= last; ++k) {
    if (!layer.loops && k >= frames) break;
    add(k % frames);
  }
}

// The root motion of a clock's last advance: each frame's motion spread
// over the interval from the frame before it.
void RootMotionOf(const AnimLayerInfo& layer, const LayerClock& clock, float translation[3], float rotation[4]) {
  translation[0] = translation[1] = translation[2] = 0.0f;
  rotation[0] = rotation[1] = rotation[2] = 0.0f;
  rotation[3] = 1.0f;
  if (layer.duration <= 0.0 || clock.span <= 0.0) return;
  const int64_t frames = static_cast<int64_t>(layer.frames.size());
  const double a = clock.from * layer.frameRate;  // within the clip's frames
  double b = (clock.from + clock.span) * layer.frameRate;
  // With 30 frames, a = 5 and b = 70.5, two whole passes come from the layer's sums and b becomes
  // 10.5, leaving 5.5 frames to walk.
  if (layer.loops && b - a >= static_cast<double>(frames)) {
    // Whole passes at once; what is left lies within one pass from a.
    const double passes = std::floor((b - a) / static_cast<double>(frames));
    for (int i = 0; i < 3; ++i) translation[i] = static_cast<float>(layer.passTranslation[i] * passes);
    if (layer.rootTurns) posemath::Power(layer.passRotation, passes, rotation);
    b = a + std::fmod(b - a, static_cast<double>(frames));
  }
  // From a = 5 to b = 10.5 these are the frames 6 to 11.
  int64_t first = static_cast<int64_t>(std::floor(a)) + 1;
  int64_t last = static_cast<int64_t>(std::ceil(b));
  if (!layer.loops) {
    first = std::max<int64_t>(first, 1);
    // A clip that holds has no way from its last frame back to the first, so frame 0 gives no
    // motion in it.
    last = std::min<int64_t>(last, frames - 1);
  }
  for (int64_t k = first; k <= last; ++k) {
    // How much of the way from k - 1 to k the step covers. For b = 10.5, frame 11 counts by 0.5; a
    // step from 5.2 to 5.6 takes 0.4 of frame 6.
    const double share = std::min(b, static_cast<double>(k)) - std::max(a, static_cast<double>(k - 1));
    if (share <= 0.0) continue;
    const AnimFrameDesc& frame = layer.frames[static_cast<size_t>(k % frames)];
    const float fraction = share >= 1.0 ? 1.0f : static_cast<float>(share);
    for (int i = 0; i < 3; ++i) translation[i] += frame.rootTranslation[i] * fraction;
    if (!layer.rootTurns) continue;  // no turn stays no turn
    float turn[4];
    if (fraction >= 1.0f) {
      std::memcpy(turn, frame.rootRotation, sizeof turn);
    } else {
      // Part of a turn is a power of the quaternion. Scaling its values would change its length
      // and not its angle.
      posemath::Power(frame.rootRotation, fraction, turn);
    }
    float turned[4];
    // The order of the product is the order of the frames; turns about different axes do not
    // commute.
    posemath::Multiply(rotation, turn, turned);
    std::memcpy(rotation, turned, sizeof turned);
  }
}

// Mixes `from` into the output by 1 - w (the output's share is w); a
// channel valid on either side is valid after.
void MixStates(PoseBuffer& out, const PoseBuffer& from, float w, uint32_t channels, bool channelsToo) {
  if (channelsToo) {
    posemath::NlerpRotations(channels, from.rotations.data(), out.rotations.data(), w, out.rotations.data());
    posemath::MixValues(channels * 4, from.translations.data(), out.translations.data(), w, out.translations.data());
  }
  // Runs even when the channels are left to the wide loops, since those write rotations and
  // translations but no valid bits.
  for (size_t i = 0; i < out.valid.size(); ++i) out.valid[i] |= from.valid[i];
  // With 0.2 in `from`, 0.8 in the output and w = 0.25 the result is 0.35.
  for (size_t m = 0; m < out.morphs.size(); ++m) out.morphs[m] = from.morphs[m] + (out.morphs[m] - from.morphs[m]) * w;
}

// One Override or Additive layer, sampled in `sample` (its own channels;
// an Additive layer's frames hold their differences from its default
// pose), put over the output by its weight. A layer in the state's own
// channels goes over them in one pass, its mask a share of 0 for the
// channels left to the layers below; any other reaches the state's
// channels by name, one channel at a time (an Additive one's turns mixed
// for all of its channels first, into `mixed`).
void ApplyOverLayer(AnimRuntimeInstance* instance, const AnimLayerInfo& layer, const PoseBuffer& sample, float w,
                    PoseBuffer& mixed, bool channelsToo) {
  PoseBuffer& out = instance->out;
  const uint32_t channels = static_cast<uint32_t>(layer.channelIds.size());
  const bool additive = layer.blend == AnimLayerBlend::Additive;
  // Asks for the channel layout alone; the morphs may differ, as they go by their slots at the end
  // in either case.
  if (layer.layout == LayerOf(instance, instance->layer).layout) {
    if (!channelsToo) {
      // The caller's wide loop puts the channels over; a sampled layer's
      // valid channels are its animated ones, those it writes among them.
      for (size_t word = 0; word < layer.writeBits.size(); ++word) out.valid[word] |= layer.writeBits[word];
    } else if (additive) {
      posemath::AddChannels(channels, w, layer.writeShares.data(), sample.rotations.data(), sample.translations.data(),
                            out.rotations.data(), out.translations.data());
    } else {
      posemath::OverrideChannels(channels, w, layer.writeShares.data(), sample.rotations.data(),
                                 sample.translations.data(), out.rotations.data(), out.translations.data());
    }
    if (channelsToo) {
      for (size_t word = 0; word < layer.writeBits.size(); ++word) {
        out.valid[word] |= layer.writeBits[word] & sample.valid[word];
      }
    }
  } else {
    mixed.Size(channels, 0);
    if (additive) {
      // Grows with the widest layer met so far and is then kept, as its content does not change.
      // resize fills in zeros, and the loop sets each fourth value to 1, which makes rotations
      // without a turn.
      if (instance->identities.size() < static_cast<size_t>(channels) * 4) {
        instance->identities.resize(static_cast<size_t>(channels) * 4, 0.0f);
        for (size_t c = 3; c < instance->identities.size(); c += 4) instance->identities[c] = 1.0f;
      }
      // Mixing from no turn towards the layer's difference weakens it: at weight 0.5 about half
      // the turn is left.
      posemath::NlerpRotations(channels, instance->identities.data(), sample.rotations.data(), w,
                               mixed.rotations.data());
    }
    for (uint32_t word = 0; word < layer.writeBits.size(); ++word) {
      // Channel i is bit 0x80000000 >> (i % 32): the leading bit first.
      for (uint32_t bits = layer.writeBits[word] & sample.valid[word]; bits != 0;) {
        // The number of leading zeros is the channel's place in the word: 0x20000000 gives 2,
        // which in word 1 is channel 34. The loop's condition keeps 0 out, for which the builtin
        // is undefined.
        const uint32_t lead = static_cast<uint32_t>(__builtin_clz(bits));
        bits &= ~(0x80000000u >> lead);
        const uint32_t c = word * 32 + lead;
        const int32_t slot = instance->channelSlots[static_cast<size_t>(layer.channelIds[c])];
        if (slot < 0) continue;
        float* q = &out.rotations[static_cast<size_t>(slot) * 4];
        float* t = &out.translations[static_cast<size_t>(slot) * 4];
        const float* st = &sample.translations[c * 4];
        if (additive) {
          float turned[4];
          // Multiplied on the right, since PackFrames kept the difference in the channel's own
          // frame.
          posemath::Multiply(q, &mixed.rotations[c * 4], turned);
          std::memcpy(q, turned, sizeof turned);
          for (int i = 0; i < 3; ++i) t[i] += st[i] * w;
        } else {
          posemath::MixRotation(q, &sample.rotations[c * 4], w, q);
          for (int i = 0; i < 3; ++i) t[i] += (st[i] - t[i]) * w;
        }
        posemath::SetBitOf(out.valid.data(), static_cast<uint32_t>(slot));
      }
    }
  }
  // PackFrames takes no default from morph weights, so an Additive layer adds them as stored.
  for (uint32_t m = 0; m < layer.morphIds.size(); ++m) {
    if (layer.masked && posemath::BitOf(layer.morphMaskBits.data(), m)) continue;
    const int32_t slot = instance->morphSlots[static_cast<size_t>(layer.morphIds[m])];
    if (slot < 0) continue;
    float& value = out.morphs[static_cast<size_t>(slot)];
    // With a value of 0.4, a sample of 0.8 and a weight of 0.5, Override gives 0.6 and Additive
    // 0.8. The sum is not clamped.
    value = additive ? value + sample.morphs[m] * w : value + (sample.morphs[m] - value) * w;
  }
}

// The current pose (the last step's output) held in the channels of the
// state about to start.
void HoldPose(AnimRuntimeInstance* instance, uint16_t next) {
  const AnimLayerInfo& to = LayerOf(instance, next);
  const uint32_t channels = static_cast<uint32_t>(to.channels.size());
  PoseBuffer& held = instance->held;
  // The default pose goes in first and stays in the channels that the old output lacks.
  HoldDefaults(to, held);
  // This leaves the slots mapped to the old output; UpdateStageOne maps them to the new state
  // before it samples.
  MapChannels(instance, instance->outLayer);  // the slots of the state the pose lies in
  const PoseBuffer& out = instance->out;
  for (uint32_t c = 0; c < channels; ++c) {
    const int32_t slot = instance->channelSlots[static_cast<size_t>(to.channelIds[c])];
    if (slot < 0) continue;
    std::memcpy(&held.rotations[c * 4], &out.rotations[static_cast<size_t>(slot) * 4], 16);
    std::memcpy(&held.translations[c * 4], &out.translations[static_cast<size_t>(slot) * 4], 16);
    if (posemath::BitOf(out.valid.data(), static_cast<uint32_t>(slot))) posemath::SetBitOf(held.valid.data(), c);
  }
  for (uint32_t m = 0; m < to.morphIds.size(); ++m) {
    const int32_t slot = instance->morphSlots[static_cast<size_t>(to.morphIds[m])];
    if (slot >= 0) held.morphs[m] = out.morphs[static_cast<size_t>(slot)];
  }
  // The root keeps the motion of the last step.
  const float seconds = instance->dt;
  // Held as a speed, so steps of other lengths go on at the same pace: 0.1 in a step of 0.05 s
  // becomes 2 a second. After a step of no time it is 0. The turn is kept whole together with its
  // time, and Power scales it later.
  for (int i = 0; i < 3; ++i) instance->heldRootTranslation[i] = seconds > 0.0f ? instance->rootTranslation[i] / seconds : 0.0f;
  std::memcpy(instance->heldRootRotation, instance->rootRotation, 16);
  instance->heldRootSeconds = seconds;
}

// A change of state: at once, or a cross-fade from the state playing (or,
// during a fade, from the pose of the last step).
void ChangeState(AnimRuntimeInstance* instance, uint16_t next) {
  // Asking for the state that is already playing neither restarts it nor begins a fade.
  if (next == instance->layer) return;
  // The state being entered sets the length of the fade, not the one being left.
  const float duration = LayerOf(instance, next).transitionDuration;
  ++instance->counters.transitions;
  if (duration <= 0.0f) {
    instance->fade = FadeKind::None;
  } else if (instance->fade != FadeKind::None && instance->everPosed) {
    // A fade has a single source, and during a fade the output is already a mix. Taking one of its
    // two states as the source would make the pose jump, so the mix is frozen.
    HoldPose(instance, next);
    instance->fade = FadeKind::FromHeldPose;
  } else {
    instance->fade = FadeKind::FromLayer;
    instance->fadeLayer = instance->layer;
    // The old state's clock is copied, and BeginUpdate moves it on from there, so the state keeps
    // playing while it fades out.
    instance->fadeClock = instance->clock;
  }
  if (instance->fade != FadeKind::None) {
    instance->fadeElapsed = 0.0f;
    instance->fadeDuration = duration;
    ++instance->counters.crossFades;
  }
  // Changes at once, so from the start of a fade GetCurrentLayer and IsInState answer for the new
  // state.
  instance->layer = next;
  instance->clock.Start();
  instance->stateTime = 0.0f;
}

float FadeWeight(const AnimRuntimeInstance* instance) {
  // The new state's share: 0.1 s into a fade of 0.4 s gives 0.25. ChangeState starts no fade with
  // a duration of 0, so the division has a positive divisor.
  return instance->fade == FadeKind::None ? 1.0f : std::min(1.0f, instance->fadeElapsed / instance->fadeDuration);
}

// Whether the step's channels can go in one pass of the wide loops: the
// state, the state faded from and every layer that plays over them have
// their frames in blocks and lie in the state's channels.
bool BlendsInBlocks(const AnimRuntimeInstance* instance) {
  const AnimLayerInfo& state = LayerOf(instance, instance->layer);
  if (state.blockFrames.empty()) return false;
  // A held pose needs no test of its own, as HoldPose has already brought it into the state's
  // channels.
  if (instance->fade == FadeKind::FromLayer) {
    const AnimLayerInfo& from = LayerOf(instance, instance->fadeLayer);
    if (from.blockFrames.empty() || from.layout != state.layout || from.morphLayout != state.morphLayout) return false;
  }
  for (size_t l = 0, count = instance->layerClocks.size(); l < count; ++l) {
    const uint16_t index = static_cast<uint16_t>(l);
    if (!PlaysOver(instance, index)) continue;
    const AnimLayerInfo& layer = LayerOf(instance, index);
    // Passes over the same layers that UpdateStageOne will leave out, by the same test. The two
    // must stay alike: a layer mixed there but not checked here could lack its blocks.
    if (!(LayerWeight(instance, layer) > 0.0f) || layer.frames.empty()) continue;
    if (layer.blockFrames.empty() || layer.layout != state.layout) return false;
  }
  return true;
}

}  // namespace

AnimRuntimeInstance* AnimationGraphRuntime::CreateInstance(const AnimationDefinition* definition, void*,
                                                           void* allocator, uint32_t) {
  const DefinitionImpl* impl = ImplOf(definition);
  if (impl == nullptr || impl->layers.empty()) return nullptr;
  auto* instance = new (std::nothrow) AnimRuntimeInstance{impl, allocator};
  if (instance == nullptr) return nullptr;
  // Parameters start as zero bytes. The stored defaults can be had from GetNodeAttribute but are
  // not copied here, so a layer with a weight parameter is at weight 0 until one is set.
  instance->parameterValues.assign(impl->nodeStorage.size() * 16, 0);
  instance->layerClocks.resize(impl->layers.size());
  // Ends on the last layer when none of them is a state; PlaysOver allows for that.
  while (instance->layer + 1u < impl->layers.size() && impl->layers[instance->layer]->blend != AnimLayerBlend::State) {
    ++instance->layer;  // the first state
  }
  int32_t channelIds = 0, morphIds = 0;
  for (const auto& layer : impl->layers) {
    // The ids run from 0 without gaps, so the highest one plus 1 is their number and the size of
    // the slot lists.
    for (int32_t id : layer->channelIds) channelIds = std::max(channelIds, id + 1);
    for (int32_t id : layer->morphIds) morphIds = std::max(morphIds, id + 1);
  }
  instance->channelSlots.assign(static_cast<size_t>(channelIds), -1);
  instance->morphSlots.assign(static_cast<size_t>(morphIds), -1);
  g_liveInstances.fetch_add(1, std::memory_order_relaxed);
  return instance;
}

void AnimationGraphRuntime::DestroyInstance(AnimRuntimeInstance* instance) {
  if (instance == nullptr) return;
  // Rig, binding and controller are left alone, as the instance does not own them.
  delete instance;
  g_liveInstances.fetch_sub(1, std::memory_order_relaxed);
}

int64_t AnimationGraphRuntime::LiveInstances() { return g_liveInstances.load(std::memory_order_relaxed); }

void* AnimationGraphRuntime::GetInstanceAllocator(const AnimRuntimeInstance* instance) {
  return instance != nullptr ? instance->allocator : nullptr;
}

const AnimationDefinition* AnimationGraphRuntime::GetInstanceDefinition(const AnimRuntimeInstance* instance) {
  return instance != nullptr ? &instance->definition->view : nullptr;
}

void AnimationGraphRuntime::SetActiveLayer(AnimRuntimeInstance* instance, uint16_t layer) {
  // Layers that play over a state cannot be entered; for them, and for an index out of range, the
  // call does nothing.
  if (instance != nullptr && layer < instance->definition->layers.size() &&
      LayerOf(instance, layer).blend == AnimLayerBlend::State) {
    ChangeState(instance, layer);
  }
}

bool AnimationGraphRuntime::IsInState(const AnimRuntimeInstance* instance, const char* name) {
  if (instance == nullptr || name == nullptr || instance->layer >= instance->definition->layers.size()) return false;
  return instance->definition->layers[instance->layer]->name == name;
}

void AnimationGraphRuntime::AttachRig(AnimRuntimeInstance* instance, AnimRig* rig) {
  if (instance != nullptr) instance->rig = rig;
}

void AnimationGraphRuntime::AttachRagdollBinding(AnimRuntimeInstance* instance, void* binding) {
  if (instance != nullptr) instance->ragdollBinding = binding;
}

void* AnimationGraphRuntime::GetRagdollBinding(const AnimRuntimeInstance* instance) {
  return instance != nullptr ? instance->ragdollBinding : nullptr;
}

AnimRig* AnimationGraphRuntime::GetAttachedRig(const AnimRuntimeInstance* instance) {
  return instance != nullptr ? instance->rig : nullptr;
}

void AnimationGraphRuntime::SetPhysicsController(AnimRuntimeInstance* instance, void* controller) {
  if (instance != nullptr) instance->physicsController = controller;
}

void* AnimationGraphRuntime::GetPhysicsController(const AnimRuntimeInstance* instance) {
  return instance != nullptr ? instance->physicsController : nullptr;
}

uint16_t AnimationGraphRuntime::GetCurrentLayer(const AnimRuntimeInstance* instance) {
  return instance != nullptr ? instance->layer : NoLayer;
}

void AnimationGraphRuntime::EnableNodeOutput(AnimRuntimeInstance* instance, uint16_t, int32_t kind, int32_t,
                                             bool on) {
  // The bound keeps the shift within the 32 bits of the mask. The unnamed arguments are not used,
  // so a kind is on or off for the whole instance: 17 is bit 1 << 17.
  if (instance == nullptr || kind < 0 || kind >= 32) return;
  if (on) {
    instance->outputs |= 1u << kind;
  } else {
    instance->outputs &= ~(1u << kind);
  }
}

bool AnimationGraphRuntime::IsNodeOutputEnabled(const AnimRuntimeInstance* instance, int32_t kind) {
  return instance != nullptr && kind >= 0 && kind < 32 && (instance->outputs & (1u << kind)) != 0;
}

void* AnimationGraphRuntime::GetParameterValue(AnimRuntimeInstance* instance, uint16_t index) {
  if (instance == nullptr || index >= instance->definition->nodeStorage.size()) return nullptr;
  // Each node has a slot, which keeps the offset a plain product, but only those of parameters are
  // handed out. The pointer stays good for the instance's life, as the storage is sized once.
  if ((instance->definition->nodeStorage[index].flags & ParameterNodeFlag) == 0) return nullptr;
  return instance->parameterValues.data() + static_cast<size_t>(index) * 16;
}

void AnimationGraphRuntime::PostTrigger(AnimRuntimeInstance* instance, int32_t triggerId) {
  // Kept in the order posted, with duplicates.
  if (instance != nullptr) instance->posted.push_back(triggerId);
}

const std::vector<int32_t>& AnimationGraphRuntime::PostedTriggers(const AnimRuntimeInstance* instance) {
  // Returns a reference, so there has to be an instance, unlike in the queries that answer null
  // with an empty result.
  return instance->posted;
}

const AnimPhysicsRig* AnimationGraphRuntime::GetInstancePhysicsRig(const AnimRuntimeInstance* instance) {
  if (instance == nullptr || instance->layer >= instance->definition->layers.size()) return nullptr;
  return instance->definition->layers[instance->layer]->rig.get();
}

int32_t AnimationGraphRuntime::GetPhysicsState(const AnimRuntimeInstance* instance) {
  return instance != nullptr ? instance->physicsState : 0;
}

void AnimationGraphRuntime::SetPhysicsState(AnimRuntimeInstance* instance, int32_t state) {
  if (instance != nullptr) instance->physicsState = state;
}

// --- The step -------------------------------------------------------------------------

void AnimationGraphRuntime::BeginUpdate(AnimRuntimeInstance* instance, float dt, int32_t, int32_t, int32_t,
                                        int32_t restart) {
  if (instance == nullptr) return;
  // Clocks do not run backwards: a negative, NaN or infinite dt counts as a step of 0.
  instance->dt = std::isfinite(dt) && dt > 0.0f ? dt : 0.0f;
  instance->restart = restart != 0;
  instance->posed = false;
  // A restart puts the clocks back to their start and drops a running fade, but stays in the
  // current state.
  if (instance->restart) {
    instance->clock.Start();
    instance->fade = FadeKind::None;
    for (LayerClock& clock : instance->layerClocks) clock.Start();
  }
  // Tested before the fade moves on, so the step whose weight reaches 1 is still mixed as a fade,
  // and the one after it drops the old state.
  if (instance->fade != FadeKind::None && FadeWeight(instance) >= 1.0f) instance->fade = FadeKind::None;
  const double step = instance->dt;
  instance->clock.Advance(LayerOf(instance, instance->layer), step);
  if (instance->fade != FadeKind::None) {
    instance->fadeElapsed += instance->dt;
    if (instance->fade == FadeKind::FromLayer) instance->fadeClock.Advance(LayerOf(instance, instance->fadeLayer), step);
  }
  for (size_t l = 0, count = instance->layerClocks.size(); l < count; ++l) {
    const AnimLayerInfo& layer = LayerOf(instance, static_cast<uint16_t>(l));
    // These clocks run on at weight 0 too, so a layer whose weight comes up later is where it
    // would be had it been heard all along.
    if (layer.blend != AnimLayerBlend::State) instance->layerClocks[l].Advance(layer, step);
  }
}

void AnimationGraphRuntime::UpdateStageOne(AnimRuntimeInstance* instance, AnimStepArena) {
  if (instance == nullptr) return;
  // Has to come before anything goes by slots: after a change of state, and after HoldPose, they
  // still belong to another layer.
  MapChannels(instance, instance->layer);
  StepBuffers& buffers = ThreadStepBuffers();
  instance->outLayer = instance->layer;
  const AnimLayerInfo& state = LayerOf(instance, instance->layer);
  const uint32_t channels = static_cast<uint32_t>(state.channels.size());
  instance->events.clear();
  instance->weighted.clear();
  instance->persistent.clear();
  instance->weights.clear();
  // In blocks the channels of all the layers are done at the end, in one
  // pass; the passes below then do only the rest.
  const bool inBlocks = BlendsInBlocks(instance);
  posemath::BlockStep blocks;
  buffers.layers.clear();
  // Stays false when the state has no frames, and the output then holds its default pose. A fade
  // or a layer over it can still make the step count as sampled.
  bool sampled = SampleLayer(state, instance->clock.time, instance->out, !inBlocks);
  if (inBlocks) {
    blocks.channels = channels;
    blocks.state = BlockSampleOf(state, instance->clock.time);
  }
  CollectEvents(state, instance->clock, instance->events);
  RootMotionOf(state, instance->clock, instance->rootTranslation, instance->rootRotation);
  bool blended = false;
  if (instance->fade != FadeKind::None) {
    const float w = FadeWeight(instance);
    float fromTranslation[3], fromRotation[4];
    if (instance->fade == FadeKind::FromLayer) {
      const AnimLayerInfo& from = LayerOf(instance, instance->fadeLayer);
      SampleIntoState(instance, from, instance->fadeClock.time, buffers.scratch, buffers.source, !inBlocks);
      if (inBlocks) blocks.from = BlockSampleOf(from, instance->fadeClock.time);
      sampled = sampled || !from.frames.empty();
      // At full weight the old state is no longer seen, so its events stay out. Its root motion is
      // still worked out and then gets a share of 0.
      if (w < 1.0f) CollectEvents(from, instance->fadeClock, instance->events);
      RootMotionOf(from, instance->fadeClock, fromTranslation, fromRotation);
    } else {
      sampled = true;
      // The held speed times this step's length. The turn follows the same rule: a step half as
      // long as the one held takes half of it.
      for (int i = 0; i < 3; ++i) fromTranslation[i] = instance->heldRootTranslation[i] * instance->dt;
      posemath::Power(instance->heldRootRotation,
                      instance->heldRootSeconds > 0.0f ? instance->dt / instance->heldRootSeconds : 0.0, fromRotation);
    }
    // When the channels go in blocks, this merges just the valid bits and the morph weights;
    // stepBlocks does the rest from the fields set below.
    MixStates(instance->out, instance->fade == FadeKind::FromLayer ? buffers.source : instance->held, w, channels,
              !inBlocks);
    if (inBlocks) {
      blocks.fade = true;
      blocks.fadeWeight = w;
      if (instance->fade == FadeKind::FromHeldPose) {
        blocks.fromRotations = instance->held.rotations.data();
        blocks.fromTranslations = instance->held.translations.data();
      }
    }
    // Mixed by the same weight as the pose, so the travel changes over at the pace of the movement
    // seen.
    for (int i = 0; i < 3; ++i) {
      instance->rootTranslation[i] = fromTranslation[i] + (instance->rootTranslation[i] - fromTranslation[i]) * w;
    }
    posemath::InterpolateRotation(fromRotation, instance->rootRotation, w, instance->rootRotation);
    // A held pose belongs to no layer and is listed as NoLayer. The two shares add up to 1.
    instance->weights.push_back({instance->fade == FadeKind::FromLayer ? instance->fadeLayer : NoLayer,
                                 AnimLayerBlend::State, 1.0f - w});
    instance->weights.push_back({instance->layer, AnimLayerBlend::State, w});
    blended = true;
  } else {
    instance->weights.push_back({instance->layer, AnimLayerBlend::State, 1.0f});
  }
  // The layers go on in index order, each over the result so far, so a later Override covers an
  // earlier layer. Moving a layer in the stored list therefore changes the pose.
  for (size_t l = 0, count = instance->layerClocks.size(); l < count; ++l) {
    const uint16_t index = static_cast<uint16_t>(l);
    if (!PlaysOver(instance, index)) continue;
    const AnimLayerInfo& layer = LayerOf(instance, index);
    const float w = LayerWeight(instance, layer);
    if (!(w > 0.0f) || layer.frames.empty()) continue;
    // In blocks only the morph weights are sampled here.
    if (!inBlocks || !layer.morphChannels.empty()) {
      SampleLayer(layer, instance->layerClocks[l].time, buffers.scratch, !inBlocks);
    }
    // buffers.source served the fade, which is mixed by now, so it is free to take the weakened
    // turns of an Additive layer.
    ApplyOverLayer(instance, layer, buffers.scratch, w, buffers.source, !inBlocks);
    if (inBlocks) {
      posemath::BlockLayer over;
      over.sample = BlockSampleOf(layer, instance->layerClocks[l].time);
      over.weight = w;
      over.shares = layer.writeShares.data();
      over.additive = layer.blend == AnimLayerBlend::Additive;
      buffers.layers.push_back(over);
    }
    CollectEvents(layer, instance->layerClocks[l], instance->events);
    instance->weights.push_back({index, layer.blend, w});
    sampled = true;
    blended = true;
  }
  // The list's address is taken after the loop, as push_back may have moved it. The thread's
  // buffers hold it until the pass below has run.
  if (inBlocks) {
    blocks.layers = buffers.layers.data();
    blocks.layerCount = static_cast<uint32_t>(buffers.layers.size());
    blocks.rotations = instance->out.rotations.data();
    blocks.translations = instance->out.translations.data();
    posemath::ActiveWideKernels()->stepBlocks(blocks);
  }
  // `posed` is still false from BeginUpdate, so GetOutputPose gives null for this step. Events,
  // root motion and weights are set all the same.
  if (!sampled) return;
  // Points into the output buffer and holds until the next step writes there; a caller that needs
  // the pose longer has to copy it.
  instance->pose = AnimPose{channels, instance->out.rotations.data(), instance->out.translations.data(),
                            instance->out.valid.data()};
  instance->posed = true;
  instance->everPosed = true;
  ++instance->counters.sampledSteps;
  if (blended) ++instance->counters.blendedSteps;
  if (!state.frames.empty()) {
    float unused;
    // The entries come from the frame at or before the clock, of the current state alone; unlike
    // poses they are not mixed in a fade.
    const AnimFrameDesc& frame = state.frames[FrameAt(state, instance->clock.time, &unused)];
    instance->weighted = frame.weighted;
    instance->persistent = frame.persistent;
  }
  const uint32_t morphs = static_cast<uint32_t>(state.morphChannels.size());
  if (instance->morphValid.size() != (morphs + 31) / 32) instance->morphValid.resize((morphs + 31) / 32);
  std::fill(instance->morphValid.begin(), instance->morphValid.end(), 0u);
  for (uint32_t m = 0; m < morphs; ++m) posemath::SetBitOf(instance->morphValid.data(), m);
  instance->morph = AnimMorphWeights{morphs, instance->out.morphs.data(), instance->morphValid.data()};
}

// These stages do nothing, as the whole step is made in UpdateStageOne.
void AnimationGraphRuntime::UpdateStageTwo(AnimRuntimeInstance*, AnimStepArena) {}
void AnimationGraphRuntime::UpdateStageThree(AnimRuntimeInstance*, AnimStepArena) {}
void AnimationGraphRuntime::FinishUpdate(AnimRuntimeInstance* instance, AnimStepArena) {
  if (instance == nullptr) return;
  // Runs after the pose is made, so a change decided here shows from the next step on.
  const AnimLayerInfo& layer = LayerOf(instance, instance->layer);
  if (layer.nextLayerIndex == NoLayer) return;
  // A state that names itself as its follow-up counts here too, but ChangeState returns at once
  // for it and it plays on as a loop.
  instance->stateTime += instance->dt;
  const double lead = LayerOf(instance, layer.nextLayerIndex).transitionDuration;
  // Changes early by the length of the next state's fade, so that the fade ends about when the
  // clip does: with a duration of 2 and a fade of 0.5 it is due at 1.5. A fade longer than the
  // clip makes it due in the first step.
  if (instance->stateTime >= std::max(0.0, layer.duration - lead)) ChangeState(instance, layer.nextLayerIndex);
}

void AnimationGraphRuntime::EndUpdate(AnimRuntimeInstance* instance) {
  if (instance == nullptr) return;
  // Finished steps count from 1, as FindNodeOutput takes 0 to mean that there is none yet.
  ++instance->stepCounter;
  // Points into the instance's entry lists, which the next UpdateStageOne clears, so the output is
  // good until then.
  instance->entryOutput = AnimEntryOutput{instance->stepCounter, instance->layer,
                                          static_cast<uint32_t>(instance->weighted.size()), instance->weighted.data(),
                                          static_cast<uint32_t>(instance->persistent.size()),
                                          instance->persistent.data()};
}

uint32_t AnimationGraphRuntime::GetLayerWeights(const AnimRuntimeInstance* instance, AnimLayerWeight* out,
                                                uint32_t capacity) {
  if (instance == nullptr) return 0;
  const uint32_t count = static_cast<uint32_t>(instance->weights.size());
  // Fills what fits but returns the full count, so a call without a buffer tells how much room is
  // needed.
  for (uint32_t i = 0; i < count && i < capacity && out != nullptr; ++i) out[i] = instance->weights[i];
  return count;
}

AnimBlendCounters AnimationGraphRuntime::GetBlendCounters(const AnimRuntimeInstance* instance) {
  return instance != nullptr ? instance->counters : AnimBlendCounters{};
}

const AnimEntryOutput* AnimationGraphRuntime::FindNodeOutput(const AnimRuntimeInstance* instance, uint16_t,
                                                            int32_t kind, uint32_t stepStamp, uint16_t layer) {
  // Kind 17 is the one kind answered here; it must have been switched on, and one step must be
  // finished.
  if (instance == nullptr || kind != 17 || !IsNodeOutputEnabled(instance, 17) || instance->stepCounter == 0) {
    return nullptr;
  }
  const AnimEntryOutput& out = instance->entryOutput;
  // Two stamps stand for any step. Any other has to equal the last finished one, as older output
  // is not kept.
  const bool stepMatches = stepStamp == 0xfffffffdu || stepStamp == 0xffffffffu || out.stepStamp == stepStamp;
  const bool layerMatches = layer == NoLayer || out.layer == layer;
  return stepMatches && layerMatches ? &out : nullptr;
}

void AnimationGraphRuntime::PushRootTransform(AnimRuntimeInstance* instance, const float* matrix) {
  if (instance == nullptr) return;
  // The pointer must lead to 16 floats; they are copied, so the caller may reuse them at once.
  instance->pushedRoots.insert(instance->pushedRoots.end(), matrix, matrix + 16);
}

void AnimationGraphRuntime::CommitRootTransform(AnimRuntimeInstance* instance, bool) {
  if (instance == nullptr) return;
  // Of several matrices the last one counts. Without any the root stays where the commit before
  // put it.
  if (instance->pushedRoots.size() >= 16) {
    std::memcpy(instance->rootMatrix, &instance->pushedRoots[instance->pushedRoots.size() - 16], 64);
  }
  // The swap keeps the batch for PushedRootTransforms and hands its old memory back for the next
  // pushes.
  instance->lastPushed.swap(instance->pushedRoots);
  instance->pushedRoots.clear();
}

const float* AnimationGraphRuntime::GetRootTransform(const AnimRuntimeInstance* instance) {
  return instance != nullptr ? instance->rootMatrix : nullptr;
}

const std::vector<float>& AnimationGraphRuntime::PushedRootTransforms(const AnimRuntimeInstance* instance) {
  return instance->lastPushed;
}

const AnimPose* AnimationGraphRuntime::GetOutputPose(const AnimRuntimeInstance* instance) {
  return instance != nullptr && instance->posed ? &instance->pose : nullptr;
}

const AnimMorphWeights* AnimationGraphRuntime::GetMorphWeights(const AnimRuntimeInstance* instance) {
  // A state without morph channels gives null as well, so a caller need not look at an empty set.
  return instance != nullptr && instance->posed && instance->morph.count != 0 ? &instance->morph : nullptr;
}

uint32_t AnimationGraphRuntime::GetTriggeredEvents(const AnimRuntimeInstance* instance, const int32_t** ids) {
  *ids = instance != nullptr ? instance->events.data() : nullptr;
  // The ids lie in the instance's own list and are good until the next UpdateStageOne clears it.
  return instance != nullptr ? static_cast<uint32_t>(instance->events.size()) : 0;
}

uint32_t AnimationGraphRuntime::GetStepCounter(const AnimRuntimeInstance* instance) {
  return instance != nullptr ? instance->stepCounter : 0;
}

void AnimationGraphRuntime::GetRootMotionTranslation(const AnimRuntimeInstance* instance, float out[3]) {
  // The motion of the last step alone; adding it up over the steps is left to the caller.
  for (int i = 0; i < 3; ++i) out[i] = instance != nullptr ? instance->rootTranslation[i] : 0.0f;
}

void AnimationGraphRuntime::GetRootMotionRotation(const AnimRuntimeInstance* instance, float out[4]) {
  // Without an instance this is the rotation that turns nothing, not four zeros, so the caller can
  // still multiply by it.
  for (int i = 0; i < 4; ++i) out[i] = instance != nullptr ? instance->rootRotation[i] : (i == 3 ? 1.0f : 0.0f);
}


}  // namespace engine

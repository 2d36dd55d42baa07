#pragma once
// Constant tables of the BC7 format shared by every instruction-set variant
// of the block encoders (data only: no code to pick the wrong variant of).
#include <cstdint>

namespace engine {

// Partition id: 0-63 the two-subset partitions, 64-127 the three-subset ones.
constexpr int PartitionIdCount = 128;
// Pixel p's subset in bits 2p and 2p + 1.
extern const uint32_t PartitionMapTable[PartitionIdCount];
// Low 16 bits: the pixels of subset 0; high 16 bits: those of subset 1.
extern const uint32_t SubsetMaskTable[PartitionIdCount];
// 16 * anchor of subset 1 + anchor of subset 2 (subset 0's anchor is pixel 0).
extern const uint32_t AnchorTable[PartitionIdCount];
// Interpolation weights out of 64 of 2-, 3- and 4-bit indices.
extern const int32_t InterpolationWeights2[4];
extern const int32_t InterpolationWeights3[8];
extern const int32_t InterpolationWeights4[16];

}  // namespace engine

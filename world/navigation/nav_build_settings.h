#pragma once
// What a navigation-mesh build is made from besides its descriptor part:
// the build settings (the navigation build document, world/navbuild/) and
// the build part a built mesh keeps (its names, ints, settings and generated
// elements). Both copy member-wise; the module stores, copies and frees them.
#include <cstdint>

#include "engine/array.h"
#include "engine/string.h"
#include "world/navbuild/nav_build_digest.h"
#include "world/navbuild/nav_build_document.h"

namespace engine {

// ---------------------------------------------------------------------------
// Build-element arrays: a head {u64, flag, three 32-bit values, flag} and a
// run of 32-bit values; copied member-wise.
template <int32_t Values>
struct NavBuildElement {
  uint64_t key = 0;
  uint8_t flag = 0;
  uint32_t head[3] = {};
  uint8_t secondFlag = 0;
  uint32_t values[Values] = {};
};
using NavBuildElement104 = NavBuildElement<19>;
using NavBuildElement96 = NavBuildElement<16>;
using NavBuildElement80 = NavBuildElement<13>;
using NavBuildElement72 = NavBuildElement<11>;
using NavBuildElement80b = NavBuildElement<12>;
static_assert(sizeof(NavBuildElement104) == 0x68 && sizeof(NavBuildElement96) == 0x60 &&
                  sizeof(NavBuildElement80) == 0x50 && sizeof(NavBuildElement72) == 0x48 &&
                  sizeof(NavBuildElement80b) == 0x50,
              "build elements keep their sizes");

struct NavBuildArrays {
  // Copy-assign: nothing for the same array; otherwise count 0, exactly the
  // source count reserved when short (failing: left empty), every element
  // copied. Returns the destination.
  template <class Element>
  static EngineArray* Copy(EngineArray* destination, const EngineArray& source) {
    if (destination == &source) return destination;
    constexpr uint32_t word = ElementWordOf<Element>();
    destination->count = 0;
    if (destination->capacity < source.count && !destination->Reserve(source.count, word)) return destination;
    for (int32_t i = 0; i < source.count; ++i) ArrayAt<Element>(*destination, i) = ArrayAt<Element>(source, i);
    destination->count = source.count;
    return destination;
  }
};

struct NavBuildVector {
  alignas(16) float v[4] = {};
};

// What a built mesh keeps of its build: the build digest (its entries of a
// name and two values, the per-category counts, the settings and the placed
// links). One type, under the digest's name; the old names stay findable.
using NavGeneratedElement = NavPlacedLink;
using NavBuildName = NavDigestEntry;
using NavBuildPart = NavBuildDigest;

}  // namespace engine

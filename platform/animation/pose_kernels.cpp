#include "platform/animation/pose_kernels.h"

namespace engine::posemath {

const WideKernels* ActiveWideKernels() {
#if defined(__x86_64__) || defined(__i386__)
  static const WideKernels* const kernels = [] {
    __builtin_cpu_init();  // also when first asked from another library's start-up
    return __builtin_cpu_supports("avx2") ? &Avx2Kernels() : nullptr;
  }();
  return kernels;
#else
  return nullptr;
#endif
}

}  // namespace engine::posemath

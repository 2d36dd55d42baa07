# The animation runtime's wide pose loops are built for AVX2 in a source of
# their own; the runtime runs them only where the processor has AVX2.
# -ffp-contract=off keeps their roundings those of the SSE2 loops.
set_source_files_properties(${CMAKE_SOURCE_DIR}/platform/animation/pose_kernels_avx2.cpp
  PROPERTIES COMPILE_OPTIONS "-mavx2;-ffp-contract=off")

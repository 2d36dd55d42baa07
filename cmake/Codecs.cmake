# The texture kernels are built four times from one source, each with its own
# instruction set. -ffp-contract=off everywhere keeps every rounding as
# written, so that the SSE2, SSE4.1 and AVX variants agree bit for bit and
# only the AVX2 variant fuses (explicitly) its multiply-adds.
set(TEXTURE_KERNEL_DIR ${CMAKE_SOURCE_DIR}/codecs/texture)
set_source_files_properties(${TEXTURE_KERNEL_DIR}/kernels_sse2.cpp PROPERTIES COMPILE_OPTIONS "-msse2;-ffp-contract=off")
set_source_files_properties(${TEXTURE_KERNEL_DIR}/kernels_sse41.cpp PROPERTIES COMPILE_OPTIONS "-msse4.1;-ffp-contract=off")
set_source_files_properties(${TEXTURE_KERNEL_DIR}/kernels_avx.cpp PROPERTIES COMPILE_OPTIONS "-mavx;-ffp-contract=off")
set_source_files_properties(${TEXTURE_KERNEL_DIR}/kernels_avx2.cpp PROPERTIES COMPILE_OPTIONS "-mavx2;-mfma;-ffp-contract=off")

# The program's codec report compiles a small shader with the shader compiler.
target_link_libraries(game PRIVATE shaderc)

# The texture kernels are built four times from one source, each with its own
# instruction set. -ffp-contract=off everywhere keeps every rounding as
# written, so that the SSE2, SSE4.1 and AVX variants agree bit for bit and
# only the AVX2 variant fuses (explicitly) its multiply-adds.
# -fno-trapping-math changes no value (the kernels read no floating-point
# exception flags); without it the compiler keeps a select on a float
# comparison as a branch, and the lane loops of such selects stay scalar.
set(TEXTURE_KERNEL_DIR ${CMAKE_SOURCE_DIR}/codecs/texture)
set_source_files_properties(${TEXTURE_KERNEL_DIR}/kernels_sse2.cpp PROPERTIES COMPILE_OPTIONS "-msse2;-ffp-contract=off;-fno-trapping-math")
set_source_files_properties(${TEXTURE_KERNEL_DIR}/kernels_sse41.cpp PROPERTIES COMPILE_OPTIONS "-msse4.1;-ffp-contract=off;-fno-trapping-math")
set_source_files_properties(${TEXTURE_KERNEL_DIR}/kernels_avx.cpp PROPERTIES COMPILE_OPTIONS "-mavx;-ffp-contract=off;-fno-trapping-math")
set_source_files_properties(${TEXTURE_KERNEL_DIR}/kernels_avx2.cpp PROPERTIES COMPILE_OPTIONS "-mavx2;-mfma;-ffp-contract=off;-fno-trapping-math")

# The shader compiler front end (static libraries that refer to each other).
# The program's codec report compiles a small shader with it, and the shader
# blob statistics tool the GLSL stages it is given; nothing in the engine
# library needs it.
set(SHADER_COMPILER_LIBS -Wl,--start-group glslang SPIRV MachineIndependent OSDependent
  GenericCodeGen OGLCompiler HLSL glslang-default-resource-limits SPIRV-Tools-opt SPIRV-Tools
  -Wl,--end-group Threads::Threads)
set(GLSL_COMPILER_SOURCE ${CMAKE_SOURCE_DIR}/app/glsl_compiler.cpp)
target_sources(game PRIVATE ${GLSL_COMPILER_SOURCE} ${CMAKE_SOURCE_DIR}/app/codec_report.cpp)
target_link_libraries(game PRIVATE ${SHADER_COMPILER_LIBS})
target_sources(shader_blob_stats PRIVATE ${GLSL_COMPILER_SOURCE})
target_link_libraries(shader_blob_stats PRIVATE ${SHADER_COMPILER_LIBS})

# `cmake --install` puts the library, its headers, a CMake package
# (find_package(GameRuntime) gives the target GameRuntime::gameruntime) and a
# pkg-config file (gameruntime) under the prefix:
#   lib/libgameruntime.so
#   include/gameruntime/<folder>/...h   (included as "core/entity/entity.h")
#   lib/cmake/GameRuntime/              GameRuntimeConfig.cmake and its version
#   lib/pkgconfig/gameruntime.pc
# Both descriptions find the prefix from where they lie, so an installed
# copy may be moved as a whole.
include(CMakePackageConfigHelpers)

install(TARGETS gameruntime LIBRARY DESTINATION lib)
foreach(folder IN LISTS ENGINE_FOLDERS)
  install(DIRECTORY ${CMAKE_SOURCE_DIR}/${folder}/ DESTINATION include/gameruntime/${folder}
    FILES_MATCHING PATTERN "*.h")
endforeach()
# The session recording's generated message classes.
install(DIRECTORY ${CMAKE_BINARY_DIR}/generated/ DESTINATION include/gameruntime
  FILES_MATCHING PATTERN "*.h")

configure_file(${CMAKE_SOURCE_DIR}/cmake/GameRuntimeConfig.cmake.in
  ${CMAKE_BINARY_DIR}/package/GameRuntimeConfig.cmake @ONLY)
write_basic_package_version_file(${CMAKE_BINARY_DIR}/package/GameRuntimeConfigVersion.cmake
  VERSION ${PROJECT_VERSION} COMPATIBILITY SameMinorVersion)
install(FILES ${CMAKE_BINARY_DIR}/package/GameRuntimeConfig.cmake
  ${CMAKE_BINARY_DIR}/package/GameRuntimeConfigVersion.cmake DESTINATION lib/cmake/GameRuntime)
configure_file(${CMAKE_SOURCE_DIR}/cmake/gameruntime.pc.in ${CMAKE_BINARY_DIR}/package/gameruntime.pc @ONLY)
install(FILES ${CMAKE_BINARY_DIR}/package/gameruntime.pc DESTINATION lib/pkgconfig)

# Installs the build into a temporary prefix, builds an example against the
# installed copy twice (through find_package(GameRuntime) and through
# pkg-config) and runs both builds; removes the prefix at the end.
#   cmake -DBUILD_DIR=... -DSOURCE_DIR=... -DEXAMPLE=<example .cpp> -DWORK=<folder>
#         [-DEXTRA_FLAGS=<the sanitizer flags the library was built with>] -P install_check.cmake
file(REMOVE_RECURSE ${WORK})
set(prefix ${WORK}/prefix)
function(run_step what)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE code OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT code EQUAL 0)
    file(REMOVE_RECURSE ${WORK})
    message(FATAL_ERROR "${what} failed (${code}):\n${out}\n${err}")
  endif()
  set(step_output "${out}${err}" PARENT_SCOPE)
endfunction()

run_step("cmake --install" ${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${prefix})
foreach(file lib/libgameruntime.so include/gameruntime/core/entity/entity.h
        lib/cmake/GameRuntime/GameRuntimeConfig.cmake lib/pkgconfig/gameruntime.pc)
  if(NOT EXISTS ${prefix}/${file})
    file(REMOVE_RECURSE ${WORK})
    message(FATAL_ERROR "the install lacks ${file}")
  endif()
endforeach()

# find_package
run_step("configuring against the installed package" ${CMAKE_COMMAND}
  -S ${SOURCE_DIR}/tests/support/install_consumer -B ${WORK}/consumer -G Ninja
  -DCMAKE_PREFIX_PATH=${prefix} -DEXAMPLE=${EXAMPLE} -DCMAKE_BUILD_TYPE=Release
  "-DCMAKE_CXX_FLAGS=${EXTRA_FLAGS}" "-DCMAKE_EXE_LINKER_FLAGS=${EXTRA_FLAGS}")
run_step("building against the installed package" ${CMAKE_COMMAND} --build ${WORK}/consumer)
run_step("running the package build" ${WORK}/consumer/consumer)
message("find_package build ran:\n${step_output}")

# pkg-config
set(ENV{PKG_CONFIG_PATH} ${prefix}/lib/pkgconfig)
run_step("pkg-config" pkg-config --cflags --libs gameruntime)
string(STRIP "${step_output}" flags)
separate_arguments(flags UNIX_COMMAND "${flags}")
separate_arguments(extra UNIX_COMMAND "${EXTRA_FLAGS}")
run_step("building with pkg-config's flags" c++ ${extra} ${EXAMPLE} -o ${WORK}/pc_consumer ${flags})
run_step("running the pkg-config build" ${WORK}/pc_consumer)
message("pkg-config build ran:\n${step_output}")
file(REMOVE_RECURSE ${WORK})

# Runs a program and checks how it ended: cmake -DPROGRAM=... -DARGS=a;b
# -DEXPECT_EXIT=zero|nonzero -DEXPECT_OUTPUT=<regex> [-DEXPECT_ABSENT=<regex>]
# -DWORKDIR=... [-DSANDBOX=<folder>] -P expect_run.cmake
# The regular expressions are matched against standard output and standard
# error together; EXPECT_ABSENT must not match.
#
# With SANDBOX the program runs in a fresh folder made under it, in which
# every entry of WORKDIR but its build folder is linked: what the run writes
# under build/ (its report, frames, sound and pictures) is this test's own
# and never lands where another test or a person's run writes. The folder
# goes when the test passes; a failed test's stays to be looked at.
set(run_dir ${WORKDIR})
if(DEFINED SANDBOX)
  file(MAKE_DIRECTORY ${SANDBOX})
  execute_process(COMMAND mktemp -d ${SANDBOX}/run.XXXXXX OUTPUT_VARIABLE run_dir
    OUTPUT_STRIP_TRAILING_WHITESPACE RESULT_VARIABLE made)
  if(NOT made EQUAL 0)
    message(FATAL_ERROR "no folder of its own could be made under ${SANDBOX}")
  endif()
  file(GLOB entries RELATIVE ${WORKDIR} ${WORKDIR}/*)
  foreach(entry ${entries})
    if(NOT entry STREQUAL "build")
      file(CREATE_LINK ${WORKDIR}/${entry} ${run_dir}/${entry} SYMBOLIC)
    endif()
  endforeach()
endif()
execute_process(COMMAND ${PROGRAM} ${ARGS}
  WORKING_DIRECTORY ${run_dir}
  RESULT_VARIABLE code OUTPUT_VARIABLE out ERROR_VARIABLE err)
message("exit code ${code}\n--- output\n${out}--- errors\n${err}")
set(failure "")
if(EXPECT_EXIT STREQUAL "zero" AND NOT code EQUAL 0)
  set(failure "expected exit code 0, got ${code}")
elseif(EXPECT_EXIT STREQUAL "nonzero" AND code EQUAL 0)
  set(failure "expected a failing exit code, got 0")
elseif(NOT "${out}${err}" MATCHES "${EXPECT_OUTPUT}")
  set(failure "the output does not match '${EXPECT_OUTPUT}'")
elseif(DEFINED EXPECT_ABSENT AND "${out}${err}" MATCHES "${EXPECT_ABSENT}")
  set(failure "the output matches '${EXPECT_ABSENT}'")
endif()
if(NOT failure STREQUAL "")
  if(DEFINED SANDBOX)
    string(APPEND failure " (the run's folder: ${run_dir})")
  endif()
  message(FATAL_ERROR "${failure}")
endif()
if(DEFINED SANDBOX)
  file(REMOVE_RECURSE ${run_dir})
endif()

# Runs a program and checks how it ended: cmake -DPROGRAM=... -DARGS=a;b
# -DEXPECT_EXIT=zero|nonzero -DEXPECT_OUTPUT=<regex> [-DEXPECT_ABSENT=<regex>]
# -DWORKDIR=... -P expect_run.cmake
# The regular expressions are matched against standard output and standard
# error together; EXPECT_ABSENT must not match.
execute_process(COMMAND ${PROGRAM} ${ARGS}
  WORKING_DIRECTORY ${WORKDIR}
  RESULT_VARIABLE code OUTPUT_VARIABLE out ERROR_VARIABLE err)
message("exit code ${code}\n--- output\n${out}--- errors\n${err}")
if(EXPECT_EXIT STREQUAL "zero" AND NOT code EQUAL 0)
  message(FATAL_ERROR "expected exit code 0, got ${code}")
elseif(EXPECT_EXIT STREQUAL "nonzero" AND code EQUAL 0)
  message(FATAL_ERROR "expected a failing exit code, got 0")
endif()
if(NOT "${out}${err}" MATCHES "${EXPECT_OUTPUT}")
  message(FATAL_ERROR "the output does not match '${EXPECT_OUTPUT}'")
endif()
if(DEFINED EXPECT_ABSENT AND "${out}${err}" MATCHES "${EXPECT_ABSENT}")
  message(FATAL_ERROR "the output matches '${EXPECT_ABSENT}'")
endif()

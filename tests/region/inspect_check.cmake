# Runs `trelm pack FIXTURE rich.rgn` and `trelm inspect rich.rgn` in WORK_DIR (a relative file
# name keeps the directory out of the output) and compares the printed JSON with EXPECTED.
# Variables: TRELM, FIXTURE, EXPECTED, WORK_DIR.
file(MAKE_DIRECTORY ${WORK_DIR})
execute_process(COMMAND ${TRELM} pack ${FIXTURE} rich.rgn WORKING_DIRECTORY ${WORK_DIR}
                RESULT_VARIABLE packed)
if(NOT packed EQUAL 0)
  message(FATAL_ERROR "trelm pack failed: ${packed}")
endif()
execute_process(COMMAND ${TRELM} inspect rich.rgn WORKING_DIRECTORY ${WORK_DIR}
                OUTPUT_FILE ${WORK_DIR}/rich.inspect.json RESULT_VARIABLE inspected)
if(NOT inspected EQUAL 0)
  message(FATAL_ERROR "trelm inspect failed: ${inspected}")
endif()
execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files ${WORK_DIR}/rich.inspect.json ${EXPECTED}
                RESULT_VARIABLE differs)
if(NOT differs EQUAL 0)
  message(FATAL_ERROR "trelm inspect output ${WORK_DIR}/rich.inspect.json differs from ${EXPECTED}")
endif()

# twfmt: the formatter's command-line test tool, and the cheap formatter
# comparisons with CPython registered with ctest (a fixed sample; the full
# standard-library run is `tests/diff/format_check.py --full`).
add_executable(twfmt ${CMAKE_SOURCE_DIR}/tools/twfmt/main.cc)
target_link_libraries(twfmt PRIVATE tw_format tw_front Threads::Threads)
set_target_properties(twfmt PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR})

if(TW_PYTHON)
  foreach(minor 12 13)
    add_test(NAME diff_format_${minor}_sample
      COMMAND ${TW_PYTHON} ${CMAKE_SOURCE_DIR}/tests/diff/format_check.py --minor ${minor}
              --twfmt $<TARGET_FILE:twfmt> --work ${CMAKE_BINARY_DIR}/format-check-${minor})
    set_tests_properties(diff_format_${minor}_sample PROPERTIES LABELS diff TIMEOUT 300)
  endforeach()
endif()

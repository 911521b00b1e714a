# twfmt: the formatter's command-line test tool, and the formatter
# comparisons with CPython registered with ctest: per grammar a sample run
# (every build) and a full run (release builds; the whole standard library
# and a third-party tree, tens of minutes). Each exits with 77, counted as
# skipped, unless the run has its size: the full one when TW_FULL=1, the
# sample one otherwise.
add_executable(twfmt ${CMAKE_SOURCE_DIR}/tools/twfmt/main.cc)
target_link_libraries(twfmt PRIVATE tw_format tw_front Threads::Threads)
set_target_properties(twfmt PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR})

if(TW_PYTHON)
  set(tw_format_sizes sample)
  if(NOT TW_SANITIZE)
    list(APPEND tw_format_sizes full)
  endif()
  foreach(minor 12 13)
    foreach(size ${tw_format_sizes})
      add_test(NAME diff_format_${minor}_${size}
        COMMAND ${TW_PYTHON} ${CMAKE_SOURCE_DIR}/tests/diff/format_check.py --minor ${minor} --only ${size}
                --twfmt $<TARGET_FILE:twfmt> --work ${CMAKE_BINARY_DIR}/format-check-${minor}-${size})
      set_tests_properties(diff_format_${minor}_${size} PROPERTIES LABELS diff SKIP_RETURN_CODE 77)
    endforeach()
    set_tests_properties(diff_format_${minor}_sample PROPERTIES TIMEOUT 300)
    if(NOT TW_SANITIZE)
      set_tests_properties(diff_format_${minor}_full PROPERTIES TIMEOUT 3600)
    endif()
  endforeach()
endif()

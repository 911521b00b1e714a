# twfmt: the formatter's command-line test tool, and the formatter
# comparisons with CPython registered with ctest. Release builds register per
# grammar a sample run and a full run (the whole standard library and a
# third-party tree, tens of minutes); each exits with 77, counted as skipped,
# unless the run has its size: the full one when TW_FULL=1, the sample one
# otherwise. Sanitizer builds run the sample always, and never the full run.
# Release builds also register a full run over code rewritten with blanks
# inside its brackets.
add_executable(twfmt ${CMAKE_SOURCE_DIR}/tools/twfmt/main.cc)
target_link_libraries(twfmt PRIVATE tw_format tw_front Threads::Threads)
set_target_properties(twfmt PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR})

if(TW_PYTHON)
  if(TW_SANITIZE)
    set(tw_format_runs "sample:--sample")
    # The sanitizers look for memory faults, which the formatter's paths
    # show at a few widths as well as at all of them: unless TW_FULL=1, five
    # widths from 40 to 120 and none, without the sweep of every width from
    # 40 to 200 that the release build runs (a quarter of the time).
    set(tw_format_extra --sampled-widths none,40,60,88,120)
  else()
    set(tw_format_runs "sample:--only=sample" "full:--only=full")
    set(tw_format_extra)
  endif()
  foreach(minor 12 13)
    foreach(run ${tw_format_runs})
      string(REPLACE ":" ";" run "${run}")
      list(GET run 0 size)
      list(GET run 1 choice)
      add_test(NAME diff_format_${minor}_${size}
        COMMAND ${TW_PYTHON} ${CMAKE_SOURCE_DIR}/tests/diff/format_check.py --minor ${minor} ${choice}
                --twfmt $<TARGET_FILE:twfmt> --work ${CMAKE_BINARY_DIR}/format-check-${minor}-${size}
                ${tw_format_extra})
      # Among the longest: started early.
      set_tests_properties(diff_format_${minor}_${size} PROPERTIES LABELS diff SKIP_RETURN_CODE 77 COST 300)
    endforeach()
    set_tests_properties(diff_format_${minor}_sample PROPERTIES TIMEOUT 300)
    if(NOT TW_SANITIZE)
      set_tests_properties(diff_format_${minor}_full PROPERTIES TIMEOUT 3600)
      # The same files rewritten with blanks just inside their brackets, at
      # the widths users pick: formatting must measure such lines as it will
      # write them. Full size only.
      add_test(NAME diff_format_spaced_${minor}_full
        COMMAND ${TW_PYTHON} ${CMAKE_SOURCE_DIR}/tests/diff/format_check.py --minor ${minor} --only=full
                --spaced-brackets --site-packages --widths 40,60,79,88 --sweep "" --notebooks 0
                --twfmt $<TARGET_FILE:twfmt> --work ${CMAKE_BINARY_DIR}/format-check-spaced-${minor})
      set_tests_properties(diff_format_spaced_${minor}_full PROPERTIES LABELS diff SKIP_RETURN_CODE 77 TIMEOUT 3600)
    endif()
  endforeach()
endif()

# Compile verdicts and symbol tables of the three standard libraries under
# each grammar version, against that version's CPython. Parts 0-5 of each
# library; the dumps read 6 and 7 (see dump.cmake).
foreach(minor 12 13 14)
  math(EXPR check_sample "${minor} - 12")
  math(EXPR symtable_sample "${minor} - 12 + 3")
  tw_add_difftest(check ${minor} SAMPLE ${check_sample} --corpus stdlib-12 --corpus stdlib-13 --corpus stdlib-14)
  tw_add_difftest(symtable ${minor} SAMPLE ${symtable_sample}
                  --corpus stdlib-12 --corpus stdlib-13 --corpus stdlib-14)
endforeach()

# Random modules dense in scopes and compile-time rules (see
# gen_scope_programs.py), under each grammar version. A sampled run compares
# every 3rd module, each grammar version from another start, so that the
# three together read every module in each mode; a full run compares them all.
set(TW_SCOPE_PROGRAMS ${CMAKE_BINARY_DIR}/scope-programs)
add_test(NAME scope_programs_gen
  COMMAND ${TW_PYTHON} ${CMAKE_SOURCE_DIR}/tests/diff/gen_scope_programs.py --out ${TW_SCOPE_PROGRAMS} --count 1500)
set_tests_properties(scope_programs_gen PROPERTIES FIXTURES_SETUP scope_programs LABELS diff TIMEOUT 120)
foreach(minor 12 13 14)
  math(EXPR first "${minor} - 12")
  foreach(mode check symtable)
    add_test(NAME diff_${mode}_${minor}_scope_programs
      COMMAND ${TW_PYTHON} ${CMAKE_SOURCE_DIR}/tests/diff/difftest.py ${mode} --minor ${minor}
              --twfront $<TARGET_FILE:twfront> --cache ${CMAKE_SOURCE_DIR}/build/oracle-cache
              --files ${TW_SCOPE_PROGRAMS}/list.txt --sample 3:${first})
    set_tests_properties(diff_${mode}_${minor}_scope_programs
      PROPERTIES FIXTURES_REQUIRED scope_programs LABELS diff TIMEOUT 900)
  endforeach()
endforeach()

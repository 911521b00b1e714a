# The parser against CPython: every standard-library file gives the same
# ast.dump (with positions) or the same syntax error, under its own grammar
# version and under another one. Under grammar 3.N the sample (12 + 6 - N) mod 8
# of the library (6, 7 and 0): with the compile checks' 0-5 every file of each
# library is read on every run.
tw_add_difftest(dump 12 SAMPLE 6 --corpus stdlib-12 --positions)
tw_add_difftest(dump 13 SAMPLE 7 --corpus stdlib-13 --positions)
tw_add_difftest(dump 14 SAMPLE 0 --corpus stdlib-14 --positions)
tw_add_difftest(dump 13 SAMPLE 7 --corpus stdlib-12 --positions)
tw_add_difftest(dump 12 SAMPLE 6 --corpus stdlib-14 --positions)
tw_add_difftest(dump 13 SAMPLE 7 --corpus stdlib-14 --positions)
tw_add_difftest(dump 12 SAMPLE 6 --corpus stdlib-13 --positions)

# 3.14's grammar on the 3.12 standard library: the 3.14 oracle (pyodide) reads
# a copy of it in the oracle cache.
if(NOT TW_SANITIZE)
  add_test(NAME dump_stdlib_copy_12
    COMMAND ${TW_PYTHON} ${CMAKE_SOURCE_DIR}/tests/diff/stdlib_copy.py 12 ${CMAKE_BINARY_DIR}/stdlib-copy-12.txt
            --cache ${CMAKE_SOURCE_DIR}/build/oracle-cache)
  set_tests_properties(dump_stdlib_copy_12 PROPERTIES FIXTURES_SETUP stdlibcopy12 LABELS diff TIMEOUT 300)
  tw_add_difftest(dump 14 SAMPLE 0 --files stdlib-copy-12.txt --positions)
  set_tests_properties(diff_dump_14_files_stdlibcopy12txt_positions PROPERTIES FIXTURES_REQUIRED stdlibcopy12)
endif()

# The source snippets that CPython's own test suites (3.12.1 and 3.13.0)
# pass to compile(), exec(), eval(), ast.parse() and their syntax-error
# helpers (tests/diff/extract_snippets.py), against each grammar version's
# CPython: verdicts, trees (with positions) and symbol tables. CI compares
# every 10th snippet; with TW_FULL=1 in the environment all of them. Any
# verdict or tree difference fails, as do message or position differences
# beyond 2% of CPython's refusals. Release build only, like the other
# front-end oracle differentials.
if(NOT TW_SANITIZE)
  set(TW_SNIPPETS_DIR ${CMAKE_BINARY_DIR}/snippets)
  add_test(NAME snippets_gen
    COMMAND ${TW_PYTHON} ${CMAKE_SOURCE_DIR}/tests/diff/extract_snippets.py ${TW_SNIPPETS_DIR})
  # Nine tests wait for it: started first.
  set_tests_properties(snippets_gen PROPERTIES FIXTURES_SETUP snippets LABELS diff TIMEOUT 900 COST 1000)
  foreach(minor 12 13 14)
    foreach(mode check dump symtable)
      set(extra)
      if(mode STREQUAL "dump")
        set(extra --positions)
      endif()
      add_test(NAME diff_${mode}_${minor}_snippets
        COMMAND ${TW_PYTHON} ${CMAKE_SOURCE_DIR}/tests/diff/difftest.py ${mode} --minor ${minor}
                --twfront $<TARGET_FILE:twfront> --cache ${CMAKE_SOURCE_DIR}/build/oracle-cache
                --files ${TW_SNIPPETS_DIR}/snippets.txt --sample 10 --max-differ-percent 2 ${extra})
      set_tests_properties(diff_${mode}_${minor}_snippets
        PROPERTIES FIXTURES_REQUIRED snippets LABELS diff TIMEOUT 900)
    endforeach()
  endforeach()
endif()

# Generated modules dense in f-string and t-string format specs (see
# gen_fstring_specs.py): braces around nested fields, escapes under every
# prefix, conversions and self-documenting fields, specs over several lines.
# Verdicts and trees must match CPython's under each grammar; message or
# position differences of modules both refuse are tolerated on up to 2% of
# the refusals (second-pass messages of broken fields). A normal run
# compares every 3rd module, the three versions of a mode each from another
# start, so that together they read them all; a full run compares them all.
set(TW_FSTRING_SPECS ${CMAKE_BINARY_DIR}/fstring-specs)
add_test(NAME fstring_specs_gen
  COMMAND ${TW_PYTHON} ${CMAKE_SOURCE_DIR}/tests/diff/gen_fstring_specs.py --out ${TW_FSTRING_SPECS})
set_tests_properties(fstring_specs_gen PROPERTIES FIXTURES_SETUP fstring_specs LABELS diff TIMEOUT 120)
foreach(minor 12 13 14)
  foreach(mode dump check)
    math(EXPR first "${minor} - 12")
    set(extra)
    if(mode STREQUAL "dump")
      set(extra --positions)
      math(EXPR first "(${first} + 1) % 3")
    endif()
    add_test(NAME diff_${mode}_${minor}_fstring_specs
      COMMAND ${TW_PYTHON} ${CMAKE_SOURCE_DIR}/tests/diff/difftest.py ${mode} --minor ${minor}
              --twfront $<TARGET_FILE:twfront> --cache ${CMAKE_SOURCE_DIR}/build/oracle-cache
              --files ${TW_FSTRING_SPECS}/list.txt --sample 3:${first} --max-differ-percent 2 ${extra})
    set_tests_properties(diff_${mode}_${minor}_fstring_specs
      PROPERTIES FIXTURES_REQUIRED fstring_specs LABELS diff TIMEOUT 900)
  endforeach()
endforeach()

# Modules whose blocks nest about as deep as CPython allows, in every kind of
# code unit (see gen_block_programs.py): verdicts and trees under each
# grammar version. A sampled run compares every 10th program, each grammar
# version from another start; with TW_FULL=1 all of them.
# 3.12.1 itself crashes on some deep generators and coroutines, which its
# list leaves out.
set(TW_BLOCK_PROGRAMS ${CMAKE_BINARY_DIR}/block-programs)
add_test(NAME block_programs_gen
  COMMAND ${TW_PYTHON} ${CMAKE_SOURCE_DIR}/tests/diff/gen_block_programs.py --out ${TW_BLOCK_PROGRAMS} --count 2000)
set_tests_properties(block_programs_gen PROPERTIES FIXTURES_SETUP block_programs LABELS diff TIMEOUT 120)
foreach(minor 12 13 14)
  math(EXPR first "${minor} - 12")
  set(list list.txt)
  if(minor EQUAL 12)
    set(list list-12.txt)
  endif()
  foreach(mode check dump)
    add_test(NAME diff_${mode}_${minor}_block_programs
      COMMAND ${TW_PYTHON} ${CMAKE_SOURCE_DIR}/tests/diff/difftest.py ${mode} --minor ${minor}
              --twfront $<TARGET_FILE:twfront> --cache ${CMAKE_SOURCE_DIR}/build/oracle-cache
              --files ${TW_BLOCK_PROGRAMS}/${list} --sample 10:${first})
    set_tests_properties(diff_${mode}_${minor}_block_programs
      PROPERTIES FIXTURES_REQUIRED block_programs LABELS diff TIMEOUT 900)
  endforeach()
endforeach()

# Syntax-error corpora against CPython: the sources that CPython's own test
# files expect to be refused (test_syntax, test_exceptions, test_fstring,
# test_patma, test_type_params, test_positional_only_arg; 3.14 reuses the 3.13
# ones) plus tests/diff/corpus/extra.txt, and 10000 single-token mutations of
# each version's standard library (a sampled run: the first 2500 of them).
# The first entry writes the corpora into the build folder and asks each
# oracle once (answers cached in build/oracle-cache); it fails when an
# extraction yields too few refusals. The sanitizer build writes only those
# of 3.12 and 3.13, which the lint pass's verdicts read there
# (tools/twlint/twlint.cmake).
# The comparisons fail on any verdict or tree difference and on message or
# position differences beyond 2% of CPython's refusals.
set(TW_CORPUS_DIR ${CMAKE_BINARY_DIR}/corpus)
set(minors)
if(TW_SANITIZE)
  set(minors --minor 12 --minor 13)
endif()
add_test(NAME corpus_errors_gen
  COMMAND ${TW_PYTHON} ${CMAKE_SOURCE_DIR}/tests/diff/corpus_gen.py ${TW_CORPUS_DIR} ${minors}
          --cache ${CMAKE_SOURCE_DIR}/build/oracle-cache --min-refusals 600 6000 --sample-mutations 2500)
# Many tests wait for it: started first.
set_tests_properties(corpus_errors_gen PROPERTIES FIXTURES_SETUP errcorpus LABELS diff TIMEOUT 900 COST 1000)

# The comparisons need `twfront dump`, which needs the dump writer.
option(TW_ERROR_CORPORA "compare twfront dump with CPython on the syntax-error corpora" ON)
if(TW_ERROR_CORPORA AND EXISTS ${CMAKE_SOURCE_DIR}/front/tree/dump.h AND NOT TW_SANITIZE)
  foreach(minor 12 13 14)
    foreach(kind tests mutations)
      tw_add_difftest(dump ${minor} --files corpus/${kind}-${minor}.txt --max-differ-percent 2)
      set_tests_properties(diff_dump_${minor}_files_corpus${kind}${minor}txt_maxdifferpercent_2
        PROPERTIES FIXTURES_REQUIRED errcorpus)
    endforeach()
  endforeach()
  # 3.12's grammar on the 3.13 snippets: the newer forms must be refused the 3.12 way.
  tw_add_difftest(dump 12 --files corpus/tests-13.txt --max-differ-percent 2)
  set_tests_properties(diff_dump_12_files_corpustests13txt_maxdifferpercent_2 PROPERTIES FIXTURES_REQUIRED errcorpus)
endif()

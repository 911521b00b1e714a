# twlint: the lint pipeline's command-line test tool, and the lint
# comparisons registered with ctest (cheap samples of the libraries; a full
# run, TW_FULL=1 or `tools/test.sh --full`, reads them whole).
add_executable(twlint ${CMAKE_SOURCE_DIR}/tools/twlint/main.cc)
target_link_libraries(twlint PRIVATE tw_lint tw_front Threads::Threads)
set_target_properties(twlint PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR})

# Verdicts: twlint gives None exactly for the files CPython refuses. A sample
# of each standard library here (the whole library on a full run); the
# syntax-error corpora of tests/cmake/dump_errors.cmake in full. By hand:
#   tests/diff/lint_verdicts.py --minor N --twlint build/twlint --corpus stdlib-N
foreach(minor 12 13)
  math(EXPR sample "${minor} - 12")
  add_test(NAME lint_verdicts_${minor}_stdlib_sample
    COMMAND ${TW_PYTHON} ${CMAKE_SOURCE_DIR}/tests/diff/lint_verdicts.py --minor ${minor}
            --twlint $<TARGET_FILE:twlint> --corpus stdlib-${minor} --sample 8:${sample}
            --cache ${CMAKE_SOURCE_DIR}/build/oracle-cache)
  set_tests_properties(lint_verdicts_${minor}_stdlib_sample PROPERTIES LABELS diff TIMEOUT 300)
  add_test(NAME lint_verdicts_${minor}_corpora
    COMMAND ${TW_PYTHON} ${CMAKE_SOURCE_DIR}/tests/diff/lint_verdicts.py --minor ${minor}
            --twlint $<TARGET_FILE:twlint> --files ${CMAKE_BINARY_DIR}/corpus/tests-${minor}.txt
            --files ${CMAKE_BINARY_DIR}/corpus/mutations-${minor}.txt
            --cache ${CMAKE_SOURCE_DIR}/build/oracle-cache)
  set_tests_properties(lint_verdicts_${minor}_corpora PROPERTIES FIXTURES_REQUIRED errcorpus LABELS diff TIMEOUT 300)
endforeach()

# Peers: every compatible code against the peer it follows -- flake8 over
# 3.11.7's library, ruff's WebAssembly build over 3.12.1's and 3.13.0's -- on
# every 40th library file and all the seeded files of tests/diff/lint_seeds
# (which hold the codes real code rarely triggers), held to 99% agreement
# outside tests/diff/lint_divergences.txt. About 20 s on two cores. The whole
# libraries take a few minutes (mostly flake8's): a full run (TW_FULL=1)
# reads them in lint_peers_sample, -DTW_LINT_PEERS_FULL=ON registers that run
# as lint_peers_full, or run
#   tests/diff/lint_peers.py --twlint build/twlint --fail-below 99
option(TW_LINT_PEERS_FULL "Register the lint comparison with its peers over whole standard libraries" OFF)
if(NOT TW_SANITIZE)
  add_test(NAME lint_peers_sample
    COMMAND ${TW_PYTHON} ${CMAKE_SOURCE_DIR}/tests/diff/lint_peers.py --twlint $<TARGET_FILE:twlint>
            --sample 40 --fail-below 99)
  # Started first: on a full run it is the longest test (minutes, flake8's
  # mostly), which would otherwise run alone at the end.
  set_tests_properties(lint_peers_sample PROPERTIES LABELS diff TIMEOUT 1800 COST 1000)
  if(TW_LINT_PEERS_FULL)
    add_test(NAME lint_peers_full
      COMMAND ${TW_PYTHON} ${CMAKE_SOURCE_DIR}/tests/diff/lint_peers.py --twlint $<TARGET_FILE:twlint>
              --fail-below 99)
    set_tests_properties(lint_peers_full PROPERTIES LABELS diff TIMEOUT 1800)
  endif()
  # The product seeds of tests/diff/gen_form_products.py (about 22,600
  # programs where typing's forms and the scope checker's bindings meet),
  # written to the build folder and compared with both peers under 3.12, 3.13
  # and 3.14, held to 99% agreement per code with what flake8 and ruff both
  # say. A full run only (TW_FULL=1): the peers take a few minutes on the
  # first run, then their rows come from build/lint-old-new-cache. By hand,
  # against an earlier build:
  #   tests/diff/lint_old_new.py --old OLD/twlint --new build/twlint --products build/form-products
  add_test(NAME lint_form_products
    COMMAND ${TW_PYTHON} ${CMAKE_SOURCE_DIR}/tests/diff/lint_old_new.py --full-only --old none
            --new $<TARGET_FILE:twlint> --products ${CMAKE_BINARY_DIR}/form-products --minor 12,13,14
            --fail-below 99)
  set_tests_properties(lint_form_products PROPERTIES LABELS diff TIMEOUT 1800 SKIP_RETURN_CODE 77 COST 900)
endif()

# Selections: a selection of codes alone gives exactly the rows of every
# code, filtered to it, under each grammar (the pipeline's shortcuts for
# narrow selections lose nothing): the committed seeds and every 20th file of
# each library (lint_old_new.py's); a full run reads the libraries and the
# product seeds whole (a few minutes). Under the sanitizers the seeds alone,
# which hold every shortcut's cases: the library sample there takes a
# minute and a half of a CI run for what the release build's run has shown.
if(TW_SANITIZE)
  set(TW_SELECTION_INPUTS)
else()
  set(TW_SELECTION_INPUTS --library all --sample 20
      --full-products ${CMAKE_BINARY_DIR}/form-products-selections)
endif()
add_test(NAME lint_selections
  COMMAND ${TW_PYTHON} ${CMAKE_SOURCE_DIR}/tests/diff/lint_selections.py --twlint $<TARGET_FILE:twlint>
          ${TW_SELECTION_INPUTS})
set_tests_properties(lint_selections PROPERTIES LABELS diff TIMEOUT 1800)

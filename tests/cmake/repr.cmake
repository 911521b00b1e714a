# repr() writers against CPython 3.12.1: every code point, the bytes escapes
# and about two million doubles. The first entry writes CPython's answers into
# build/ of the source tree, shared by every build folder (once; about 5 s), the second compares (under a second).
# Release build only, like the data-freshness check below.
if(NOT TW_SANITIZE)
  add_test(NAME repr_oracle_data
    COMMAND ${TW_PYTHON} ${CMAKE_SOURCE_DIR}/tests/diff/repr_oracle.py ${CMAKE_SOURCE_DIR}/build/repr-oracle)
  set_tests_properties(repr_oracle_data PROPERTIES FIXTURES_SETUP repr_oracle LABELS diff TIMEOUT 300)
  add_test(NAME repr_oracle COMMAND tw_front_tree_tests --gtest_brief=1 --gtest_filter=ReprOracle.*)
  set_tests_properties(repr_oracle PROPERTIES FIXTURES_REQUIRED repr_oracle LABELS diff
    ENVIRONMENT TW_REPR_ORACLE_DIR=${CMAKE_SOURCE_DIR}/build/repr-oracle)

  # The committed Unicode tables still match what the generator derives from
  # the three interpreters and the npm Unicode packages (about 4 s).
  add_test(NAME unicode_data_fresh COMMAND ${TW_PYTHON} ${CMAKE_SOURCE_DIR}/tools/gen/gen_unicode_data.py --check)
  set_tests_properties(unicode_data_fresh PROPERTIES LABELS diff TIMEOUT 300)
endif()

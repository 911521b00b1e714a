# The committed NFKC tables still match what the generator derives from
# CPython 3.13's unicodedata (about 3 s). Release build only.
if(NOT TW_SANITIZE)
  add_test(NAME nfkc_tables_fresh COMMAND ${TW_PYTHON} ${CMAKE_SOURCE_DIR}/tools/gen/gen_nfkc_tables.py --check)
  set_tests_properties(nfkc_tables_fresh PROPERTIES LABELS diff TIMEOUT 300)
endif()

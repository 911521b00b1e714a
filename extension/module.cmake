# The CPython extension module tidewright_core.abi3.so, built once against
# the limited API of 3.12 so that every later interpreter loads the same file,
# and its tests under each interpreter we have.
#
# The module needs only CPython's headers: it is not linked to libpython (the
# interpreter that loads it provides the symbols), and it exports nothing but
# its initialisation function.

find_program(TW_PYENV pyenv)
if(NOT TW_PYENV)
  message(STATUS "tidewright_core: pyenv not found, the extension module is not built")
  return()
endif()
function(tw_pyenv_prefix version out)
  execute_process(COMMAND ${TW_PYENV} prefix ${version} OUTPUT_VARIABLE prefix
                  OUTPUT_STRIP_TRAILING_WHITESPACE RESULT_VARIABLE rc ERROR_QUIET)
  if(rc EQUAL 0)
    set(${out} ${prefix} PARENT_SCOPE)
  else()
    set(${out} "" PARENT_SCOPE)
  endif()
endfunction()
tw_pyenv_prefix(3.12.1 TW_PY312_PREFIX)
tw_pyenv_prefix(3.13.0 TW_PY313_PREFIX)
if(NOT TW_PY312_PREFIX OR NOT EXISTS ${TW_PY312_PREFIX}/include/python3.12/Python.h)
  message(STATUS "tidewright_core: CPython 3.12.1 headers not found, the extension module is not built")
  return()
endif()

file(GLOB TW_MODULE_SOURCES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/extension/*.cc)
add_library(tidewright_core MODULE ${TW_MODULE_SOURCES})
target_compile_definitions(tidewright_core PRIVATE Py_LIMITED_API=0x030C0000)
target_include_directories(tidewright_core SYSTEM PRIVATE ${TW_PY312_PREFIX}/include/python3.12)
target_link_libraries(tidewright_core PRIVATE tw_style tw_lint tw_format)
# Only PyInit_tidewright_core leaves the module: the engine's own symbols
# (and those of the static libraries it links) stay inside, so two modules
# built from different revisions can never bind to each other's code.
set(TW_MODULE_EXPORTS ${CMAKE_SOURCE_DIR}/extension/exports.map)
target_link_options(tidewright_core PRIVATE -Wl,--version-script=${TW_MODULE_EXPORTS} -Wl,--exclude-libs,ALL)
# The C++ runtime is linked in, so that its thread-local state (the
# exception globals every throw touches, call_once's slots) is part of the
# module's own TLS block, which the initial-exec model places in static TLS:
# a new thread finds all of it carved from the stack it is handed, and a
# throw on a worker that starts while memory runs out raises std::bad_alloc
# instead of making glibc abort on a lazy TLS allocation (the interpreter
# does not load libstdc++ itself, so a shared one would be dlopen'ed along
# with the module and its TLS would be allocated lazily, per thread).
# The runtime's symbols stay inside (--exclude-libs above); the unwinder,
# libgcc_s, stays shared, since glibc's thread exit unwinds through it.
target_link_options(tidewright_core PRIVATE -static-libstdc++)
set_target_properties(tidewright_core PROPERTIES
  PREFIX ""
  OUTPUT_NAME tidewright_core
  SUFFIX ".abi3.so"
  LIBRARY_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}
  CXX_VISIBILITY_PRESET hidden
  VISIBILITY_INLINES_HIDDEN ON
  LINK_DEPENDS ${TW_MODULE_EXPORTS})

# Tests: the unittest suites of tests/module under each interpreter, and the
# check that every CPython symbol the module needs is in the 3.12 stable ABI.
set(TW_MODULE_TEST_ENV
  TW_MODULE_DIR=$<TARGET_FILE_DIR:tidewright_core>
  PYTHONDONTWRITEBYTECODE=1)
if(NOT TW_SANITIZE)
  # The count of malloc_trim calls, preloaded into the children of the tests
  # and benchmarks that ask whether a call handed memory back (the
  # sanitizers' runtimes are preloaded there instead, and those tests skip).
  add_library(tw_trim_counter SHARED ${CMAKE_SOURCE_DIR}/tests/module/trim_counter.cc)
  target_link_libraries(tw_trim_counter PRIVATE ${CMAKE_DL_LIBS})
  set_target_properties(tw_trim_counter PROPERTIES LIBRARY_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR})
  add_dependencies(tidewright_core tw_trim_counter)
  list(APPEND TW_MODULE_TEST_ENV TW_TRIM_COUNTER=$<TARGET_FILE:tw_trim_counter>)
endif()
if(TW_SANITIZE)
  # The interpreter is not built with the sanitizers, so their runtimes must
  # be loaded first; CPython keeps memory until exit on purpose, which the
  # leak checker would report as leaks of every test.
  if(CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    # clang's shared runtime holds both sanitizers.
    execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=libclang_rt.asan-x86_64.so
                    OUTPUT_VARIABLE TW_SANITIZER_RUNTIMES OUTPUT_STRIP_TRAILING_WHITESPACE)
  else()
    execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=libasan.so
                    OUTPUT_VARIABLE TW_LIBASAN OUTPUT_STRIP_TRAILING_WHITESPACE)
    execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=libubsan.so
                    OUTPUT_VARIABLE TW_LIBUBSAN OUTPUT_STRIP_TRAILING_WHITESPACE)
    set(TW_SANITIZER_RUNTIMES "${TW_LIBASAN}:${TW_LIBUBSAN}")
  endif()
  list(APPEND TW_MODULE_TEST_ENV
    "LD_PRELOAD=${TW_SANITIZER_RUNTIMES}"
    ASAN_OPTIONS=detect_leaks=0
    UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
    TW_SANITIZED=1)
endif()

# One test per suite file (module_312_resources for test_resources.py), so
# that ctest spreads the suites over the cores beside the other tests
# instead of running them one after the other at the end; each is started
# early (COST), being among the longest.
file(GLOB TW_MODULE_SUITES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tests/module/test_*.py)
foreach(minor 12 13)
  set(prefix ${TW_PY3${minor}_PREFIX})
  set(python ${prefix}/bin/python3.${minor})
  if(prefix AND EXISTS ${python})
    foreach(suite ${TW_MODULE_SUITES})
      get_filename_component(stem ${suite} NAME_WE)
      string(REGEX REPLACE "^test_" "" short ${stem})
      add_test(NAME module_3${minor}_${short}
        COMMAND ${python} -m unittest discover -s ${CMAKE_SOURCE_DIR}/tests/module -p "${stem}.py")
      set_tests_properties(module_3${minor}_${short} PROPERTIES
        LABELS module TIMEOUT 600 COST 500
        ENVIRONMENT "${TW_MODULE_TEST_ENV};TW_EXPECT_GRAMMAR=3.${minor}")
    endforeach()
    # Judged by the clock, so started alone: beside other suites a busy
    # machine delays the child's threads by seconds. First of all (COST),
    # so that no running tests have to end before it starts.
    add_test(NAME module_interrupt_3${minor}
      COMMAND ${python} -m unittest timed_interrupt
      WORKING_DIRECTORY ${CMAKE_SOURCE_DIR}/tests/module)
    set_tests_properties(module_interrupt_3${minor} PROPERTIES
      LABELS module TIMEOUT 300 RUN_SERIAL TRUE COST 10000
      ENVIRONMENT "${TW_MODULE_TEST_ENV};TW_EXPECT_GRAMMAR=3.${minor}")
  endif()
endforeach()

add_test(NAME module_stable_abi
  COMMAND ${TW_PY312_PREFIX}/bin/python3.12 ${CMAKE_SOURCE_DIR}/tests/module/stable_abi_check.py
          $<TARGET_FILE:tidewright_core> ${TW_PY312_PREFIX}/lib/python3.12/test/test_stable_abi_ctypes.py)
# Under the sanitizers with the runtime the module tests preload, which
# the module then finds among its libraries.
set_tests_properties(module_stable_abi PROPERTIES LABELS module ENVIRONMENT "${TW_MODULE_TEST_ENV}")

# Each interpreter's standard library against CPython's own verdicts (a
# few seconds per interpreter on two cores). A sampled run sweeps every 4th
# file, 3.12 and 3.13 from different starts, through a tree of links to
# them (tests/diff/sample_tree.py); a full run every file. Release build
# only: under the sanitizers the same sweep takes minutes and adds nothing
# the suites above do not already exercise.
if(NOT TW_SANITIZE)
  foreach(minor 12 13)
    set(prefix ${TW_PY3${minor}_PREFIX})
    set(python ${prefix}/bin/python3.${minor})
    if(prefix AND EXISTS ${python})
      set(tree ${CMAKE_BINARY_DIR}/stdlib-sample-3${minor})
      math(EXPR first "(${minor} - 12) * 2")
      add_test(NAME module_stdlib_sample_3${minor}
        COMMAND ${TW_PYTHON} ${CMAKE_SOURCE_DIR}/tests/diff/sample_tree.py ${prefix}/lib/python3.${minor} ${tree}
                --sample 4:${first})
      set_tests_properties(module_stdlib_sample_3${minor} PROPERTIES
        FIXTURES_SETUP stdlib_sample_3${minor} LABELS module TIMEOUT 120)
      add_test(NAME module_stdlib_3${minor}
        COMMAND ${python} ${CMAKE_SOURCE_DIR}/tests/module/stdlib_sweep.py ${tree})
      set_tests_properties(module_stdlib_3${minor} PROPERTIES
        FIXTURES_REQUIRED stdlib_sample_3${minor} LABELS module TIMEOUT 900 ENVIRONMENT "${TW_MODULE_TEST_ENV}")
    endif()
  endforeach()
endif()

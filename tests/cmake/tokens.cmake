# Whole standard libraries tokenize exactly as each version's tokenize does.
tw_add_difftest(tokens 12 --corpus stdlib-12)
tw_add_difftest(tokens 13 --corpus stdlib-13)
tw_add_difftest(tokens 14 --corpus stdlib-14)

# The syntax-error corpora (written by corpus_errors_gen, see dump_errors.cmake):
# CPython's own refused snippets and single-token mutations of each stdlib.
foreach(minor 12 13 14)
  foreach(kind tests mutations)
    tw_add_difftest(tokens ${minor} --files corpus/${kind}-${minor}.txt)
    set_tests_properties(diff_tokens_${minor}_files_corpus${kind}${minor}txt PROPERTIES FIXTURES_REQUIRED errcorpus)
  endforeach()
endforeach()

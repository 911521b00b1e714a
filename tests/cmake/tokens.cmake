# Whole standard libraries tokenize exactly as each version's tokenize does.
# The answers are large (some 300 MB of text per version), so a full run
# compares each library in four shards to bound the memory of one
# comparison; a sampled run compares its sample in shard 0 and skips the
# others. Each reads the library's sample 7, 0 or 1 (not the one the dump of
# the same grammar reads), or the whole library on a full run.
foreach(minor 12 13 14)
  math(EXPR sample "(${minor} - 12 + 7) % 8")
  foreach(shard 0 1 2 3)
    tw_add_difftest(tokens ${minor} SAMPLE ${sample} --corpus stdlib-${minor} --shard ${shard}/4)
  endforeach()
endforeach()

# The syntax-error corpora (written by corpus_errors_gen, see dump_errors.cmake):
# CPython's own refused snippets and single-token mutations of each stdlib.
foreach(minor 12 13 14)
  foreach(kind tests mutations)
    tw_add_difftest(tokens ${minor} --files corpus/${kind}-${minor}.txt)
    if(NOT TW_SANITIZE)
      set_tests_properties(diff_tokens_${minor}_files_corpus${kind}${minor}txt PROPERTIES FIXTURES_REQUIRED errcorpus)
    endif()
  endforeach()
endforeach()

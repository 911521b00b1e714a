# Compile verdicts and symbol tables of the three standard libraries under
# each grammar version, against that version's CPython.
foreach(minor 12 13 14)
  tw_add_difftest(check ${minor} --corpus stdlib-12 --corpus stdlib-13 --corpus stdlib-14)
  tw_add_difftest(symtable ${minor} --corpus stdlib-12 --corpus stdlib-13 --corpus stdlib-14)
endforeach()

# The parser against CPython: every standard-library file gives the same
# ast.dump (with positions) or the same syntax error, under its own grammar
# version and under another one.
tw_add_difftest(dump 12 --corpus stdlib-12 --positions)
tw_add_difftest(dump 13 --corpus stdlib-13 --positions)
tw_add_difftest(dump 14 --corpus stdlib-14 --positions)
tw_add_difftest(dump 13 --corpus stdlib-12 --positions)
tw_add_difftest(dump 12 --corpus stdlib-14 --positions)

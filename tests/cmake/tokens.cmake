# Whole standard libraries tokenize exactly as each version's tokenize does.
tw_add_difftest(tokens 12 --corpus stdlib-12)
tw_add_difftest(tokens 13 --corpus stdlib-13)
tw_add_difftest(tokens 14 --corpus stdlib-14)

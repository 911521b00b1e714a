# Module-level dels of builtins: one that surely runs takes the builtin away
# from the rest of the module and its functions (a second del included);
# one in an arm that may not run does not.
for _ in range(2):
    del print
if __name__:
    del len
match __name__:
    case '1':
        del repr
try:
    pass
except ValueError:
    del hash
with open('f'):
    del min
print(len, repr, hash)


def f():
    return min, print


del print

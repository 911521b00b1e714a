"""Formatted, valid code of about `megabytes` megabytes, for the large-call
tests and the memory benchmark: the source of its generator (children of
both run it too) and the generator itself."""

import textwrap

GENERATOR = textwrap.dedent("""\
    def unit(i):
        return (f"def unit_{i:06d}(alpha, beta=None, *rest, **options):\\n"
                f"    \\"\\"\\"Unit {i}.\\"\\"\\"\\n"
                f"    total = [alpha, beta, {{'key': alpha, 'other': (beta, rest)}}]\\n"
                f"    if options.get('flag'):\\n"
                f"        return sum(x for x in rest if x) + len(total)\\n"
                f"    return total\\n\\n\\n")
    def source_of(megabytes):
        return "".join(unit(i) for i in range(int(megabytes * 1e6) // len(unit(0))))
""")

exec(GENERATOR)

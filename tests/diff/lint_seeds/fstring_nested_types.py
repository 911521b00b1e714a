# f-strings without placeholders that only the escapes of a string nested
# in a string type make, two strings deep too: F541 at the outermost string
# (ruff reports them at the start of the file), under every selection.
from typing import List, Optional, TypeAlias, cast

a1: "List['f\\'a\\'']"
a2: "List['\\x66\\x27a\\x27']"
a3: "List['\\146\\47a\\47']"
a4: "List['\\N{LATIN SMALL LETTER F}\\N{APOSTROPHE}a\\N{APOSTROPHE}']"
a5: "List['\\u0066\\u0027a\\u0027']"
a6: "List['f\\\n\\'a\\'']"
a7: r"List['f\'a\'']"
a8: "List['f" "\\'a\\'']"
a9: "List['List[\\'f\\\\\\'a\\\\\\'\\']']"


def f1(a: "Optional['f\\'a\\'']") -> "List['\\x66\\x27a\\x27']":
    return a


b1 = cast("List['f\\'a\\'']", 1)
B2: TypeAlias = "List['\\146\\47a\\47']"
B3 = List["Optional['f\\'a\\'']"]

# An escaped f before no quote, and an escaped f-string with a placeholder.
c1: "List['\\x66a']"
c2: "List['f\\'{a1}\\'']"

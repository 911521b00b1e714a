# Columns of the names in string annotations (F821). A string written as it
# stands (one literal, no escapes) gives the names on its first line their
# own column past prefix and quotes, nested strings included (ruff's; pyflakes
# gives the outermost string's), and its names on later lines the outermost
# string's column, on the string's first line (pyflakes'; ruff reports them
# on their own lines). The names of a string with escapes, a line
# continuation or implicit concatenation, or nested in one, stand at that
# string, where both peers put them. Every line must compile under 3.11.
from typing import List
a: "Undef1"
b: r"Undef2"
c: """Undef3"""
d: "List['Undef4']"
e: "List[\"Undef5\"]"
f: "Undef6" "[int]"
g: """List[
    Undef7]"""
h: '''\
Undef8'''
i: "List[ 'Undef9' ]"
j: r"List['\x55ndef10']"
k: "List['''Undef11''']"
ll: "List[\
Undef12]"
m: (
    "List["
    "Undef13]"
)
n: """
List['Undef14']"""
o: u"Undef15"
p: "List[List['Undef16']]"
q: "List[r'Undef17']"
r: 'List["List[\'Undef18\']"]'

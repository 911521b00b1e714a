"""Seeds: names bound and read around annotations, augmented assignments,
deletions in try statements and submodule imports rebound in another arm."""
from typing import List, NamedTuple, TypedDict

try:
    import xml
    import xml.dom
except ImportError:
    xml = None

record: TypedDict("Record", {"field": int})
pairs: List[NamedTuple("Pair", [("left", int), ("right", str)])]
width: (height := 1)
print(height)
limit: int


def uses_dom():
    return xml.dom.minidom


def check(value):
    return value < limit


def accumulate(items):
    for item in items:
        total += item


def walrus_local():
    size: (unit := int) = 3
    return size


def annotated_only():
    count: int
    count[0] = 1


def deleted_in_try():
    name = 1
    try:
        del name
    finally:
        pass
    return name

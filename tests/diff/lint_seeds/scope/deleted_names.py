"""`del` of names that the deleting scope does not bind."""
import os

limit = 1
cache = {}
seen = set()
counter = 0
registry = {}


def reset():
    del limit


class Settings:
    del cache
    retries = 3

    def clear(self):
        del retries


def outer():
    depth = 1

    def inner():
        del depth
    return inner, depth


async def close():
    del print


def compound(stream):
    for _ in stream:
        del seen
    try:
        del seen
    except NameError:
        pass
    with stream:
        del seen
    match stream:
        case 1:
            del seen
    if stream:
        del seen
    while stream:
        del seen


if os.sep:
    def conditional():
        del seen


def declared():
    global counter, missing
    del counter
    del missing


def enclosing():
    level = 1

    def nested():
        nonlocal level
        del level
    return nested


class Registry:
    global registry
    del registry


def early():
    del late


def declares():
    global late
    late = 1


def declared_first():
    global first
    first = 1


def after():
    del first


def own(param):
    value: int
    del value, param


class Namespace:
    slot: int
    del slot, __module__, __qualname__


del repr


def read_then_deleted():
    print(limit)
    del limit


def deleted_then_read():
    limit = 2
    del limit
    print(limit)


def handler_rebinds_then_read():
    try:
        pass
    except ValueError as limit:
        limit = 3
    print(limit)


def deleted_read_bound_again():
    limit = 4
    del limit
    print(limit)
    limit = 5
    return limit

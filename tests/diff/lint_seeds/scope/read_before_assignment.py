"""Locals read before their assignment while an outer binding exists."""
import logging

counter = 0
log = logging.getLogger(__name__)


def bump():
    print(counter)
    counter = 1
    return counter


def configure(level):
    log.setLevel(level)
    log = None
    return log


def fine():
    global counter
    print(counter)
    counter = 2


class Holder:
    value = 1

    def method(self):
        print(value)
        value = 2
        return value

"""Reads that reach past what shadows them, and what `del` leaves bound."""
import os.path
import os.path
from asyncio import sleep


class Retrying:
    sleep: object

    def __init__(self, sleep=sleep):
        self.sleep = sleep


def parse(data):
    kind = type(data)
    type = kind.__name__
    return type


def measure(items):
    for item in items:
        print(len(item))
        len = 5


def drain(queue):
    item = queue.get()
    while item is not None:
        del item
        item = queue.get()


count = 1
while False:
    del count
print(count, os)

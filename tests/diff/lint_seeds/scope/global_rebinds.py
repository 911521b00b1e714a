"""Module imports that functions and a class declare global and rebind:
each stays the module's binding, unused (F401) unless read elsewhere, and
redefined (F811) by a later import in another function."""
import abc
import csv
import io
import json
import os
import re
import shutil
import sys


def assigns():
    global os
    os = 1
    return os


def deletes():
    global sys
    del sys


def imports():
    global json
    import json


def loops():
    global re
    for re in range(3):
        pass


def withs():
    global io
    with open("x") as io:
        pass


def walrus():
    global abc
    (abc := 5)


class Body:
    global csv
    csv = 1


def redefines():
    import os


def read_elsewhere():
    global shutil
    shutil = None


def reader():
    return shutil

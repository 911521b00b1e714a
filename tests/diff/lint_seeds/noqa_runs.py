# A noqa comment at the end of a multi-line string or of a statement
# continued by a backslash covers every line of it: a comment cannot stand
# anywhere else there. Nothing below is reported. Every line must compile
# under Python 3.11 to 3.13.
import os, \
    sys  # noqa: E401
import json, \
    re  # noqa: E401, F401
print(os, sys)


def percent():
    msg = """
    %s
    """ % (1, 2)  # noqa: F507
    return msg


def dot_format():
    return """
    {}
    """.format(1, 2)  # noqa: F523


def placeholders():
    return f"""
    abc
    """  # noqa: F541


def unused_string():
    unused = """
    abc
    """  # noqa: F841


def unused_continued():
    unused = \
        1  # noqa: F841


x = 1
import csv, \
    io  # noqa: E401, E402, F401
import os, \
    sys  # noqa: E401, E402, F811

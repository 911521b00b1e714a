# A file-level noqa comment after code silences nothing: both peers still
# report the unused import. Every line must compile under Python 3.11 to 3.13.
import os
x = 1  # flake8: noqa
y = 2  # ruff: noqa

# A noqa comment at the end of a run of lines joined by a backslash or by a
# multi-line string, for a finding on the run's first line: both flake8
# and ruff read it for the whole run (not across brackets). Each shape
# with no comment, a bare one, one per code and one for another code;
# every line compiles under Python 3.11 to 3.13.
w = 0

# backslash
v1 = undefined_1 + \
    1
v2 = undefined_2 + \
    1  # noqa
v3 = undefined_3 + \
    1  # noqa: F821
v4 = undefined_4 + \
    1  # noqa: E711
v5 = undefined_5 + \
    1  # noqa: E501
v6 = undefined_6 + \
    1  # NOQA:F821,E711

# backslash, two statements
v7 = undefined_7; \
w7 = 1
v8 = undefined_8; \
w8 = 1  # noqa
v9 = undefined_9; \
w9 = 1  # noqa: F821
v10 = undefined_10; \
w10 = 1  # noqa: E711
v11 = undefined_11; \
w11 = 1  # noqa: E501
v12 = undefined_12; \
w12 = 1  # NOQA:F821,E711

# backslash, comparison
v13 = (w == None) + \
    1
v14 = (w == None) + \
    1  # noqa
v15 = (w == None) + \
    1  # noqa: F821
v16 = (w == None) + \
    1  # noqa: E711
v17 = (w == None) + \
    1  # noqa: E501
v18 = (w == None) + \
    1  # NOQA:F821,E711

# assigned string
v19 = undefined_19 + """
"""
v20 = undefined_20 + """
"""  # noqa
v21 = undefined_21 + """
"""  # noqa: F821
v22 = undefined_22 + """
"""  # noqa: E711
v23 = undefined_23 + """
"""  # noqa: E501
v24 = undefined_24 + """
"""  # NOQA:F821,E711

# string in a call, code after it
v25 = undefined_25("""
""").strip()
v26 = undefined_26("""
""").strip()  # noqa
v27 = undefined_27("""
""").strip()  # noqa: F821
v28 = undefined_28("""
""").strip()  # noqa: E711
v29 = undefined_29("""
""").strip()  # noqa: E501
v30 = undefined_30("""
""").strip()  # NOQA:F821,E711

# f-string
v31 = f"""{undefined_31}
"""
v32 = f"""{undefined_32}
"""  # noqa
v33 = f"""{undefined_33}
"""  # noqa: F821
v34 = f"""{undefined_34}
"""  # noqa: E711
v35 = f"""{undefined_35}
"""  # noqa: E501
v36 = f"""{undefined_36}
"""  # NOQA:F821,E711

# nested f-string
v37 = f"""{f'{undefined_37}'}
"""
v38 = f"""{f'{undefined_38}'}
"""  # noqa
v39 = f"""{f'{undefined_39}'}
"""  # noqa: F821
v40 = f"""{f'{undefined_40}'}
"""  # noqa: E711
v41 = f"""{f'{undefined_41}'}
"""  # noqa: E501
v42 = f"""{f'{undefined_42}'}
"""  # NOQA:F821,E711

# string then backslash
v43 = undefined_43 + """
""" + \
    ""
v44 = undefined_44 + """
""" + \
    ""  # noqa
v45 = undefined_45 + """
""" + \
    ""  # noqa: F821
v46 = undefined_46 + """
""" + \
    ""  # noqa: E711
v47 = undefined_47 + """
""" + \
    ""  # noqa: E501
v48 = undefined_48 + """
""" + \
    ""  # NOQA:F821,E711

# function returning a string
def f49():
    return undefined_49 or """
    """
def f50():
    return undefined_50 or """
    """  # noqa
def f51():
    return undefined_51 or """
    """  # noqa: F821
def f52():
    return undefined_52 or """
    """  # noqa: E711
def f53():
    return undefined_53 or """
    """  # noqa: E501
def f54():
    return undefined_54 or """
    """  # NOQA:F821,E711

# brackets
v55 = (undefined_55 +
    1)
v56 = (undefined_56 +
    1)  # noqa
v57 = (undefined_57 +
    1)  # noqa: F821
v58 = (undefined_58 +
    1)  # noqa: E711
v59 = (undefined_59 +
    1)  # noqa: E501
v60 = (undefined_60 +
    1)  # NOQA:F821,E711

# brackets around a string
v61 = (undefined_61,
    """
""")
v62 = (undefined_62,
    """
""")  # noqa
v63 = (undefined_63,
    """
""")  # noqa: F821
v64 = (undefined_64,
    """
""")  # noqa: E711
v65 = (undefined_65,
    """
""")  # noqa: E501
v66 = (undefined_66,
    """
""")  # NOQA:F821,E711

# Reads that raise UnboundLocalError, which both peers miss or misname: the
# name is a local of the function (assigned further down, or bound by the
# statement that reads it), so the read before its binding is F823.
x: int
y = 1


def annotated_only():
    print(x)
    x = 1
    return x


def class_over_its_base():
    class y(y):
        pass
    return y


def class_over_its_metaclass():
    class y(metaclass=y):
        pass
    return y


def read_import_del():
    print(y)
    import y
    del y


def read_def_del():
    print(y)

    def y():
        pass
    del y

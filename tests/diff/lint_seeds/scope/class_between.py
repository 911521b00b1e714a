# A method's binding over an import of the module, with a binding of the
# class body between them: no redefinition, no loop shadowing.
class C:
    pkg = None
    def m(self):
        import pkg
        for pkg in ():
            pass
if __name__:
    import pkg

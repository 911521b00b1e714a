# Seeded findings of the %-format and str.format checks (F501-F509,
# F521-F525): real code rarely gets these wrong, so the peer comparison
# brings its own cases. Every line must compile under Python 3.11 to 3.13.
a = b = c = d = x = y = 1
args = ()
kwargs = {}

"%" % x
"%(a" % x
"%y" % x
"%s %s" % (a,)
"%(a)s" % (1, 2)
"%s %s" % {"a": 1}
"%(a)s %(b)s" % {"a": 1, "c": 2}
"%(a)s %s" % x
"%*d" % {"a": 1}
"hello" % x
"%s %s" % (a, *args)
"%(a)s %(b)s" % {"a": 1, "c": 2, **kwargs}
"%.*f" % (2, x)
"%lld %hd" % (x, y)
"%ld %Lf" % (x, y)
"%(a)%" % {"a": 1}
"%5%" % ()
"%s %l%" % (x,)

"{".format()
"}".format()
"{a".format()
"{a{b}".format()
"{a!rx}".format()
"{:{a:{b}}}".format()
"{} {1}".format(a, b)
"{0} {0}".format(a, b)
"{a}".format(b=1)
"{}".format(*args)
"{} {}".format(1)
"{x.y[0]}".format(x=1)
"{:{}}".format(x, 10)
"{}{}{}{}{}{}{}{}{}{}{}".format()
"{0}{0}".format(1, a=1, **kwargs)
"{a}".format(b=1, **kwargs)
"{0.}".format(1)
"{0[]}".format(1)
"{0[a]x}".format(1)
"{0:{1.}}".format(1, 2)
"{0.}".format(*args, 1, a=1)
"{.real} {[0][1].imag}".format(x, y)

# bytes take %-formatting with str's rules (and %b), and raise the same
# errors at run time, so every %-format check reads them too.
b"%" % x
b"%(a" % x
b"%y" % x
b"%s %s" % (a,)
b"%(a)s" % (1, 2)
b"%s %s" % {"a": 1}
b"%(a)s %(b)s" % {"a": 1, "c": 2}
b"%(a)s %s" % x
b"%*d" % {"a": 1}
b"%b %a %r" % (x, y, a)

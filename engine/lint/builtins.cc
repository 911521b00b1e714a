// Builtin-name tables; see builtins.h for why they are per version.
#include "engine/lint/builtins.h"

#include <array>
#include <string>
#include <vector>

namespace tw::engine::builtins {
namespace {

// `dir(builtins)` of CPython 3.12, in sorted order.
constexpr std::string_view EMBEDDED = R"names(ArithmeticError
AssertionError
AttributeError
BaseException
BaseExceptionGroup
BlockingIOError
BrokenPipeError
BufferError
BytesWarning
ChildProcessError
ConnectionAbortedError
ConnectionError
ConnectionRefusedError
ConnectionResetError
DeprecationWarning
EOFError
Ellipsis
EncodingWarning
EnvironmentError
Exception
ExceptionGroup
False
FileExistsError
FileNotFoundError
FloatingPointError
FutureWarning
GeneratorExit
IOError
ImportError
ImportWarning
IndentationError
IndexError
InterruptedError
IsADirectoryError
KeyError
KeyboardInterrupt
LookupError
MemoryError
ModuleNotFoundError
NameError
None
NotADirectoryError
NotImplemented
NotImplementedError
OSError
OverflowError
PendingDeprecationWarning
PermissionError
ProcessLookupError
RecursionError
ReferenceError
ResourceWarning
RuntimeError
RuntimeWarning
StopAsyncIteration
StopIteration
SyntaxError
SyntaxWarning
SystemError
SystemExit
TabError
TimeoutError
True
TypeError
UnboundLocalError
UnicodeDecodeError
UnicodeEncodeError
UnicodeError
UnicodeTranslateError
UnicodeWarning
UserWarning
ValueError
Warning
ZeroDivisionError
__build_class__
__debug__
__doc__
__import__
__loader__
__name__
__package__
__spec__
abs
aiter
all
anext
any
ascii
bin
bool
breakpoint
bytearray
bytes
callable
chr
classmethod
compile
complex
copyright
credits
delattr
dict
dir
divmod
enumerate
eval
exec
exit
filter
float
format
frozenset
getattr
globals
hasattr
hash
help
hex
id
input
int
isinstance
issubclass
iter
len
license
list
locals
map
max
memoryview
min
next
object
oct
open
ord
pow
print
property
quit
range
repr
reversed
round
set
setattr
slice
sorted
staticmethod
str
sum
super
tuple
type
vars
zip)names";

// Names that `dir(builtins)` gains per version, beyond the embedded list.
// 3.13 added the finalization error and the interactive console's
// incomplete-input error; 3.14 (checked against pyodide's 3.14) adds none.
constexpr std::string_view ADDED_313[] = {"PythonFinalizationError", "_IncompleteInputError"};

// Parallel per-version arrays built together: the list keeps the names in order for callers that
// iterate, and the set holds the same names for lookup.
struct Tables {
  std::array<std::vector<std::string_view>, VERSION_COUNT> lists;
  std::array<tw::parse::FastHashSet<std::string_view>, VERSION_COUNT> sets;
};

// Splits at line feeds, drops one trailing carriage return and skips empty lines. The `<=` bound
// keeps a last line that has no terminator. Trace for "a\r\nb": the first line is "a\r", which
// becomes "a"; pos moves to 3, no further line feed is found, and "b" is kept. The views borrow
// from `text`.
std::vector<std::string_view> parse_list(std::string_view text) {
  std::vector<std::string_view> out;
  size_t pos = 0;
  while (pos <= text.size()) {
    size_t nl = text.find('\n', pos);
    if (nl == std::string_view::npos) nl = text.size();
    std::string_view line = text.substr(pos, nl - pos);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (!line.empty()) out.push_back(line);
    pos = nl + 1;
  }
  return out;
}

// Built on the first call under the language's thread-safe static initialisation. The object is
// heap-allocated and never destroyed, so references to it stay valid through program exit. Index 0
// holds the embedded list alone; every index from 1 up also appends the names of ADDED_313.
const Tables& tables() {
  static const Tables& t = *new Tables([] {
    Tables r;
    std::vector<std::string_view> base = parse_list(EMBEDDED);
    for (uint8_t v = 0; v < VERSION_COUNT; ++v) {
      r.lists[v] = base;
      if (v >= 1) r.lists[v].insert(r.lists[v].end(), std::begin(ADDED_313), std::end(ADDED_313));
      r.sets[v].insert(r.lists[v].begin(), r.lists[v].end());
    }
    return r;
  }());
  return t;
}

// Any index at or past VERSION_COUNT maps to the last table instead of reading out of bounds.
uint8_t clamp(uint8_t version) { return version < VERSION_COUNT ? version : VERSION_COUNT - 1; }

}  // namespace

// The raw newline-separated text, not split into names.
std::string_view embedded_list() { return EMBEDDED; }

// The span views the static table and stays valid for the program's lifetime.
std::span<const std::string_view> names(uint8_t version) { return tables().lists[clamp(version)]; }

const tw::parse::FastHashSet<std::string_view>& set(uint8_t version) { return tables().sets[clamp(version)]; }

// An exact, case-sensitive lookup in the clamped version's set.
bool contains(std::string_view name, uint8_t version) { return set(version).count(name) != 0; }

}  // namespace tw::engine::builtins

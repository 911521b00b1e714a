// CPython's verdicts on small sources, one row per source and version: the
// parser's setting (strict, byte columns) must give what compile() raises
// when the error is the tokenizer's, and the whole-file setting what the
// tokenize module raises. Expected values were taken from CPython 3.12.1,
// 3.13.0 and pyodide's 3.14 (an empty message: accepted).
#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "lexer/lexer.h"

namespace tw::lex {
namespace {

// Lexer is templated on its sink, and this one drops every token and keeps only a count, since
// these tests look only at the error verdict.
struct NullSink {
  size_t n = 0;
  void push(Token) { ++n; }
};

// An empty message means the source was accepted, and line and offset are then 0. Otherwise line
// is 1-based and offset is the column the setting reports. For "0b102", for example, that is 5,
// the '2'. The whole-file setting can report offset 0, as for "x = (1,".
struct Verdict {
  const char* message;
  uint32_t line;
  uint32_t offset;
};

// minor is the CPython minor version, which run maps to the lexer's version through version_index.
struct Row {
  const char* source;
  unsigned minor;
  Verdict compile;   // compile(source)
  Verdict tokenize;  // tokenize.generate_tokens
  // When this is false, compile() fails in the parser before any tokenizer error, so run checks
  // only the tokenize column for the row.
  bool compile_is_lexers = true;  // false: compile() reports a parser error first
};

// Each source appears once per version, 12, 13 and 14, and the rows differ where the versions do.
// For example, the escaped-quote hint appears from 13, t'x' is accepted only at 14, and "ub'x'" is
// a lexer error only at 14. The two settings also differ from each other. "012" and ")" fail in
// the strict setting but are accepted by the whole-file one. An unclosed bracket at end of input
// gives "'(' was never closed" in the strict setting and "unexpected EOF in multi-line statement"
// in the whole-file one.
const Row kRows[] = {
    {"0x", 12, {"invalid hexadecimal literal", 1, 2}, {"invalid hexadecimal literal", 1, 2}},
    {"0x", 13, {"invalid hexadecimal literal", 1, 2}, {"invalid hexadecimal literal", 1, 2}},
    {"0x", 14, {"invalid hexadecimal literal", 1, 2}, {"invalid hexadecimal literal", 1, 2}},
    {"0x_1\n", 12, {"", 0, 0}, {"", 0, 0}},
    {"0x_1\n", 13, {"", 0, 0}, {"", 0, 0}},
    {"0x_1\n", 14, {"", 0, 0}, {"", 0, 0}},
    {"0x__1", 12, {"invalid hexadecimal literal", 1, 3}, {"invalid hexadecimal literal", 1, 3}},
    {"0x__1", 13, {"invalid hexadecimal literal", 1, 3}, {"invalid hexadecimal literal", 1, 3}},
    {"0x__1", 14, {"invalid hexadecimal literal", 1, 3}, {"invalid hexadecimal literal", 1, 3}},
    {"0b102", 12, {"invalid digit '2' in binary literal", 1, 5}, {"invalid digit '2' in binary literal", 1, 5}},
    {"0b102", 13, {"invalid digit '2' in binary literal", 1, 5}, {"invalid digit '2' in binary literal", 1, 5}},
    {"0b102", 14, {"invalid digit '2' in binary literal", 1, 5}, {"invalid digit '2' in binary literal", 1, 5}},
    {"0o8", 12, {"invalid digit '8' in octal literal", 1, 3}, {"invalid digit '8' in octal literal", 1, 3}},
    {"0o8", 13, {"invalid digit '8' in octal literal", 1, 3}, {"invalid digit '8' in octal literal", 1, 3}},
    {"0o8", 14, {"invalid digit '8' in octal literal", 1, 3}, {"invalid digit '8' in octal literal", 1, 3}},
    {"1__0", 12, {"invalid decimal literal", 1, 2}, {"invalid decimal literal", 1, 2}},
    {"1__0", 13, {"invalid decimal literal", 1, 2}, {"invalid decimal literal", 1, 2}},
    {"1__0", 14, {"invalid decimal literal", 1, 2}, {"invalid decimal literal", 1, 2}},
    {"1_", 12, {"invalid decimal literal", 1, 2}, {"invalid decimal literal", 1, 2}},
    {"1_", 13, {"invalid decimal literal", 1, 2}, {"invalid decimal literal", 1, 2}},
    {"1_", 14, {"invalid decimal literal", 1, 2}, {"invalid decimal literal", 1, 2}},
    {"1e+x", 12, {"invalid decimal literal", 1, 3}, {"invalid decimal literal", 1, 3}},
    {"1e+x", 13, {"invalid decimal literal", 1, 3}, {"invalid decimal literal", 1, 3}},
    {"1e+x", 14, {"invalid decimal literal", 1, 3}, {"invalid decimal literal", 1, 3}},
    {"1e-", 12, {"invalid decimal literal", 1, 3}, {"invalid decimal literal", 1, 3}},
    {"1e-", 13, {"invalid decimal literal", 1, 3}, {"invalid decimal literal", 1, 3}},
    {"1e-", 14, {"invalid decimal literal", 1, 3}, {"invalid decimal literal", 1, 3}},
    {"012", 12, {"leading zeros in decimal integer literals are not permitted; use an 0o prefix for octal integers", 1, 1}, {"", 0, 0}},
    {"012", 13, {"leading zeros in decimal integer literals are not permitted; use an 0o prefix for octal integers", 1, 1}, {"", 0, 0}},
    {"012", 14, {"leading zeros in decimal integer literals are not permitted; use an 0o prefix for octal integers", 1, 1}, {"", 0, 0}},
    {"1abc", 12, {"invalid decimal literal", 1, 1}, {"", 0, 0}},
    {"1abc", 13, {"invalid decimal literal", 1, 1}, {"", 0, 0}},
    {"1abc", 14, {"invalid decimal literal", 1, 1}, {"", 0, 0}},
    {"0x1g", 12, {"invalid hexadecimal literal", 1, 3}, {"", 0, 0}},
    {"0x1g", 13, {"invalid hexadecimal literal", 1, 3}, {"", 0, 0}},
    {"0x1g", 14, {"invalid hexadecimal literal", 1, 3}, {"", 0, 0}},
    {"1jx", 12, {"invalid imaginary literal", 1, 2}, {"", 0, 0}},
    {"1jx", 13, {"invalid imaginary literal", 1, 2}, {"", 0, 0}},
    {"1jx", 14, {"invalid imaginary literal", 1, 2}, {"", 0, 0}},
    {"1if x else 2\n", 12, {"", 0, 0}, {"", 0, 0}},
    {"1if x else 2\n", 13, {"", 0, 0}, {"", 0, 0}},
    {"1if x else 2\n", 14, {"", 0, 0}, {"", 0, 0}},
    {"0o1_8", 12, {"invalid digit '8' in octal literal", 1, 5}, {"invalid digit '8' in octal literal", 1, 5}},
    {"0o1_8", 13, {"invalid digit '8' in octal literal", 1, 5}, {"invalid digit '8' in octal literal", 1, 5}},
    {"0o1_8", 14, {"invalid digit '8' in octal literal", 1, 5}, {"invalid digit '8' in octal literal", 1, 5}},
    {"0b", 12, {"invalid binary literal", 1, 2}, {"invalid binary literal", 1, 2}},
    {"0b", 13, {"invalid binary literal", 1, 2}, {"invalid binary literal", 1, 2}},
    {"0b", 14, {"invalid binary literal", 1, 2}, {"invalid binary literal", 1, 2}},
    {"0_7", 12, {"leading zeros in decimal integer literals are not permitted; use an 0o prefix for octal integers", 1, 1}, {"", 0, 0}},
    {"0_7", 13, {"leading zeros in decimal integer literals are not permitted; use an 0o prefix for octal integers", 1, 1}, {"", 0, 0}},
    {"0_7", 14, {"leading zeros in decimal integer literals are not permitted; use an 0o prefix for octal integers", 1, 1}, {"", 0, 0}},
    {"1.5_", 12, {"invalid decimal literal", 1, 4}, {"invalid decimal literal", 1, 4}},
    {"1.5_", 13, {"invalid decimal literal", 1, 4}, {"invalid decimal literal", 1, 4}},
    {"1.5_", 14, {"invalid decimal literal", 1, 4}, {"invalid decimal literal", 1, 4}},
    {"1e5_", 12, {"invalid decimal literal", 1, 4}, {"invalid decimal literal", 1, 4}},
    {"1e5_", 13, {"invalid decimal literal", 1, 4}, {"invalid decimal literal", 1, 4}},
    {"1e5_", 14, {"invalid decimal literal", 1, 4}, {"invalid decimal literal", 1, 4}},
    {"0o", 12, {"invalid octal literal", 1, 2}, {"invalid octal literal", 1, 2}},
    {"0o", 13, {"invalid octal literal", 1, 2}, {"invalid octal literal", 1, 2}},
    {"0o", 14, {"invalid octal literal", 1, 2}, {"invalid octal literal", 1, 2}},
    {"00\n", 12, {"", 0, 0}, {"", 0, 0}},
    {"00\n", 13, {"", 0, 0}, {"", 0, 0}},
    {"00\n", 14, {"", 0, 0}, {"", 0, 0}},
    {"0_0\n", 12, {"", 0, 0}, {"", 0, 0}},
    {"0_0\n", 13, {"", 0, 0}, {"", 0, 0}},
    {"0_0\n", 14, {"", 0, 0}, {"", 0, 0}},
    {"1_000.000_1e1_0j\n", 12, {"", 0, 0}, {"", 0, 0}},
    {"1_000.000_1e1_0j\n", 13, {"", 0, 0}, {"", 0, 0}},
    {"1_000.000_1e1_0j\n", 14, {"", 0, 0}, {"", 0, 0}},
    {"1.e5\n", 12, {"", 0, 0}, {"", 0, 0}},
    {"1.e5\n", 13, {"", 0, 0}, {"", 0, 0}},
    {"1.e5\n", 14, {"", 0, 0}, {"", 0, 0}},
    {"1..2\n", 12, {"invalid syntax", 1, 3}, {"", 0, 0}, false},
    {"1..2\n", 13, {"invalid syntax", 1, 3}, {"", 0, 0}, false},
    {"1..2\n", 14, {"invalid syntax", 1, 3}, {"", 0, 0}, false},
    {"x = 1\xc3\xa9""\n", 12, {"invalid syntax", 1, 6}, {"", 0, 0}, false},
    {"x = 1\xc3\xa9""\n", 13, {"invalid syntax", 1, 6}, {"", 0, 0}, false},
    {"x = 1\xc3\xa9""\n", 14, {"invalid syntax", 1, 6}, {"", 0, 0}, false},
    {"'abc\n", 12, {"unterminated string literal (detected at line 1)", 1, 1}, {"unterminated string literal (detected at line 1)", 1, 1}},
    {"'abc\n", 13, {"unterminated string literal (detected at line 1)", 1, 1}, {"unterminated string literal (detected at line 1)", 1, 1}},
    {"'abc\n", 14, {"unterminated string literal (detected at line 1)", 1, 1}, {"unterminated string literal (detected at line 1)", 1, 1}},
    {"'abc", 12, {"unterminated string literal (detected at line 1)", 1, 1}, {"unterminated string literal (detected at line 1)", 1, 1}},
    {"'abc", 13, {"unterminated string literal (detected at line 1)", 1, 1}, {"unterminated string literal (detected at line 1)", 1, 1}},
    {"'abc", 14, {"unterminated string literal (detected at line 1)", 1, 1}, {"unterminated string literal (detected at line 1)", 1, 1}},
    {"x = '''abc\n\n", 12, {"unterminated triple-quoted string literal (detected at line 2)", 1, 5}, {"unterminated triple-quoted string literal (detected at line 2)", 1, 5}},
    {"x = '''abc\n\n", 13, {"unterminated triple-quoted string literal (detected at line 2)", 1, 5}, {"unterminated triple-quoted string literal (detected at line 2)", 1, 5}},
    {"x = '''abc\n\n", 14, {"unterminated triple-quoted string literal (detected at line 2)", 1, 5}, {"unterminated triple-quoted string literal (detected at line 2)", 1, 5}},
    {"x = '''abc", 12, {"unterminated triple-quoted string literal (detected at line 1)", 1, 5}, {"unterminated triple-quoted string literal (detected at line 1)", 1, 5}},
    {"x = '''abc", 13, {"unterminated triple-quoted string literal (detected at line 1)", 1, 5}, {"unterminated triple-quoted string literal (detected at line 1)", 1, 5}},
    {"x = '''abc", 14, {"unterminated triple-quoted string literal (detected at line 1)", 1, 5}, {"unterminated triple-quoted string literal (detected at line 1)", 1, 5}},
    {"x = 'a\\'\n", 12, {"unterminated string literal (detected at line 1)", 1, 5}, {"unterminated string literal (detected at line 1)", 1, 5}},
    {"x = 'a\\'\n", 13, {"unterminated string literal (detected at line 1); perhaps you escaped the end quote?", 1, 5}, {"unterminated string literal (detected at line 1); perhaps you escaped the end quote?", 1, 5}},
    {"x = 'a\\'\n", 14, {"unterminated string literal (detected at line 1); perhaps you escaped the end quote?", 1, 5}, {"unterminated string literal (detected at line 1); perhaps you escaped the end quote?", 1, 5}},
    {"f'{x'\n", 12, {"f-string: expecting '}'", 1, 5}, {"f-string: expecting '}'", 1, 5}},
    {"f'{x'\n", 13, {"f-string: expecting '}'", 1, 5}, {"f-string: expecting '}'", 1, 5}},
    {"f'{x'\n", 14, {"f-string: expecting '}'", 1, 5}, {"f-string: expecting '}'", 1, 5}},
    {"f'abc\n", 12, {"unterminated f-string literal (detected at line 1)", 1, 1}, {"unterminated f-string literal (detected at line 1)", 1, 1}},
    {"f'abc\n", 13, {"unterminated f-string literal (detected at line 1)", 1, 1}, {"unterminated f-string literal (detected at line 1)", 1, 1}},
    {"f'abc\n", 14, {"unterminated f-string literal (detected at line 1)", 1, 1}, {"unterminated f-string literal (detected at line 1)", 1, 1}},
    {"f'}'\n", 12, {"f-string: single '}' is not allowed", 1, 3}, {"f-string: single '}' is not allowed", 1, 3}},
    {"f'}'\n", 13, {"f-string: single '}' is not allowed", 1, 3}, {"f-string: single '}' is not allowed", 1, 3}},
    {"f'}'\n", 14, {"f-string: single '}' is not allowed", 1, 3}, {"f-string: single '}' is not allowed", 1, 3}},
    {"f'{x:\n}'\n", 12, {"", 0, 0}, {"", 0, 0}},
    // 3.13.0 still accepts this; CPython refuses it from 3.13.4 on, as 3.14 does.
    {"f'{x:\n}'\n", 13, {"f-string: newlines are not allowed in format specifiers for single quoted f-strings", 1, 6}, {"f-string: newlines are not allowed in format specifiers for single quoted f-strings", 1, 6}},
    {"f'{x:\n}'\n", 14, {"f-string: newlines are not allowed in format specifiers for single quoted f-strings", 1, 6}, {"f-string: newlines are not allowed in format specifiers for single quoted f-strings", 1, 6}},
    {"f'''{x:\n}'''\n", 12, {"", 0, 0}, {"", 0, 0}},
    {"f'''{x:\n}'''\n", 13, {"", 0, 0}, {"", 0, 0}},
    {"f'''{x:\n}'''\n", 14, {"", 0, 0}, {"", 0, 0}},
    {"t'x'\n", 12, {"invalid syntax", 1, 2}, {"", 0, 0}, false},
    {"t'x'\n", 13, {"invalid syntax", 1, 2}, {"", 0, 0}, false},
    {"t'x'\n", 14, {"", 0, 0}, {"", 0, 0}},
    {"ub'x'\n", 12, {"invalid syntax", 1, 3}, {"", 0, 0}, false},
    {"ub'x'\n", 13, {"invalid syntax", 1, 3}, {"", 0, 0}, false},
    {"ub'x'\n", 14, {"'u' and 'b' prefixes are incompatible", 1, 1}, {"'u' and 'b' prefixes are incompatible", 1, 1}},
    {"Tb''\n", 12, {"invalid syntax", 1, 3}, {"", 0, 0}, false},
    {"Tb''\n", 13, {"invalid syntax", 1, 3}, {"", 0, 0}, false},
    {"Tb''\n", 14, {"'b' and 't' prefixes are incompatible", 1, 1}, {"'b' and 't' prefixes are incompatible", 1, 1}},
    {"x = (1,", 12, {"'(' was never closed", 1, 5}, {"unexpected EOF in multi-line statement", 1, 0}},
    {"x = (1,", 13, {"'(' was never closed", 1, 5}, {"unexpected EOF in multi-line statement", 1, 0}},
    {"x = (1,", 14, {"'(' was never closed", 1, 5}, {"unexpected EOF in multi-line statement", 1, 0}},
    {")", 12, {"unmatched ')'", 1, 1}, {"", 0, 0}},
    {")", 13, {"unmatched ')'", 1, 1}, {"", 0, 0}},
    {")", 14, {"unmatched ')'", 1, 1}, {"", 0, 0}},
    {"(]", 12, {"closing parenthesis ']' does not match opening parenthesis '('", 1, 2}, {"", 0, 0}},
    {"(]", 13, {"closing parenthesis ']' does not match opening parenthesis '('", 1, 2}, {"", 0, 0}},
    {"(]", 14, {"closing parenthesis ']' does not match opening parenthesis '('", 1, 2}, {"", 0, 0}},
    {"(\n]", 12, {"closing parenthesis ']' does not match opening parenthesis '(' on line 1", 2, 1}, {"", 0, 0}},
    {"(\n]", 13, {"closing parenthesis ']' does not match opening parenthesis '(' on line 1", 2, 1}, {"", 0, 0}},
    {"(\n]", 14, {"closing parenthesis ']' does not match opening parenthesis '(' on line 1", 2, 1}, {"", 0, 0}},
    {"(((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((", 12, {"too many nested parentheses", 1, 201}, {"too many nested parentheses", 1, 201}},
    {"(((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((", 13, {"too many nested parentheses", 1, 201}, {"too many nested parentheses", 1, 201}},
    {"(((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((", 14, {"too many nested parentheses", 1, 201}, {"too many nested parentheses", 1, 201}},
    {"a = $\n", 12, {"invalid syntax", 1, 5}, {"", 0, 0}, false},
    {"a = $\n", 13, {"invalid syntax", 1, 5}, {"", 0, 0}, false},
    {"a = $\n", 14, {"invalid syntax", 1, 5}, {"", 0, 0}, false},
    {"a\x0b""\n", 12, {"invalid non-printable character U+000B", 1, 2}, {"invalid non-printable character U+000B", 1, 2}},
    {"a\x0b""\n", 13, {"invalid non-printable character U+000B", 1, 2}, {"invalid non-printable character U+000B", 1, 2}},
    {"a\x0b""\n", 14, {"invalid non-printable character U+000B", 1, 2}, {"invalid non-printable character U+000B", 1, 2}},
    {"a\x1b""\n", 12, {"invalid non-printable character U+001B", 1, 2}, {"invalid non-printable character U+001B", 1, 2}},
    {"a\x1b""\n", 13, {"invalid non-printable character U+001B", 1, 2}, {"invalid non-printable character U+001B", 1, 2}},
    {"a\x1b""\n", 14, {"invalid non-printable character U+001B", 1, 2}, {"invalid non-printable character U+001B", 1, 2}},
    {"a\x7f""\n", 12, {"invalid non-printable character U+007F", 1, 2}, {"invalid non-printable character U+007F", 1, 2}},
    {"a\x7f""\n", 13, {"invalid non-printable character U+007F", 1, 2}, {"invalid non-printable character U+007F", 1, 2}},
    {"a\x7f""\n", 14, {"invalid non-printable character U+007F", 1, 2}, {"invalid non-printable character U+007F", 1, 2}},
    {"a\xe2\x82\xac"" = 1\n", 12, {"invalid character '\xe2\x82\xac""' (U+20AC)", 1, 2}, {"", 0, 0}},
    {"a\xe2\x82\xac"" = 1\n", 13, {"invalid character '\xe2\x82\xac""' (U+20AC)", 1, 2}, {"", 0, 0}},
    {"a\xe2\x82\xac"" = 1\n", 14, {"invalid character '\xe2\x82\xac""' (U+20AC)", 1, 2}, {"", 0, 0}},
    {"x\xc2\xa0"" = 1\n", 12, {"invalid non-printable character U+00A0", 1, 2}, {"", 0, 0}},
    {"x\xc2\xa0"" = 1\n", 13, {"invalid non-printable character U+00A0", 1, 2}, {"", 0, 0}},
    {"x\xc2\xa0"" = 1\n", 14, {"invalid non-printable character U+00A0", 1, 2}, {"", 0, 0}},
    {"\xef\xbb\xbf""x = 1\n", 12, {"invalid non-printable character U+FEFF", 1, 1}, {"", 0, 0}},
    {"\xef\xbb\xbf""x = 1\n", 13, {"invalid non-printable character U+FEFF", 1, 1}, {"", 0, 0}},
    {"\xef\xbb\xbf""x = 1\n", 14, {"invalid non-printable character U+FEFF", 1, 1}, {"", 0, 0}},
    {"if x:\n\ta\n        b\n", 12, {"inconsistent use of tabs and spaces in indentation", 3, 1}, {"inconsistent use of tabs and spaces in indentation", 3, 10}},
    {"if x:\n\ta\n        b\n", 13, {"inconsistent use of tabs and spaces in indentation", 3, 1}, {"inconsistent use of tabs and spaces in indentation", 3, 10}},
    {"if x:\n\ta\n        b\n", 14, {"inconsistent use of tabs and spaces in indentation", 3, 1}, {"inconsistent use of tabs and spaces in indentation", 3, 10}},
    {"if x:\n    a\n  b", 12, {"unindent does not match any outer indentation level", 3, 4}, {"unindent does not match any outer indentation level", 3, 4}},
    {"if x:\n    a\n  b", 13, {"unindent does not match any outer indentation level", 3, 4}, {"unindent does not match any outer indentation level", 3, 4}},
    {"if x:\n    a\n  b", 14, {"unindent does not match any outer indentation level", 3, 4}, {"unindent does not match any outer indentation level", 3, 4}},
    {"if x:\r\n    a\r\n  b\r\n", 12, {"unindent does not match any outer indentation level", 3, 4}, {"unindent does not match any outer indentation level", 3, 5}},
    {"if x:\r\n    a\r\n  b\r\n", 13, {"unindent does not match any outer indentation level", 3, 4}, {"unindent does not match any outer indentation level", 3, 5}},
    {"if x:\r\n    a\r\n  b\r\n", 14, {"unindent does not match any outer indentation level", 3, 4}, {"unindent does not match any outer indentation level", 3, 5}},
    {"x = 1 \\y\n", 12, {"unexpected character after line continuation character", 1, 8}, {"unexpected character after line continuation character", 1, 9}},
    {"x = 1 \\y\n", 13, {"unexpected character after line continuation character", 1, 8}, {"unexpected character after line continuation character", 1, 9}},
    {"x = 1 \\y\n", 14, {"unexpected character after line continuation character", 1, 8}, {"unexpected character after line continuation character", 1, 9}},
    {"x = 1\\", 12, {"unexpected EOF while parsing", 1, 7}, {"unexpected EOF in multi-line statement", 1, 7}},
    {"x = 1\\", 13, {"unexpected EOF while parsing", 1, 7}, {"unexpected EOF in multi-line statement", 1, 7}},
    {"x = 1\\", 14, {"unexpected EOF while parsing", 1, 7}, {"unexpected EOF in multi-line statement", 1, 7}},
    {"\\\n", 12, {"unexpected EOF while parsing", 1, 2}, {"unexpected EOF in multi-line statement", 1, 0}},
    {"\\\n", 13, {"unexpected EOF while parsing", 1, 2}, {"unexpected EOF in multi-line statement", 1, 0}},
    {"\\\n", 14, {"unexpected EOF while parsing", 1, 2}, {"unexpected EOF in multi-line statement", 1, 0}},
    {"(1 + \\\n", 12, {"'(' was never closed", 1, 1}, {"unexpected EOF in multi-line statement", 1, 7}},
    {"(1 + \\\n", 13, {"'(' was never closed", 1, 1}, {"unexpected EOF in multi-line statement", 1, 7}},
    {"(1 + \\\n", 14, {"'(' was never closed", 1, 1}, {"unexpected EOF in multi-line statement", 1, 7}},
    {"x = 1 + \\\n2 + \\\n", 12, {"unexpected EOF while parsing", 2, 6}, {"unexpected EOF in multi-line statement", 2, 16}},
    {"x = 1 + \\\n2 + \\\n", 13, {"unexpected EOF while parsing", 2, 6}, {"unexpected EOF in multi-line statement", 2, 16}},
    {"x = 1 + \\\n2 + \\\n", 14, {"unexpected EOF while parsing", 2, 6}, {"unexpected EOF in multi-line statement", 2, 16}},
    {"f'{x!r:>{w}}'\n", 12, {"", 0, 0}, {"", 0, 0}},
    {"f'{x!r:>{w}}'\n", 13, {"", 0, 0}, {"", 0, 0}},
    {"f'{x!r:>{w}}'\n", 14, {"", 0, 0}, {"", 0, 0}},
    {"f'{x:{y:{z}}}'\n", 12, {"", 0, 0}, {"", 0, 0}},
    {"f'{x:{y:{z}}}'\n", 13, {"", 0, 0}, {"", 0, 0}},
    {"f'{x:{y:{z}}}'\n", 14, {"", 0, 0}, {"", 0, 0}},
    {"f'a{{b}}c'\n", 12, {"", 0, 0}, {"", 0, 0}},
    {"f'a{{b}}c'\n", 13, {"", 0, 0}, {"", 0, 0}},
    {"f'a{{b}}c'\n", 14, {"", 0, 0}, {"", 0, 0}},
    {"f'\\N{BULLET} x'\n", 12, {"", 0, 0}, {"", 0, 0}},
    {"f'\\N{BULLET} x'\n", 13, {"", 0, 0}, {"", 0, 0}},
    {"f'\\N{BULLET} x'\n", 14, {"", 0, 0}, {"", 0, 0}},
    {"rf'\\N{BULLET} x'\n", 12, {"", 0, 0}, {"", 0, 0}},
    {"rf'\\N{BULLET} x'\n", 13, {"", 0, 0}, {"", 0, 0}},
    {"rf'\\N{BULLET} x'\n", 14, {"", 0, 0}, {"", 0, 0}},
    {"f\"{\"a\"}\"\n", 12, {"", 0, 0}, {"", 0, 0}},
    {"f\"{\"a\"}\"\n", 13, {"", 0, 0}, {"", 0, 0}},
    {"f\"{\"a\"}\"\n", 14, {"", 0, 0}, {"", 0, 0}},
    {"x = 'a\rb'\n", 12, {"unterminated string literal (detected at line 1)", 1, 5}, {"unterminated string literal (detected at line 1)", 1, 5}},  // tokenize splits lines at "\n" only
    {"x = 'a\rb'\n", 13, {"unterminated string literal (detected at line 1)", 1, 5}, {"unterminated string literal (detected at line 1)", 1, 5}},  // tokenize splits lines at "\n" only
    {"x = 'a\rb'\n", 14, {"unterminated string literal (detected at line 1)", 1, 5}, {"unterminated string literal (detected at line 1)", 1, 5}},  // tokenize splits lines at "\n" only
    {"x = 1\ry = 2\r", 12, {"", 0, 0}, {"", 0, 0}},
    {"x = 1\ry = 2\r", 13, {"", 0, 0}, {"", 0, 0}},
    {"x = 1\ry = 2\r", 14, {"", 0, 0}, {"", 0, 0}},
    {"x = f'{a:\\'}'\n", 12, {"", 0, 0}, {"", 0, 0}},
    {"x = f'{a:\\'}'\n", 13, {"", 0, 0}, {"", 0, 0}},
    {"x = f'{a:\\'}'\n", 14, {"", 0, 0}, {"", 0, 0}},
    {"\tif x:\n", 12, {"unexpected indent", 1, 1}, {"", 0, 0}, false},
    {"\tif x:\n", 13, {"unexpected indent", 1, 1}, {"", 0, 0}, false},
    {"\tif x:\n", 14, {"unexpected indent", 1, 1}, {"", 0, 0}, false},
    {"\xc3\xa9"" = 1\n", 12, {"", 0, 0}, {"", 0, 0}},
    {"\xc3\xa9"" = 1\n", 13, {"", 0, 0}, {"", 0, 0}},
    {"\xc3\xa9"" = 1\n", 14, {"", 0, 0}, {"", 0, 0}},
    {"x = '\xc3\xa9""' \\y\n", 12, {"unexpected character after line continuation character", 1, 10}, {"unexpected character after line continuation character", 1, 11}},
    {"x = '\xc3\xa9""' \\y\n", 13, {"unexpected character after line continuation character", 1, 10}, {"unexpected character after line continuation character", 1, 11}},
    {"x = '\xc3\xa9""' \\y\n", 14, {"unexpected character after line continuation character", 1, 10}, {"unexpected character after line continuation character", 1, 11}},
    {"if x:\n  \\y\n", 12, {"unexpected character after line continuation character", 2, 4}, {"unexpected character after line continuation character", 2, 5}},
    {"if x:\n  \\y\n", 13, {"unexpected character after line continuation character", 2, 4}, {"unexpected character after line continuation character", 2, 5}},
    {"if x:\n  \\y\n", 14, {"unexpected character after line continuation character", 2, 4}, {"unexpected character after line continuation character", 2, 5}},
    {"def f():\n\tx\n    \ty\n", 12, {"inconsistent use of tabs and spaces in indentation", 3, 1}, {"inconsistent use of tabs and spaces in indentation", 3, 7}},
    {"def f():\n\tx\n    \ty\n", 13, {"inconsistent use of tabs and spaces in indentation", 3, 1}, {"inconsistent use of tabs and spaces in indentation", 3, 7}},
    {"def f():\n\tx\n    \ty\n", 14, {"inconsistent use of tabs and spaces in indentation", 3, 1}, {"inconsistent use of tabs and spaces in indentation", 3, 7}},
    {"x = \"\"\"\n\\\n", 12, {"unterminated triple-quoted string literal (detected at line 2)", 1, 5}, {"unterminated triple-quoted string literal (detected at line 2)", 1, 5}},
    {"x = \"\"\"\n\\\n", 13, {"unterminated triple-quoted string literal (detected at line 2)", 1, 5}, {"unterminated triple-quoted string literal (detected at line 2)", 1, 5}},
    {"x = \"\"\"\n\\\n", 14, {"unterminated triple-quoted string literal (detected at line 2)", 1, 5}, {"unterminated triple-quoted string literal (detected at line 2)", 1, 5}},
    {"f'{'\n", 12, {"f-string: expecting '}'", 1, 4}, {"f-string: expecting '}'", 1, 4}},
    {"f'{'\n", 13, {"f-string: expecting '}'", 1, 4}, {"f-string: expecting '}'", 1, 4}},
    {"f'{'\n", 14, {"f-string: expecting '}'", 1, 4}, {"f-string: expecting '}'", 1, 4}},
    {"f'{1:'\n", 12, {"f-string: expecting '}', or format specs", 1, 6}, {"unexpected EOF in multi-line statement", 1, 0}, false},
    {"f'{1:'\n", 13, {"f-string: expecting '}', or format specs", 1, 6}, {"unexpected EOF in multi-line statement", 1, 0}, false},
    {"f'{1:'\n", 14, {"f-string: expecting '}', or format specs", 1, 6}, {"unexpected EOF in multi-line statement", 1, 0}, false},
    {"x = f'''\n{", 12, {"'{' was never closed", 2, 1}, {"unexpected EOF in multi-line statement", 2, 11}},
    {"x = f'''\n{", 13, {"'{' was never closed", 2, 1}, {"unexpected EOF in multi-line statement", 2, 11}},
    {"x = f'''\n{", 14, {"'{' was never closed", 2, 1}, {"unexpected EOF in multi-line statement", 2, 11}},
    {"'\\\n", 12, {"unterminated string literal (detected at line 1)", 1, 1}, {"unterminated string literal (detected at line 1)", 1, 1}},
    {"'\\\n", 13, {"unterminated string literal (detected at line 1)", 1, 1}, {"unterminated string literal (detected at line 1)", 1, 1}},
    {"'\\\n", 14, {"unterminated string literal (detected at line 1)", 1, 1}, {"unterminated string literal (detected at line 1)", 1, 1}},
    {"u'x' rb'y' Rb'z' bR'w' F'{1}'\n", 12, {"cannot mix bytes and nonbytes literals", 1, 30}, {"", 0, 0}, false},
    {"u'x' rb'y' Rb'z' bR'w' F'{1}'\n", 13, {"cannot mix bytes and nonbytes literals", 1, 30}, {"", 0, 0}, false},
    {"u'x' rb'y' Rb'z' bR'w' F'{1}'\n", 14, {"cannot mix bytes and nonbytes literals", 1, 30}, {"", 0, 0}, false},
};

// The same flag is passed to both trailing constructor parameters. Going by the header, true gives
// the parser's setting, strict with byte columns, and false gives the whole-file setting that
// tokenize follows.
Verdict run(std::string_view source, unsigned minor, bool strict, std::string* storage) {
  NullSink sink;
  Lexer<NullSink> lexer(source, sink, version_index(minor), strict, strict);
  auto err = lexer.run();
  if (!err) return {"", 0, 0};
  *storage = err->message;
  return {storage->c_str(), err->line, err->offset};
}

// Message and position are joined into one string, so a mismatch prints both. For example,
// {"invalid binary literal", 1, 2} becomes "invalid binary literal @1:2", and an accepted source
// becomes " @0:0".
std::string show(const Verdict& v) {
  return std::string(v.message) + " @" + std::to_string(v.line) + ":" + std::to_string(v.offset);
}

// The whole-file setting is checked on every row. The strict setting is checked only where the
// lexer's error is the one compile() raises.
TEST(LexerVerdicts, MatchCPython) {
  for (const Row& r : kRows) {
    // Each setting writes into its own storage string, so neither verdict's message is overwritten
    // by the other run.
    std::string s1, s2;
    EXPECT_EQ(show(run(r.source, r.minor, false, &s1)), show(r.tokenize)) << "3." << r.minor << " tokenize " << r.source;
    if (r.compile_is_lexers) {
      EXPECT_EQ(show(run(r.source, r.minor, true, &s2)), show(r.compile)) << "3." << r.minor << " compile " << r.source;
    }
  }
}

}  // namespace
}  // namespace tw::lex

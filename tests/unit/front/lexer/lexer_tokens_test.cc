// Token streams, settings, limits and hostile input of the tokenizer.
//
// The stream table holds CPython's own tokenize output (3.12.1, 3.13.0 and
// pyodide's 3.14; minor 0 = the same for all three) for what the standard
// libraries hardly reach: "\r\n" line ends, form feeds, tabs, f-string
// specifiers and nesting, t-strings, numbers, stray punctuation.
#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "front/lexer/identifier_tables.h"
#include "front/lexer/lexer.h"

namespace tw::lex {
namespace {

// One expected tokenizer result. tokens holds every token as its kind name, a space, its escaped
// text, a space and "startline,startcol-endline,endcol", with " | " between tokens, or "error "
// followed by the message alone. A token with empty text therefore shows two spaces, as in
// "NEWLINE  1,5-1,6". An INDENT's text is its own whitespace, so four spaces of indentation appear
// as six spaces in the row.
struct StreamRow {
  const char* source;
  // A row with 0 is checked under 3.12, 3.13 and 3.14. Any other value restricts it to that one
  // version, so a source whose tokens differ between versions gets one row per version, as the
  // t-string rows do.
  unsigned minor;  // 0: every version
  const char* tokens;
};

// Each row is checked on its own, so rows can be added in any order. Error rows compare only the
// message, because stream() drops positions on failure.
const StreamRow kStreams[] = {
    {"x = 1", 0,
     "NAME x 1,0-1,1 | OP = 1,2-1,3 | NUMBER 1 1,4-1,5 | NEWLINE  1,5-1,6 | ENDMARKER  2,0-2,0"},
    {"x = 1\n", 0,
     "NAME x 1,0-1,1 | OP = 1,2-1,3 | NUMBER 1 1,4-1,5 | NEWLINE \\n 1,5-1,6 | ENDMARKER  2,0-2,0"},
    {"# c", 0,
     "COMMENT # c 1,0-1,3 | NL  1,3-1,4 | ENDMARKER  2,0-2,0"},
    // Character columns around non-ASCII text: before it on a line, after it,
    // and on the line a multi-line string carries it into.
    {"é = 1\nx = 'ü' + y  # ö\nz = \"\"\"ä\nb\"\"\" + w\n", 0,
     "NAME é 1,0-1,1 | OP = 1,2-1,3 | NUMBER 1 1,4-1,5 | NEWLINE \\n 1,5-1,6 | NAME x 2,0-2,1 | OP = 2,2-2,3 | "
     "STRING 'ü' 2,4-2,7 | OP + 2,8-2,9 | NAME y 2,10-2,11 | COMMENT # ö 2,13-2,16 | NEWLINE \\n 2,16-2,17 | "
     "NAME z 3,0-3,1 | OP = 3,2-3,3 | STRING \"\"\"ä\\nb\"\"\" 3,4-4,4 | OP + 4,5-4,6 | NAME w 4,7-4,8 | "
     "NEWLINE \\n 4,8-4,9 | ENDMARKER  5,0-5,0"},
    {"if x:\n    y\n", 0,
     "NAME if 1,0-1,2 | NAME x 1,3-1,4 | OP : 1,4-1,5 | NEWLINE \\n 1,5-1,6 | INDENT      2,0-2,4 | NAME y 2,4-2,5 | NEWLINE \\n 2,5-2,6 | DEDENT  3,0-3,0 | ENDMARKER  3,0-3,0"},
    {"if x:\r\n    y\r\n", 0,
     "NAME if 1,0-1,2 | NAME x 1,3-1,4 | OP : 1,4-1,5 | NEWLINE \\r\\n 1,5-1,7 | INDENT      2,0-2,4 | NAME y 2,4-2,5 | NEWLINE \\r\\n 2,5-2,7 | DEDENT  3,0-3,0 | ENDMARKER  3,0-3,0"},
    {"x = 1\r\ny = 2\r\n", 0,
     "NAME x 1,0-1,1 | OP = 1,2-1,3 | NUMBER 1 1,4-1,5 | NEWLINE \\r\\n 1,5-1,7 | NAME y 2,0-2,1 | OP = 2,2-2,3 | NUMBER 2 2,4-2,5 | NEWLINE \\r\\n 2,5-2,7 | ENDMARKER  3,0-3,0"},
    {"\x0c""x = 1\n", 0,
     "NAME x 1,1-1,2 | OP = 1,3-1,4 | NUMBER 1 1,5-1,6 | NEWLINE \\n 1,6-1,7 | ENDMARKER  2,0-2,0"},
    {"if x:\n\tx\n\t y\n", 0,
     "NAME if 1,0-1,2 | NAME x 1,3-1,4 | OP : 1,4-1,5 | NEWLINE \\n 1,5-1,6 | INDENT \\t 2,0-2,1 | NAME x 2,1-2,2 | NEWLINE \\n 2,2-2,3 | INDENT \\t  3,0-3,2 | NAME y 3,2-3,3 | NEWLINE \\n 3,3-3,4 | DEDENT  4,0-4,0 | DEDENT  4,0-4,0 | ENDMARKER  4,0-4,0"},
    {"(\n1\n)", 0,
     "OP ( 1,0-1,1 | NL \\n 1,1-1,2 | NUMBER 1 2,0-2,1 | NL \\n 2,1-2,2 | OP ) 3,0-3,1 | NEWLINE  3,1-3,2 | ENDMARKER  4,0-4,0"},
    {"f'{x}'\n", 0,
     "FSTRING_START f' 1,0-1,2 | OP { 1,2-1,3 | NAME x 1,3-1,4 | OP } 1,4-1,5 | FSTRING_END ' 1,5-1,6 | NEWLINE \\n 1,6-1,7 | ENDMARKER  2,0-2,0"},
    {"f'{x:>10}'\n", 0,
     "FSTRING_START f' 1,0-1,2 | OP { 1,2-1,3 | NAME x 1,3-1,4 | OP : 1,4-1,5 | FSTRING_MIDDLE >10 1,5-1,8 | OP } 1,8-1,9 | FSTRING_END ' 1,9-1,10 | NEWLINE \\n 1,10-1,11 | ENDMARKER  2,0-2,0"},
    {"f'{x:}'\n", 0,
     "FSTRING_START f' 1,0-1,2 | OP { 1,2-1,3 | NAME x 1,3-1,4 | OP : 1,4-1,5 | FSTRING_MIDDLE  1,5-1,5 | OP } 1,5-1,6 | FSTRING_END ' 1,6-1,7 | NEWLINE \\n 1,7-1,8 | ENDMARKER  2,0-2,0"},
    {"f'a{{b}}c'\n", 0,
     "FSTRING_START f' 1,0-1,2 | FSTRING_MIDDLE a{ 1,2-1,4 | FSTRING_MIDDLE b} 1,5-1,7 | FSTRING_MIDDLE c 1,8-1,9 | FSTRING_END ' 1,9-1,10 | NEWLINE \\n 1,10-1,11 | ENDMARKER  2,0-2,0"},
    {"f'\\N{BULLET} x'\n", 0,
     "FSTRING_START f' 1,0-1,2 | FSTRING_MIDDLE \\\\N{BULLET} 1,2-1,12 | FSTRING_MIDDLE  x 1,12-1,14 | FSTRING_END ' 1,14-1,15 | NEWLINE \\n 1,15-1,16 | ENDMARKER  2,0-2,0"},
    {"rf'\\N{BULLET} x'\n", 0,
     "FSTRING_START rf' 1,0-1,3 | FSTRING_MIDDLE \\\\N 1,3-1,5 | OP { 1,5-1,6 | NAME BULLET 1,6-1,12 | OP } 1,12-1,13 | FSTRING_MIDDLE  x 1,13-1,15 | FSTRING_END ' 1,15-1,16 | NEWLINE \\n 1,16-1,17 | ENDMARKER  2,0-2,0"},
    {"f\"{\"a\"}\"\n", 0,
     "FSTRING_START f\" 1,0-1,2 | OP { 1,2-1,3 | STRING \"a\" 1,3-1,6 | OP } 1,6-1,7 | FSTRING_END \" 1,7-1,8 | NEWLINE \\n 1,8-1,9 | ENDMARKER  2,0-2,0"},
    {"f'{x!r:>{w}}'\n", 0,
     "FSTRING_START f' 1,0-1,2 | OP { 1,2-1,3 | NAME x 1,3-1,4 | OP ! 1,4-1,5 | NAME r 1,5-1,6 | OP : 1,6-1,7 | FSTRING_MIDDLE > 1,7-1,8 | OP { 1,8-1,9 | NAME w 1,9-1,10 | OP } 1,10-1,11 | FSTRING_MIDDLE  1,11-1,11 | OP } 1,11-1,12 | FSTRING_END ' 1,12-1,13 | NEWLINE \\n 1,13-1,14 | ENDMARKER  2,0-2,0"},
    {"f'{x:{y:{z}}}'\n", 0,
     "FSTRING_START f' 1,0-1,2 | OP { 1,2-1,3 | NAME x 1,3-1,4 | OP : 1,4-1,5 | OP { 1,5-1,6 | NAME y 1,6-1,7 | OP : 1,7-1,8 | OP { 1,8-1,9 | NAME z 1,9-1,10 | OP } 1,10-1,11 | FSTRING_MIDDLE  1,11-1,11 | OP } 1,11-1,12 | FSTRING_MIDDLE  1,12-1,12 | OP } 1,12-1,13 | FSTRING_END ' 1,13-1,14 | NEWLINE \\n 1,14-1,15 | ENDMARKER  2,0-2,0"},
    {"t'x{y}'\n", 12,
     "NAME t 1,0-1,1 | STRING 'x{y}' 1,1-1,7 | NEWLINE \\n 1,7-1,8 | ENDMARKER  2,0-2,0"},
    {"t'x{y}'\n", 13,
     "NAME t 1,0-1,1 | STRING 'x{y}' 1,1-1,7 | NEWLINE \\n 1,7-1,8 | ENDMARKER  2,0-2,0"},
    {"t'x{y}'\n", 14,
     "TSTRING_START t' 1,0-1,2 | TSTRING_MIDDLE x 1,2-1,3 | OP { 1,3-1,4 | NAME y 1,4-1,5 | OP } 1,5-1,6 | TSTRING_END ' 1,6-1,7 | NEWLINE \\n 1,7-1,8 | ENDMARKER  2,0-2,0"},
    {"tr'{y}' Rt''\n", 12,
     "NAME tr 1,0-1,2 | STRING '{y}' 1,2-1,7 | NAME Rt 1,8-1,10 | STRING '' 1,10-1,12 | NEWLINE \\n 1,12-1,13 | ENDMARKER  2,0-2,0"},
    {"tr'{y}' Rt''\n", 13,
     "NAME tr 1,0-1,2 | STRING '{y}' 1,2-1,7 | NAME Rt 1,8-1,10 | STRING '' 1,10-1,12 | NEWLINE \\n 1,12-1,13 | ENDMARKER  2,0-2,0"},
    {"tr'{y}' Rt''\n", 14,
     "TSTRING_START tr' 1,0-1,3 | OP { 1,3-1,4 | NAME y 1,4-1,5 | OP } 1,5-1,6 | TSTRING_END ' 1,6-1,7 | TSTRING_START Rt' 1,8-1,11 | TSTRING_END ' 1,11-1,12 | NEWLINE \\n 1,12-1,13 | ENDMARKER  2,0-2,0"},
    {"0x1F 0o17 0b1010 0_0 1_000 1_000.000_1e1_0j .5 1. 1.e5 1e5J\n", 0,
     "NUMBER 0x1F 1,0-1,4 | NUMBER 0o17 1,5-1,9 | NUMBER 0b1010 1,10-1,16 | NUMBER 0_0 1,17-1,20 | NUMBER 1_000 1,21-1,26 | NUMBER 1_000.000_1e1_0j 1,27-1,43 | NUMBER .5 1,44-1,46 | NUMBER 1. 1,47-1,49 | NUMBER 1.e5 1,50-1,54 | NUMBER 1e5J 1,55-1,59 | NEWLINE \\n 1,59-1,60 | ENDMARKER  2,0-2,0"},
    {"1..2\n", 0,
     "NUMBER 1. 1,0-1,2 | NUMBER .2 1,2-1,4 | NEWLINE \\n 1,4-1,5 | ENDMARKER  2,0-2,0"},
    {"1if x else 2\n", 0,
     "NUMBER 1 1,0-1,1 | NAME if 1,1-1,3 | NAME x 1,4-1,5 | NAME else 1,6-1,10 | NUMBER 2 1,11-1,12 | NEWLINE \\n 1,12-1,13 | ENDMARKER  2,0-2,0"},
    {"012 1abc\n", 0,
     "NUMBER 012 1,0-1,3 | NUMBER 1 1,4-1,5 | NAME abc 1,5-1,8 | NEWLINE \\n 1,8-1,9 | ENDMARKER  2,0-2,0"},
    {"\xc3\xa9"" = 1\n", 0,
     "NAME \xc3\xa9"" 1,0-1,1 | OP = 1,2-1,3 | NUMBER 1 1,4-1,5 | NEWLINE \\n 1,5-1,6 | ENDMARKER  2,0-2,0"},
    {"a = $ ? `\n", 0,
     "NAME a 1,0-1,1 | OP = 1,2-1,3 | OP $ 1,4-1,5 | OP ? 1,6-1,7 | OP ` 1,8-1,9 | NEWLINE \\n 1,9-1,10 | ENDMARKER  2,0-2,0"},
    {"x = '''a\r\nb'''\n", 0,
     "NAME x 1,0-1,1 | OP = 1,2-1,3 | STRING '''a\\r\\nb''' 1,4-2,4 | NEWLINE \\n 2,4-2,5 | ENDMARKER  3,0-3,0"},
    {"x = \"\"\"\\\n\"\"\"\n", 0,
     "NAME x 1,0-1,1 | OP = 1,2-1,3 | STRING \"\"\"\\\\\\n\"\"\" 1,4-2,3 | NEWLINE \\n 2,3-2,4 | ENDMARKER  3,0-3,0"},
    {"f'''{x:\n}'''\n", 0,
     "FSTRING_START f''' 1,0-1,4 | OP { 1,4-1,5 | NAME x 1,5-1,6 | OP : 1,6-1,7 | FSTRING_MIDDLE \\n 1,7-2,0 | OP } 2,0-2,1 | FSTRING_END ''' 2,1-2,4 | NEWLINE \\n 2,4-2,5 | ENDMARKER  3,0-3,0"},
    {"def f():\n\tpass\n# c\nx\n", 0,
     "NAME def 1,0-1,3 | NAME f 1,4-1,5 | OP ( 1,5-1,6 | OP ) 1,6-1,7 | OP : 1,7-1,8 | NEWLINE \\n 1,8-1,9 | INDENT \\t 2,0-2,1 | NAME pass 2,1-2,5 | NEWLINE \\n 2,5-2,6 | COMMENT # c 3,0-3,3 | NL \\n 3,3-3,4 | DEDENT  4,0-4,0 | NAME x 4,0-4,1 | NEWLINE \\n 4,1-4,2 | ENDMARKER  5,0-5,0"},
    {"x = 1 \\\n  + 2\n", 0,
     "NAME x 1,0-1,1 | OP = 1,2-1,3 | NUMBER 1 1,4-1,5 | OP + 2,2-2,3 | NUMBER 2 2,4-2,5 | NEWLINE \\n 2,5-2,6 | ENDMARKER  3,0-3,0"},
    {"'''\xc3\xa9""\nb''' + 1\n", 0,
     "STRING '''\xc3\xa9""\\nb''' 1,0-2,4 | OP + 2,5-2,6 | NUMBER 1 2,7-2,8 | NEWLINE \\n 2,8-2,9 | ENDMARKER  3,0-3,0"},
    {"f'''a\n{x!r}b\\\n{{'''\n", 0,
     "FSTRING_START f''' 1,0-1,4 | FSTRING_MIDDLE a\\n 1,4-2,0 | OP { 2,0-2,1 | NAME x 2,1-2,2 | OP ! 2,2-2,3 | NAME r 2,3-2,4 | OP } 2,4-2,5 | FSTRING_MIDDLE b\\\\\\n{ 2,5-3,1 | FSTRING_END ''' 3,2-3,5 | NEWLINE \\n 3,5-3,6 | ENDMARKER  4,0-4,0"},
    {"a\xe2\x82\xac"" = '\xc3\xa9""'  # \xc3\xbc""\n", 0,
     "NAME a\xe2\x82\xac"" 1,0-1,2 | OP = 1,3-1,4 | STRING '\xc3\xa9""' 1,5-1,8 | COMMENT # \xc3\xbc"" 1,10-1,13 | NEWLINE \\n 1,13-1,14 | ENDMARKER  2,0-2,0"},
    {"if x:\n  y\n\n  # c\nz\n", 0,
     "NAME if 1,0-1,2 | NAME x 1,3-1,4 | OP : 1,4-1,5 | NEWLINE \\n 1,5-1,6 | INDENT    2,0-2,2 | NAME y 2,2-2,3 | NEWLINE \\n 2,3-2,4 | NL \\n 3,0-3,1 | COMMENT # c 4,2-4,5 | NL \\n 4,5-4,6 | DEDENT  5,0-5,0 | NAME z 5,0-5,1 | NEWLINE \\n 5,1-5,2 | ENDMARKER  6,0-6,0"},
    {"x = [\n  1,  # one\n]\n", 0,
     "NAME x 1,0-1,1 | OP = 1,2-1,3 | OP [ 1,4-1,5 | NL \\n 1,5-1,6 | NUMBER 1 2,2-2,3 | OP , 2,3-2,4 | COMMENT # one 2,6-2,11 | NL \\n 2,11-2,12 | OP ] 3,0-3,1 | NEWLINE \\n 3,1-3,2 | ENDMARKER  4,0-4,0"},
    {"print(f'{x=}', f'{x = !r:^20}')\n", 0,
     "NAME print 1,0-1,5 | OP ( 1,5-1,6 | FSTRING_START f' 1,6-1,8 | OP { 1,8-1,9 | NAME x 1,9-1,10 | OP = 1,10-1,11 | OP } 1,11-1,12 | FSTRING_END ' 1,12-1,13 | OP , 1,13-1,14 | FSTRING_START f' 1,15-1,17 | OP { 1,17-1,18 | NAME x 1,18-1,19 | OP = 1,20-1,21 | OP ! 1,22-1,23 | NAME r 1,23-1,24 | OP : 1,24-1,25 | FSTRING_MIDDLE ^20 1,25-1,28 | OP } 1,28-1,29 | FSTRING_END ' 1,29-1,30 | OP ) 1,30-1,31 | NEWLINE \\n 1,31-1,32 | ENDMARKER  2,0-2,0"},
    {"f'{lambda x: 1}'\n", 0,
     "FSTRING_START f' 1,0-1,2 | OP { 1,2-1,3 | NAME lambda 1,3-1,9 | NAME x 1,10-1,11 | OP : 1,11-1,12 | FSTRING_MIDDLE  1 1,12-1,14 | OP } 1,14-1,15 | FSTRING_END ' 1,15-1,16 | NEWLINE \\n 1,16-1,17 | ENDMARKER  2,0-2,0"},
    {"f'{a:{b}c{d}}' f'{e!s:}'\n", 0,
     "FSTRING_START f' 1,0-1,2 | OP { 1,2-1,3 | NAME a 1,3-1,4 | OP : 1,4-1,5 | OP { 1,5-1,6 | NAME b 1,6-1,7 | OP } 1,7-1,8 | FSTRING_MIDDLE c 1,8-1,9 | OP { 1,9-1,10 | NAME d 1,10-1,11 | OP } 1,11-1,12 | FSTRING_MIDDLE  1,12-1,12 | OP } 1,12-1,13 | FSTRING_END ' 1,13-1,14 | FSTRING_START f' 1,15-1,17 | OP { 1,17-1,18 | NAME e 1,18-1,19 | OP ! 1,19-1,20 | NAME s 1,20-1,21 | OP : 1,21-1,22 | FSTRING_MIDDLE  1,22-1,22 | OP } 1,22-1,23 | FSTRING_END ' 1,23-1,24 | NEWLINE \\n 1,24-1,25 | ENDMARKER  2,0-2,0"},
    {"x = f'{f'{f'{1}'}'}'\n", 0,
     "NAME x 1,0-1,1 | OP = 1,2-1,3 | FSTRING_START f' 1,4-1,6 | OP { 1,6-1,7 | FSTRING_START f' 1,7-1,9 | OP { 1,9-1,10 | FSTRING_START f' 1,10-1,12 | OP { 1,12-1,13 | NUMBER 1 1,13-1,14 | OP } 1,14-1,15 | FSTRING_END ' 1,15-1,16 | OP } 1,16-1,17 | FSTRING_END ' 1,17-1,18 | OP } 1,18-1,19 | FSTRING_END ' 1,19-1,20 | NEWLINE \\n 1,20-1,21 | ENDMARKER  2,0-2,0"},
    // After a field nested in a specifier, 3.13 and later treat "{{" as a
    // literal brace and let "}" end the specifier; 3.12 opens a field.
    {"f'{x:{y}{{}'\n", 12, "error f-string: expecting '}'"},
    {"f'{x:{y}{{}'\n", 13,
     "FSTRING_START f' 1,0-1,2 | OP { 1,2-1,3 | NAME x 1,3-1,4 | OP : 1,4-1,5 | OP { 1,5-1,6 | NAME y 1,6-1,7 | OP } 1,7-1,8 | FSTRING_MIDDLE { 1,8-1,9 | FSTRING_MIDDLE  1,10-1,10 | OP } 1,10-1,11 | FSTRING_END ' 1,11-1,12 | NEWLINE \\n 1,12-1,13 | ENDMARKER  2,0-2,0"},
    {"f'{x:{y}}}}'\n", 0,
     "FSTRING_START f' 1,0-1,2 | OP { 1,2-1,3 | NAME x 1,3-1,4 | OP : 1,4-1,5 | OP { 1,5-1,6 | NAME y 1,6-1,7 | OP } 1,7-1,8 | FSTRING_MIDDLE  1,8-1,8 | OP } 1,8-1,9 | FSTRING_MIDDLE } 1,9-1,10 | FSTRING_END ' 1,11-1,12 | NEWLINE \\n 1,12-1,13 | ENDMARKER  2,0-2,0"},
    // A named escape ends its stretch: a field right after it has no empty
    // stretch before its "{".
    {"f'{x:\\N{BULLET}{y}}'\n", 0,
     "FSTRING_START f' 1,0-1,2 | OP { 1,2-1,3 | NAME x 1,3-1,4 | OP : 1,4-1,5 | FSTRING_MIDDLE \\\\N{BULLET} 1,5-1,15 | OP { 1,15-1,16 | NAME y 1,16-1,17 | OP } 1,17-1,18 | FSTRING_MIDDLE  1,18-1,18 | OP } 1,18-1,19 | FSTRING_END ' 1,19-1,20 | NEWLINE \\n 1,20-1,21 | ENDMARKER  2,0-2,0"},
    {"f'{x:\\'}'\n", 0,
     "FSTRING_START f' 1,0-1,2 | OP { 1,2-1,3 | NAME x 1,3-1,4 | OP : 1,4-1,5 | FSTRING_MIDDLE \\\\' 1,5-1,7 | OP } 1,7-1,8 | FSTRING_END ' 1,8-1,9 | NEWLINE \\n 1,9-1,10 | ENDMARKER  2,0-2,0"},
    {"x = 'a\\\nb'\n", 0,
     "NAME x 1,0-1,1 | OP = 1,2-1,3 | STRING 'a\\\\\\nb' 1,4-2,2 | NEWLINE \\n 2,2-2,3 | ENDMARKER  3,0-3,0"},
    {"\x0c""\n  \x0c""x\n", 0,
     "NL \\n 1,1-1,2 | NAME x 2,3-2,4 | NEWLINE \\n 2,4-2,5 | ENDMARKER  3,0-3,0"},
    {"if x:\n        a\n\tb\n", 0,
     "error inconsistent use of tabs and spaces in indentation"},
    {"u'x' rb'y' Rb'z' bR'w' F'{1}'\n", 0,
     "STRING u'x' 1,0-1,4 | STRING rb'y' 1,5-1,10 | STRING Rb'z' 1,11-1,16 | STRING bR'w' 1,17-1,22 | FSTRING_START F' 1,23-1,25 | OP { 1,25-1,26 | NUMBER 1 1,26-1,27 | OP } 1,27-1,28 | FSTRING_END ' 1,28-1,29 | NEWLINE \\n 1,29-1,30 | ENDMARKER  2,0-2,0"},
    {"async def f(): await x\n", 0,
     "NAME async 1,0-1,5 | NAME def 1,6-1,9 | NAME f 1,10-1,11 | OP ( 1,11-1,12 | OP ) 1,12-1,13 | OP : 1,13-1,14 | NAME await 1,15-1,20 | NAME x 1,21-1,22 | NEWLINE \\n 1,22-1,23 | ENDMARKER  2,0-2,0"},
    {"x ->= y <> z := !\n", 0,
     "NAME x 1,0-1,1 | OP -> 1,2-1,4 | OP = 1,4-1,5 | NAME y 1,6-1,7 | OP <> 1,8-1,10 | NAME z 1,11-1,12 | OP := 1,13-1,15 | OP ! 1,16-1,17 | NEWLINE \\n 1,17-1,18 | ENDMARKER  2,0-2,0"},
    {"x = 'abc\\'\\'' '\xc3\xa9""'\n", 0,
     "NAME x 1,0-1,1 | OP = 1,2-1,3 | STRING 'abc\\\\'\\\\'' 1,4-1,13 | STRING '\xc3\xa9""' 1,14-1,17 | NEWLINE \\n 1,17-1,18 | ENDMARKER  2,0-2,0"},
};

// Turns a backslash, LF, CR, tab and form feed into two-character escapes so that a token text
// fits on one line of a row. Every other byte passes through unchanged, including UTF-8 bytes.
// Since a source backslash doubles, the text \N appears in a row as \\N, which is written "\\\\N"
// in C++.
std::string escaped(std::string_view s) {
  std::string out;
  for (char c : s) {
    switch (c) {
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      case '\f': out += "\\f"; break;
      default: out += c;
    }
  }
  return out;
}

// Renders tokenize()'s result in the row format that MatchTokenize compares against. Example: "x =
// 1" gives NAME x 1,0-1,1 first and ends with an empty NEWLINE at 1,5-1,6 and ENDMARKER at
// 2,0-2,0.
std::string stream(std::string_view source, unsigned minor) {
  Tokenized r = tokenize(source, version_index(minor));
  // On an error, any tokens produced before it are not shown, and neither is the error's position.
  if (r.error) return "error " + r.error->message;
  std::string out;
  for (const Token& t : r.tokens) {
    if (!out.empty()) out += " | ";
    out += kind_name(t.kind);
    out += ' ';
    // t.text() returns the token's owned text when it has one and the source slice otherwise, so
    // rows show the text a consumer would see.
    out += escaped(t.text(source));
    out += ' ' + std::to_string(t.start_line) + ',' + std::to_string(t.start_col) + '-' + std::to_string(t.end_line) +
           ',' + std::to_string(t.end_col);
  }
  return out;
}

// Runs every row under each version it applies to and reports the escaped source and the version
// on a mismatch.
TEST(LexerStreams, MatchTokenize) {
  for (const StreamRow& r : kStreams) {
    for (unsigned minor : {12u, 13u, 14u}) {
      // Skips versions a row is not pinned to, which keeps 3.12-only and 3.14-only expectations
      // apart.
      if (r.minor != 0 && r.minor != minor) continue;
      EXPECT_EQ(stream(r.source, minor), r.tokens) << "3." << minor << ": " << escaped(r.source);
    }
  }
}

// A token sink for Lexer<Collect>. The lexer hands each finished token to push(), and the tokens
// are kept in arrival order.
struct Collect {
  std::vector<Token> tokens;
  void push(Token t) { tokens.push_back(std::move(t)); }
};

// Runs the Lexer directly and passes strict as both boolean settings. With true, columns count
// bytes, as ByteColumns shows. The default minor is 12.
std::vector<Token> lex_all(std::string_view source, bool strict, unsigned minor = 12) {
  Collect c;
  Lexer<Collect> lexer(source, c, version_index(minor), strict, strict);
  // EXPECT rather than ASSERT records a lexer error but still returns the tokens gathered so far.
  // Callers check the size before indexing.
  EXPECT_FALSE(lexer.run().has_value()) << escaped(source);
  return c.tokens;
}

// Own text exactly where the text is not the source slice.
TEST(LexerTokens, OwnedTexts) {
  // One expectation on a single token. index is its position in the stream, owned says whether
  // owned_text is set, and text is what Token::text must return.
  struct Case {
    const char* source;
    size_t index;
    Kind kind;
    bool owned;
    const char* text;
  } cases[] = {
      {"", 0, Kind::ENDMARKER, true, ""},
      {"x", 1, Kind::NEWLINE, true, ""},
      {"# c", 1, Kind::NL, true, ""},
      {"x\r\ry\n", 2, Kind::NL, true, ""},         // NL at a lone "\r"
      {"x\r\ry\n", 1, Kind::NEWLINE, false, "\r"},  // NEWLINE keeps its "\r"
      {"'a\\\rb'\n", 0, Kind::STRING, true, "'a\\\r\nb'"},
      {"'''a\r\nb'''\n", 0, Kind::STRING, false, "'''a\r\nb'''"},
      {"f'{x:}'\n", 4, Kind::FSTRING_MIDDLE, true, ""},
      {"f'a{{b'\n", 1, Kind::FSTRING_MIDDLE, false, "a{"},
      {"f'''a\rb'''\n", 1, Kind::FSTRING_MIDDLE, true, "a\r\nb"},
      {"if x:\n  y\n", 7, Kind::DEDENT, true, ""},
  };
  // Owned text appears exactly where the text differs from the source bytes. A NEWLINE at end of
  // input, a DEDENT and the NL for a lone CR are empty and owned. In "'a\\\rb'" the lone CR after
  // the backslash comes back as CR LF, so the text is owned. "f'a{{b'" yields the slice "a{"
  // without owning it.
  for (const auto& c : cases) {
    auto tokens = lex_all(c.source, false);
    // Stops this test before indexing past a short stream.
    ASSERT_LT(c.index, tokens.size()) << escaped(c.source);
    const Token& t = tokens[c.index];
    EXPECT_EQ(t.kind, c.kind) << escaped(c.source);
    EXPECT_EQ(t.owned_text.has_value(), c.owned) << escaped(c.source);
    EXPECT_EQ(t.text(c.source), c.text) << escaped(c.source);
  }
}

// In "x = 1\ry = 2\r" the stream is x, =, 1, NEWLINE, so index 3 is the first NEWLINE and index 4
// is y.
TEST(LexerTokens, LoneCarriageReturnEndsALine) {
  auto tokens = lex_all("x = 1\ry = 2\r", false);
  ASSERT_GE(tokens.size(), 5u);
  EXPECT_EQ(tokens[3].kind, Kind::NEWLINE);
  // The NEWLINE spans two columns even though the source holds a single CR byte at that point.
  EXPECT_EQ(tokens[3].end_col, tokens[3].start_col + 2);  // as CPython's compile() counts it
  EXPECT_EQ(tokens[4].start_line, 2u);
}

// The parser's setting counts bytes; error offsets still count characters.
TEST(LexerTokens, ByteColumns) {
  auto chars = lex_all("\xc3\xa9 = 1\n", false);
  auto bytes = lex_all("\xc3\xa9 = 1\n", true);
  EXPECT_EQ(chars[1].start_col, 2u);
  EXPECT_EQ(bytes[1].start_col, 3u);
  EXPECT_EQ(bytes[0].end_col, 2u);
  Collect c;
  // The unterminated string makes the lexer fail, and its offset shows how error positions are
  // counted even in byte mode.
  Lexer<Collect> lexer("\xc3\xa9\xc3\xa9 = '\n", c, 0, true, true);
  auto err = lexer.run();
  ASSERT_TRUE(err.has_value());
  // "éé = '" puts the quote at character 6, counting from 1; in bytes it would be 8. So the offset
  // counts characters and starts at 1.
  EXPECT_EQ(err->offset, 6u);
}

// The strict lexer rejects characters that cannot appear in an identifier and reports the message
// and a 1-based character offset. For example, in "a€ = 1" the euro sign is character 2. "·x"
// fails only at its first character, because U+00B7 may continue an identifier but may not start
// one.
TEST(LexerTokens, IdentifierValidationNeedsByteColumns) {
  struct Case {
    const char* source;
    unsigned minor;
    const char* message;
    uint32_t offset;
  } cases[] = {
      {"a\xe2\x82\xac = 1\n", 12, "invalid character '\xe2\x82\xac' (U+20AC)", 2},
      {"x\xc2\xa0 = 1\n", 12, "invalid non-printable character U+00A0", 2},
      {"\xef\xbb\xbfx = 1\n", 13, "invalid non-printable character U+FEFF", 1},
      {"\xc2\xb7x = 1\n", 14, "invalid character '\xc2\xb7' (U+00B7)", 1},
  };
  for (const auto& c : cases) {
    Collect sink;
    Lexer<Collect> strict(c.source, sink, version_index(c.minor), true, true);
    auto err = strict.run();
    ASSERT_TRUE(err.has_value()) << c.source;
    EXPECT_EQ(err->message, c.message);
    EXPECT_EQ(err->offset, c.offset);
    // tokenize() accepts every one of these sources, so identifier checking happens only under the
    // strict settings.
    EXPECT_FALSE(tokenize(c.source, version_index(c.minor)).error.has_value()) << c.source;
  }
}

// Pins the number of ranges in each version's start, continue and non-printable tables. It also
// checks the shape every table must keep for lookups: each range has lo ≤ hi, and the ranges are
// ascending.
TEST(IdentifierTables, CountsPerVersion) {
  struct Case {
    const IdentifierTables* t;
    size_t start, cont, nonprintable;
  } cases[] = {{&identifier_tables_312, 664, 771, 712},
               {&identifier_tables_313, 665, 772, 713},
               {&identifier_tables_314, 682, 796, 737}};
  for (const auto& c : cases) {
    EXPECT_EQ(c.t->XID_START.size(), c.start);
    EXPECT_EQ(c.t->XID_CONTINUE.size(), c.cont);
    EXPECT_EQ(c.t->NONPRINTABLE.size(), c.nonprintable);
    for (auto table : {c.t->XID_START, c.t->XID_CONTINUE, c.t->NONPRINTABLE}) {
      for (size_t i = 0; i < table.size(); ++i) {
        EXPECT_LE(table[i].lo, table[i].hi);
        if (i > 0) {
          // The test uses a strict less-than on hi + 1. Touching ranges such as [a, b] followed by
          // [b + 1, c] therefore fail, which forces adjacent ranges to be merged into one.
          EXPECT_LT(table[i - 1].hi + 1, table[i].lo);  // sorted, disjoint, merged
        }
      }
    }
  }
  // identifier_tables() takes a version index, not a minor: index 0 selects the 3.12 tables and
  // index 2 the 3.14 tables.
  EXPECT_EQ(&identifier_tables(0), &identifier_tables_312);
  EXPECT_EQ(&identifier_tables(2), &identifier_tables_314);
}

// first_invalid_identifier_char() returns nothing for a valid text and otherwise returns the index
// and code point of the first bad character. An empty text counts as valid. A digit or a
// continue-only character fails at index 0, while the same characters later in the text pass, as
// "a1" and "x·" do.
TEST(IdentifierTables, FirstInvalidCharacter) {
  const auto& t = identifier_tables_312;
  struct Case {
    const char* text;
    bool valid;
    size_t index;
    char32_t ch;
  } cases[] = {{"a1", true, 0, 0},          {"1a", false, 0, '1'},           {"a$", false, 1, '$'},
               {"x\xc2\xb7", true, 0, 0},  {"\xc2\xb7x", false, 0, 0xB7},   {"\xc3\xa9t\xc3\xa9", true, 0, 0},
               {"", true, 0, 0},           {"ab\xe2\x82\xac", false, 2, 0x20AC}};
  for (const auto& c : cases) {
    auto r = first_invalid_identifier_char(c.text, t.XID_START, t.XID_CONTINUE);
    EXPECT_EQ(!r.has_value(), c.valid) << c.text;
    if (r) {
      EXPECT_EQ(r->first, c.index) << c.text;
      EXPECT_EQ(r->second, c.ch) << c.text;
    }
  }
}

// CPython's nesting limits, with the offsets CPython gives in both settings.
TEST(LexerLimits, Nesting) {
  std::string indents = "if 1:\n";
  for (int i = 1; i <= 100; ++i) indents += std::string(i, ' ') + "if 1:\n";
  indents += std::string(101, ' ') + "pass\n";
  // Each "f'{" adds three characters after "x = ". The 150th therefore starts at 0-based index
  // 451, and its quote is character 453, which is the reported offset. The 149-deep version gets
  // an expression, "1", and must be accepted.
  std::string fstrings150 = "x = ";
  std::string fstrings149 = "x = ";
  for (int i = 0; i < 150; ++i) fstrings150 += "f'{";
  for (int i = 0; i < 149; ++i) fstrings149 += "f'{";
  fstrings149 += "1";
  for (int i = 0; i < 150; ++i) fstrings150 += "}'";
  for (int i = 0; i < 149; ++i) fstrings149 += "}'";
  struct Case {
    std::string source;
    unsigned minor;
    bool strict;
    const char* message;
    uint32_t line, offset;
  } cases[] = {
      {std::string(201, '('), 12, false, "too many nested parentheses", 1, 201},
      {std::string(201, '['), 14, true, "too many nested parentheses", 1, 201},
      {std::string(200, '(') + std::string(200, ')'), 12, true, "", 0, 0},
      {indents, 12, true, "too many levels of indentation", 101, 1},
      {indents, 13, false, "too many levels of indentation", 101, 106},
      {fstrings150, 12, false, "too many nested f-strings", 1, 453},
      {fstrings150, 14, true, "too many nested f-strings or t-strings", 1, 453},
      {fstrings149, 13, true, "", 0, 0},
  };
  // A case with an empty message expects the run to succeed, so line and offset are compared only
  // when an error occurs.
  for (const auto& c : cases) {
    Collect sink;
    Lexer<Collect> lexer(c.source, sink, version_index(c.minor), c.strict, c.strict);
    auto err = lexer.run();
    // Only the first 20 characters of the source are printed on failure, because these sources run
    // to hundreds of bytes.
    EXPECT_EQ(err ? err->message : "", c.message) << c.source.substr(0, 20);
    if (err) {
      EXPECT_EQ(err->line, c.line);
      EXPECT_EQ(err->offset, c.offset);
    }
  }
}

// Hostile input ends cleanly and quickly.
TEST(LexerLimits, HostileInput) {
  // A million unclosed brackets must stop at the nesting limit instead of growing a stack.
  std::string brackets(1000000, '(');
  auto r = tokenize(brackets, 0);
  ASSERT_TRUE(r.error.has_value());
  EXPECT_EQ(r.error->message, "too many nested parentheses");

  // The line grows past ten million bytes, and each item includes a two-byte "é", so the character
  // columns must stay correct far from the line's start.
  std::string long_line = "x = [";
  while (long_line.size() < 10'000'000) long_line += "'\xc3\xa9', 12345, ";
  long_line += "]\n";
  r = tokenize(long_line, 1);
  ASSERT_FALSE(r.error.has_value());
  EXPECT_EQ(r.tokens.back().kind, Kind::ENDMARKER);
  // The stream ends with "]", NEWLINE and ENDMARKER, so the third-from-last token is the "]".
  // Because the line ends in "]\n", size() - 2 is that bracket's byte index, and its column must
  // equal the number of characters before it.
  EXPECT_EQ(r.tokens[r.tokens.size() - 3].start_col, detail::count_chars(long_line, 0, long_line.size() - 2));

  // tokenize refuses the line that holds a NUL when it reads it; compile()
  // refuses the whole text first, without a position.
  std::string nul = std::string("a = 1\nb = 2\0\n", 13);
  r = tokenize(nul, 2);
  ASSERT_TRUE(r.error.has_value());
  EXPECT_EQ(r.error->message, "source code cannot contain null bytes");
  EXPECT_EQ(r.error->line, 2u);
  EXPECT_EQ(r.error->offset, 0u);
  Collect sink;
  Lexer<Collect> strict(nul, sink, 0, true, true);
  auto err = strict.run();
  ASSERT_TRUE(err.has_value());
  EXPECT_EQ(err->message, "source code string cannot contain null bytes");
  EXPECT_EQ(err->line, 0u);
  EXPECT_TRUE(sink.tokens.empty());

  // 100000 unclosed f-string openings must end in an error, without the test checking which limit
  // fires.
  std::string deep_strings;
  for (int i = 0; i < 100000; ++i) deep_strings += "f'{";
  r = tokenize(deep_strings, 2);
  ASSERT_TRUE(r.error.has_value());
}

// tokenize() without a version uses the global CONFIGURED_MINOR. With 12, t'x' is a name followed
// by a string. With 15 it is a t-string, so minors beyond 14 keep t-strings. The saved value is
// restored because other tests share the global.
TEST(Tokenize, UsesConfiguredMinor) {
  uint32_t saved = CONFIGURED_MINOR;
  CONFIGURED_MINOR = 12;
  EXPECT_EQ(tokenize("t'x'\n").tokens[0].kind, Kind::NAME);
  CONFIGURED_MINOR = 15;
  EXPECT_EQ(tokenize("t'x'\n").tokens[0].kind, Kind::TSTRING_START);
  CONFIGURED_MINOR = saved;
  // An unclosed bracket at end of input is an error, and tokenize() then returns no tokens at all.
  auto r = tokenize("x = (\n", 0);
  EXPECT_TRUE(r.tokens.empty());
  ASSERT_TRUE(r.error.has_value());
}

}  // namespace
}  // namespace tw::lex

// The nesting bound of expressions falls where CPython's parser gives up.
//
// tests/data/parser_nesting_cases.txt (tools/gen/gen_parser_nesting_cases.py)
// holds, per shape, the smallest count at which CPython 3.12 and 3.13 say
// "Parser stack overflowed - Python source too complex to parse" (a
// MemoryError). One less must parse, under 3.12, 3.13 and 3.14 alike (the
// three agree on every row). Chains of "elif" nest one level per "elif";
// their bound depends on what CPython's rules try in the last body (every
// statement is first read as an assignment and as an expression), and on
// the blocks around the chain. Inside brackets the bound depends on the form (a later
// list item, a keyword argument, a comprehension's condition, ...) and on
// the statement around it; the rows hold one shape per form. Long chains that CPython parses iteratively (a hundred thousand
// "+" terms, attribute and call trailers) must parse too. Everything runs on
// a 64 MiB thread, the stack the front end is given.
#include <gtest/gtest.h>
#include <pthread.h>

#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "front/grammar/lib.h"

namespace tw::parse {
namespace {

// `head`, then `unit` n times, then `tail`.
std::string chain(const char* head, const char* unit, int n, const char* tail = "") {
  std::string out(head);
  for (int i = 0; i < n; ++i) out.append(unit);
  out.append(tail);
  return out;
}

std::string nested(const char* open, const char* unit, int n, const char* close, int count = 100,
                   const char* inner = "1") {
  std::string out;
  for (int i = 0; i < count; ++i) out.append(open);
  out.append(chain("", unit, n, inner));
  for (int i = 0; i < count; ++i) out.append(close);
  return out;
}

// `head`, then "if a: pass" and n lines "elif CONDITION: BODY" at `indent`,
// then `tail`.
std::string elifs(const std::string& head, const std::string& indent, int n, const std::string& tail = "",
                  const std::string& body = "pass", const std::string& condition = "a") {
  std::string out = head + indent + "if a: pass\n";
  std::string line = indent + "elif " + condition + ": " + body + "\n";
  for (int i = 0; i < n; ++i) out += line;
  return out + tail;
}

// "-" n times, then `operand`, inside `count` copies of `open` ... `close`.
std::function<std::string(int)> minus_in(const char* open, const char* close, int count = 100) {
  return [=](int n) { return nested(open, "-", n, close, count); };
}

const std::map<std::string, std::function<std::string(int)>>& shapes() {
  static const auto* m = new std::map<std::string, std::function<std::string(int)>>{
      {"minus", [](int n) { return chain("", "-", n, "1"); }},
      {"not", [](int n) { return chain("", "not ", n, "1"); }},
      {"pow", [](int n) { return chain("2", "**2", n - 1); }},
      {"lambda", [](int n) { return chain("", "lambda: ", n, "1"); }},
      {"ifexp", [](int n) { return chain("", "1 if 2 else ", n, "1"); }},
      {"paren100_minus", [](int n) { return nested("(", "-", n, ")"); }},
      {"list100_minus", [](int n) { return nested("[", "-", n, "]"); }},
      {"call100_minus", [](int n) { return nested("f(", "-", n, ")"); }},
      {"paren199_minus", minus_in("(", ")", 199)},
      {"list_item199_minus", minus_in("[a,", "]", 199)},
      {"tuple_item199_minus", minus_in("(a,", ")", 199)},
      {"set_item199_minus", minus_in("{a,", "}", 199)},
      {"dict_entry100_minus", minus_in("{a:b,c:", "}")},
      {"dict_unpack100_minus", minus_in("{**", "}")},
      {"star_item100_minus", minus_in("[*", "]")},
      {"call_arg100_minus", minus_in("f(a,", ")")},
      {"call_keyword100_minus", minus_in("f(a=", ")")},
      {"call_star_after_keyword100_minus", minus_in("f(a=1,*", ")")},
      {"call_unpack_after_arg100_minus", minus_in("f(a,**", ")")},
      {"subscript_item100_minus", minus_in("x[a,", "]")},
      {"slice_step100_minus", minus_in("x[a::", "]")},
      {"listcomp100_minus", minus_in("[x for x in ", "]")},
      {"listcomp_if100_minus", minus_in("[x for x in y if ", "]")},
      {"call_genexp100_minus", minus_in("f(x for x in ", ")")},
      {"lambda_body100_minus", minus_in("(lambda: ", ")")},
      {"comparison100_minus", minus_in("(a<", ")")},
      {"fstring100_minus", minus_in("f'{", "}'")},
      {"fstring_spec10_minus", minus_in("f'{x:{", "}}'", 10)},
      {"assigned100_minus", [](int n) { return "y = " + nested("[a,", "-", n, "]"); }},
      {"paren_call_minus", [](int n) { return chain("(f(", "-", n, "1))"); }},
      {"if_minus", [](int n) { return chain("if ", "-", n, "1: pass"); }},
      {"for_minus", [](int n) { return chain("for x in ", "-", n, "1: pass"); }},
      {"augmented_minus", [](int n) { return chain("y += ", "-", n, "1"); }},
      {"tuple_minus", [](int n) { return chain("1, ", "-", n, "1"); }},
      {"name_minus", [](int n) { return chain("", "-", n, "x"); }},
      {"string_minus", [](int n) { return chain("", "-", n, "'s'"); }},
      {"fstring_minus", [](int n) { return chain("", "-", n, "f's'"); }},
      {"annotated_value_minus", [](int n) { return chain("y: int = ", "-", n, "1"); }},
      {"lambda_default100_minus", minus_in("(lambda a=", ": 1)")},
      {"decorator_minus", [](int n) { return chain("@", "-", n, "1\ndef f(): pass"); }},
      {"parameter_default_minus", [](int n) { return chain("def f(a=", "-", n, "1): pass"); }},
      {"parameter_annotation_minus", [](int n) { return chain("def f(a: ", "-", n, "1): pass"); }},
      {"return_annotation_minus", [](int n) { return chain("def f() -> ", "-", n, "1: pass"); }},
      {"match_subject_minus", [](int n) { return chain("match a, ", "-", n, "1:\n case 1: pass"); }},
      {"def_body_minus", [](int n) { return chain("def f():\n return ", "-", n, "1"); }},
      {"nested_if_minus", [](int n) { return chain("if 1:\n if 2: ", "-", n, "1"); }},
      {"except_body_minus", [](int n) { return chain("try: pass\nexcept:\n ", "-", n, "1"); }},
      {"case_body_minus", [](int n) { return chain("match a:\n case 1:\n  ", "-", n, "1"); }},
      {"class_for_while_with_minus",
       [](int n) { return chain("class C:\n for a in b:\n  while 1:\n   with c:\n    ", "-", n, "1"); }},
      {"elif", [](int n) { return elifs("", "", n); }},
      {"elif_else", [](int n) { return elifs("", "", n, "else: pass\n"); }},
      {"def_elif_else", [](int n) { return elifs("def f():\n", "    ", n, "    else: pass\n"); }},
      {"elif_indented", [](int n) { return chain("if a:\n pass\n", "elif a:\n pass\n", n); }},
      {"elif_indented_else", [](int n) { return chain("if a:\n pass\n", "elif a:\n pass\n", n, "else:\n pass\n"); }},
      {"elif_comments", [](int n) { return chain("if a: pass\n", "# c\n\nelif a: pass\n", n); }},
      {"class_elif", [](int n) { return elifs("class C:\n", " ", n); }},
      {"for_elif", [](int n) { return elifs("for x in y:\n", " ", n); }},
      {"while_elif_else", [](int n) { return elifs("while x:\n", " ", n, " else:\n  pass\n"); }},
      {"with_elif", [](int n) { return elifs("with x:\n", " ", n); }},
      {"try_elif", [](int n) { return elifs("try:\n", " ", n, "except: pass\n"); }},
      {"nested_if_elif", [](int n) { return elifs("if b:\n", " ", n); }},
      {"case_elif", [](int n) { return elifs("match x:\n case 1:\n", "  ", n); }},
      {"for_else_elif", [](int n) { return elifs("for x in y: pass\nelse:\n", " ", n); }},
      {"finally_elif", [](int n) { return elifs("try: pass\nfinally:\n", " ", n); }},
      {"elif_return", [](int n) { return elifs("", "", n, "", "return"); }},
      {"elif_yield", [](int n) { return elifs("", "", n, "", "yield"); }},
      {"elif_yield_from", [](int n) { return elifs("", "", n, "", "yield from x"); }},
      {"elif_semicolons", [](int n) { return elifs("", "", n, "", "pass; pass"); }},
      {"elif_assign_number", [](int n) { return elifs("", "", n, "", "x = 1"); }},
      {"elif_annotation", [](int n) { return elifs("", "", n, "", "x: int"); }},
      {"elif_type_alias", [](int n) { return elifs("", "", n, "", "type X = int"); }},
      {"elif_empty_call", [](int n) { return elifs("", "", n, "", "f()"); }},
      {"elif_return_call", [](int n) { return elifs("", "", n, "", "return f()"); }},
      {"elif_raise_call", [](int n) { return elifs("", "", n, "", "raise E()"); }},
      {"elif_empty_list", [](int n) { return elifs("", "", n, "", "[]"); }},
      {"elif_call_condition", [](int n) { return elifs("", "", n, "", "pass", "f(x)"); }},
      {"elif_block_def", [](int n) { return chain("if a: pass\n", "elif a:\n def f(): pass\n", n); }},
      {"elif_block_try", [](int n) { return chain("if a: pass\n", "elif a:\n try: pass\n except: pass\n", n); }},
  };
  return *m;
}

const char kOverflow[] = "Parser stack overflowed - Python source too complex to parse";

struct Outcome {
  std::vector<std::string> failures;
};

// want_ok: must parse; otherwise must be refused, with the overflow message
// and CPython's MemoryError unless `any_error`.
void check(Outcome& out, const std::string& label, const std::string& src, bool want_ok, bool any_error = false) {
  for (uint8_t v = 0; v < 3; ++v) {
    Parsed p = parse_version(src, v);
    bool ok = p.ok();
    bool overflow = !ok && (any_error || (p.error->message == kOverflow && p.error->exception &&
                                          std::string_view(p.error->exception) == "MemoryError"));
    if (want_ok ? !ok : !overflow) {
      out.failures.push_back(label + " 3." + std::to_string(12 + v) + ": " + (ok ? "parsed" : p.error->message));
    }
  }
}

void check_message(Outcome& out, const std::string& label, const std::string& src, const std::string& message) {
  for (uint8_t v = 0; v < 3; ++v) {
    Parsed p = parse_version(src, v);
    if (p.ok() || p.error->message != message) {
      out.failures.push_back(label + " 3." + std::to_string(12 + v) + ": " + (p.ok() ? "parsed" : p.error->message));
    }
  }
}

void* run(void* arg) {
  Outcome& out = *static_cast<Outcome*>(arg);
  std::ifstream in(std::string(TW_SOURCE_DIR) + "/tests/data/parser_nesting_cases.txt");
  std::string name;
  int n = 0;
  int rows = 0;
  while (in >> name >> n) {
    ++rows;
    auto it = shapes().find(name);
    if (it == shapes().end()) {
      out.failures.push_back("unknown shape " + name);
      continue;
    }
    check(out, name + " " + std::to_string(n - 1), it->second(n - 1), true);
    check(out, name + " " + std::to_string(n), it->second(n), false);
  }
  if (rows < 78) out.failures.push_back("too few rows in parser_nesting_cases.txt");
  // Chains CPython's parser reads in a loop: any length parses.
  check(out, "100000 terms", chain("x", " + 1", 100000), true);
  check(out, "100000 comparisons", chain("x", " < 1", 100000), true);
  check(out, "100000 attributes", chain("x", ".a", 100000), true);
  check(out, "100000 calls", chain("x", "()", 100000), true);
  check(out, "100000 subscripts", chain("x", "[0]", 100000), true);
  check(out, "100000 or", chain("x", " or y", 100000), true);
  check(out, "100000 tuple items", chain("x", ", y", 100000), true);
  // The second pass (an error at the end) re-reads nested expressions the
  // way CPython's error alternatives do; without its memo this would take
  // time exponential in the depth and never finish.
  for (const char* unit : {"(a + ", "[a, ", "f(a, ", "x[a, ", "{a: ", "(lambda x: x + ", "(x for x in "}) {
    std::string deep = chain("x = ", unit, 120, "1");
    for (char c : std::string(unit))
      if (c == '(' || c == '[' || c == '{') deep.append(120, c == '(' ? ')' : c == '[' ? ']' : '}');
    check(out, std::string("120 x ") + unit + "with an error after", deep + " +\n", false, true);
  }
  // 199 brackets (the most the tokenizer takes) hold any of these forms, and
  // an unclosed run of them is named as such (CPython 3.12, 3.13, 3.14).
  for (const char* unit : {"[a,", "(a,", "{a,", "f(a,", "x[a,", "(lambda: "}) {
    std::string open(unit);
    char close = open.find('[') != std::string::npos ? ']' : open.find('{') != std::string::npos ? '}' : ')';
    std::string deep = chain("", unit, 199, "x") + std::string(199, close);
    check(out, "199 x " + open, deep, true);
    check_message(out, "unclosed 199 x " + open, chain("", unit, 199),
                  std::string("'") + (close == ']' ? '[' : close == '}' ? '{' : '(') + "' was never closed");
  }
  // Far beyond the bound: refused, not crashed.
  check(out, "100000 minus", chain("", "-", 100000, "1"), false);
  check(out, "100000 not", chain("", "not ", 100000, "1"), false);
  check(out, "100000 lambdas", chain("", "lambda: ", 100000, "1"), false);
  return nullptr;
}

TEST(ParserExprNesting, BoundLikeCPython) {
  Outcome out;
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setstacksize(&attr, size_t{64} << 20);
  pthread_t t;
  ASSERT_EQ(pthread_create(&t, &attr, run, &out), 0);
  pthread_join(t, nullptr);
  pthread_attr_destroy(&attr);
  for (const std::string& f : out.failures) ADD_FAILURE() << f;
}

}  // namespace
}  // namespace tw::parse

// The pyflakes-compatible syntax checks (see compat_pyflakes.h).
//
// Linear by construction: each node is examined once; repeated dictionary
// keys go through a hash set of canonical key texts; the f-string test finds
// its start tokens by binary search over the token offsets, so a module full
// of f-strings never scans the token list once per f-string.
#include "engine/lint/compat_pyflakes.h"

#include <algorithm>
#include <cstring>
#include <optional>
#include <string>
#include <tuple>
#include <utility>

#include "engine/base/source.h"
#include "engine/lint/format_strings.h"
#include "engine/lint/type_forms.h"
#include "front/literals/strings.h"
#include "front/tree/dump.h"
#include "front/unicode/utf8.h"

namespace tw::engine {

using parse::ConstantKind;
using parse::Expr;
using parse::ExprKind;
using parse::Stmt;
using parse::StmtKind;

namespace {

// Python's repr() quoting of an annotation text, for F722's message.
std::string quote_text(std::string_view text) {
  const bool has_apostrophe = text.find('\'') != std::string_view::npos;
  const bool has_double = text.find('"') != std::string_view::npos;
  const char quote = has_apostrophe && !has_double ? '"' : '\'';
  std::string out(1, quote);
  static const char* hex = "0123456789abcdef";
  for (char ch : text) {
    unsigned char c = static_cast<unsigned char>(ch);
    if (c == '\t') {
      out += "\\t";
    } else if (c == '\n') {
      out += "\\n";
    } else if (c == '\r') {
      out += "\\r";
    } else if (c == '\\') {
      out += "\\\\";
    } else if (c == static_cast<unsigned char>(quote)) {
      out += '\\';
      out += quote;
    } else if (c < 0x20 || c == 0x7F) {
      out += "\\x";
      out += hex[c >> 4];
      out += hex[c & 0xF];
    } else {
      out += ch;
    }
  }
  out += quote;
  return out;
}

// The identity of a literal value, for repeated dictionary keys: constants
// compare by value (the `u` prefix does not matter, 0.0 equals -0.0),
// tuples element by element, any other key by its whole tree without
// positions.
void key_text(const Expr& e, std::string& out) {
  parse::check_stack("dictionary key");
  if (e.kind == ExprKind::Constant) {
    const parse::Constant& c = e.constant.value;
    out += static_cast<char>('0' + static_cast<int>(c.kind));
    switch (c.kind) {
      case ConstantKind::Str:
        for (char32_t ch : c.str) {
          out.append(reinterpret_cast<const char*>(&ch), sizeof ch);
        }
        break;
      case ConstantKind::Bytes:
        out.append(reinterpret_cast<const char*>(c.bytes.begin()), c.bytes.size());
        break;
      case ConstantKind::Int:
        out += c.digits.as_str();
        break;
      case ConstantKind::Float:
      case ConstantKind::Complex: {
        double v = c.value == 0.0 ? 0.0 : c.value;  // -0.0 == 0.0
        out.append(reinterpret_cast<const char*>(&v), sizeof v);
        break;
      }
      default:
        break;
    }
    out += '\x01';
    return;
  }
  if (e.kind == ExprKind::Tuple) {
    out += "T(";
    for (const Expr* elt : e.tuple.elts) key_text(*elt, out);
    out += ')';
    return;
  }
  out += 'E';
  parse::write_expr(out, e, false);
  out += '\x01';
}

bool is_nan_key(const Expr& e) {
  if (e.kind != ExprKind::Constant) return false;
  const parse::Constant& c = e.constant.value;
  return (c.kind == ConstantKind::Float || c.kind == ConstantKind::Complex) && c.value != c.value;
}

// A literal for F632: a display, a comprehension, a str/bytes/number
// constant, or a tuple of constant values.
bool is_identity_literal(const Expr& e) {
  switch (e.kind) {
    case ExprKind::Dict:
    case ExprKind::Set:
    case ExprKind::List:
    case ExprKind::ListComp:
    case ExprKind::SetComp:
    case ExprKind::DictComp:
      return true;
    case ExprKind::Constant:
      switch (e.constant.value.kind) {
        case ConstantKind::Str:
        case ConstantKind::Bytes:
        case ConstantKind::Int:
        case ConstantKind::Float:
        case ConstantKind::Complex:
          return true;
        default:
          return false;
      }
    case ExprKind::Tuple:
      return is_constant_value(e);
    default:
      return false;
  }
}

// Byte offset of a parser position, clamped to the text.
size_t byte_offset(const SourceFile& source, uint32_t line, uint32_t col) {
  const size_t index = line == 0 ? 0 : line - 1;
  size_t start = index < source.line_starts.size() ? source.line_starts[index] : source.text.size();
  return std::min(start + col, source.text.size());
}

// Whether a text shows a quote right after an `f` prefix (`f'`, `F"`,
// `rf'`, `fR"`).
template <typename Text>
bool has_fstring_quote(const Text& text) {
  auto is_f = [](char32_t c) { return c == U'f' || c == U'F'; };
  for (size_t i = 1; i < text.size(); ++i) {
    if (text[i] != U'\'' && text[i] != U'"') continue;
    const char32_t p = text[i - 1];
    if (is_f(p) || (i >= 2 && (p == U'r' || p == U'R') && is_f(text[i - 2]))) return true;
  }
  return false;
}

template <typename Text>
bool has_backslash(const Text& text) {
  return std::find(text.begin(), text.end(), U'\\') != text.end();
}

// Whether a string's text could hold an f-string. A string read as a type
// holds strings in turn, whose escapes are decoded only when they are read
// (`"List['f\\'a\\'']"` holds the string `'f\'a\''`, whose text is the
// f-string `f'a'`), and those hold strings again. So the text is decoded
// as one string body while backslashes remain, a few times at most: that
// decodes every string it holds as it would be decoded (outside them a
// text that parses holds a backslash only before a line end, which joins
// lines there as here), and more besides (a raw string's escapes), which
// only errs towards running the scope checker. A text that still holds
// backslashes after that, or whose escapes do not decode, may hold one.
bool may_hold_fstring(parse::Span<char32_t> text) {
  if (has_fstring_quote(text)) return true;
  if (!has_backslash(text)) return false;
  std::string body;
  for (char32_t c : text) parse::append_utf8(body, static_cast<uint32_t>(c));
  std::u32string decoded;
  std::string error;
  for (int pass = 0; pass < 4; ++pass) {
    // The newest grammar knows every `\N{...}` name of the older ones.
    decoded.clear();
    if (!parse::decode_str_version(body, false, 2, decoded, error)) return true;
    if (has_fstring_quote(decoded)) return true;
    if (!has_backslash(decoded)) return false;
    std::string next;
    for (char32_t c : decoded) parse::append_utf8(next, static_cast<uint32_t>(c));
    // Only escapes that decode to themselves (`\d` of a pattern) are left.
    if (next == body) return false;
    body = std::move(next);
  }
  return true;
}

// The walk of may_hold_type_strings. Statements hold statements, while no
// expression holds one, so a walk of the statements alone reaches every
// annotation, type alias and type parameter, and every import of typing;
// its values are walked (`values`) only in a module that imports typing,
// for the strings under a subscript or call. The import may stand after
// the string: a function body reads the bindings of the module's end.
struct TypePlaces : parse::Visitor<TypePlaces> {
  bool quoted_only = false;  // only strings that could hold an f-string
  bool values = false;      // walk every expression, not only the types
  uint32_t type_depth = 0;  // inside an annotation or a type of the type syntax
  uint32_t form_depth = 0;  // inside a subscript, a call or an annotated assignment's value
  bool typing_imported = false;
  bool found = false;

  void type(const Expr& e) {
    ++type_depth;
    visit_expr(e);
    --type_depth;
  }

  void visit_arg(const parse::Arg& a) {
    if (a.annotation) type(*a.annotation);
  }

  void visit_type_param(const parse::TypeParam& p) {
    ++type_depth;
    parse::Visitor<TypePlaces>::visit_type_param(p);
    --type_depth;
  }

  // A pattern holds no subscript, call or annotation.
  void visit_pattern(const parse::Pattern&) {}

  void visit_stmt(const Stmt& s) {
    if (found) return;
    auto typing_module = [](std::string_view dotted) {
      const std::string_view head = dotted.substr(0, dotted.find('.'));
      return head == "typing" || head == "typing_extensions";
    };
    switch (s.kind) {
      case StmtKind::FunctionDef:
      case StmtKind::AsyncFunctionDef: {
        const auto& f = s.function_def;
        visit_arguments(*f.args);
        for (const Stmt* b : f.body) visit_stmt(*b);
        for (const Expr* d : f.decorator_list) visit_expr(*d);
        if (f.returns) type(*f.returns);
        for (const parse::TypeParam* p : f.type_params) visit_type_param(*p);
        return;
      }
      case StmtKind::AnnAssign: {
        const auto& a = s.ann_assign;
        visit_expr(*a.target);
        type(*a.annotation);
        // The value is a type when the annotation is typing's TypeAlias.
        if (a.value) {
          ++form_depth;
          visit_expr(*a.value);
          --form_depth;
        }
        return;
      }
      case StmtKind::TypeAlias:
        for (const parse::TypeParam* p : s.type_alias.type_params) visit_type_param(*p);
        type(*s.type_alias.value);
        return;
      case StmtKind::Import:
        for (const parse::Alias& a : s.import_.names) typing_imported = typing_imported || typing_module(a.name);
        return;
      case StmtKind::ImportFrom:
        if (s.import_from.level == 0 && typing_module(s.import_from.module)) typing_imported = true;
        return;
      default:
        parse::walk_stmt(*this, s);
        return;
    }
  }

  void visit_expr(const Expr& e) {
    if (found || !(values || type_depth)) return;
    switch (e.kind) {
      case ExprKind::Constant:
        if (e.constant.value.kind == ConstantKind::Str && (type_depth || form_depth) &&
            (!quoted_only || may_hold_fstring(e.constant.value.str)))
          found = true;
        return;
      case ExprKind::Subscript:
      case ExprKind::Call:
        ++form_depth;
        parse::walk_expr(*this, e);
        --form_depth;
        return;
      default:
        parse::walk_expr(*this, e);
        return;
    }
  }
};

}  // namespace

bool may_hold_type_strings(parse::Span<Stmt*> body, bool fstrings_only) {
  TypePlaces scan;
  scan.quoted_only = fstrings_only;
  for (const Stmt* s : body) scan.visit_stmt(*s);
  if (scan.found || !scan.typing_imported) return scan.found;
  scan.values = true;
  for (const Stmt* s : body) scan.visit_stmt(*s);
  return scan.found;
}

bool is_constant_value(const Expr& e) {
  // Iterative: a tuple nested a few thousand levels deep stays cheap.
  std::vector<const Expr*> work{&e};
  while (!work.empty()) {
    const Expr* x = work.back();
    work.pop_back();
    if (x->kind == ExprKind::Constant) continue;
    if (x->kind != ExprKind::Tuple) return false;
    for (const Expr* elt : x->tuple.elts) work.push_back(elt);
  }
  return true;
}

void SyntaxChecks::report(const char* code, uint32_t line, uint32_t col, std::string message) {
  if (annotation_at) std::tie(line, col) = *annotation_at;
  add_finding(findings, code, source.position(line, col), std::move(message));
}

// A string annotation is code: one that parses gets the checks of any
// expression (`"1 is x"` is F632), and the strings inside it are annotations
// in turn. Its findings, and those of strings nested in it, stand where the
// scope checker placed it: at the outermost string, as pyflakes puts them,
// or for a string that only ruff reads as a type, where ruff does.
//
// The text is parsed as it stands (compat_scope's parse_string_annotation),
// as a module that must hold exactly one expression statement, as both
// peers do (and as CPython's typing does when it compiles a forward
// reference): a leading blank or tab is an unexpected indent, and so is a
// line break followed by one, while a form feed, a trailing blank and a
// trailing line break are no harm. A NUL character is refused as CPython
// refuses it in any source text.
void SyntaxChecks::string_annotation(const Expr& e, const TypeString& t) {
  parse::check_stack("string annotation");
  if (!t.parsed) {
    add_finding(findings, "F722", source.position(t.line, t.col),
                "Syntax error in forward annotation " + quote_text(str_text(e.constant.value)) + ".");
    return;
  }
  const auto outer = annotation_at;
  if (!outer) annotation_at = std::pair{t.line, t.col};
  // A string's own f-strings count even inside an f-string around it.
  const bool in_fstring = std::exchange(in_parsed_fstring, false);
  visit_expr(t.parsed->expr());
  in_parsed_fstring = in_fstring;
  annotation_at = outer;
}

void SyntaxChecks::visit_stmt(const Stmt& s) {
  switch (s.kind) {
    case StmtKind::If: {
      const Expr& test = *s.if_.test;
      if (test.kind == ExprKind::Tuple && !test.tuple.elts.empty())
        report("F634", test.loc.line, test.loc.col, "If test is a tuple, which is always true.");
      break;
    }
    case StmtKind::Assert: {
      const Expr& test = *s.assert_.test;
      if (test.kind == ExprKind::Tuple && !test.tuple.elts.empty())
        report("F631", s.loc.line, s.loc.col, "Assert test is a non-empty tuple, which is always true.");
      break;
    }
    case StmtKind::Raise:
      if (const Expr* exc = s.raise.exc) {
        const Expr* target = exc->kind == ExprKind::Call ? exc->call.func : exc;
        if (target->kind == ExprKind::Name && target->name.id == "NotImplemented")
          report("F901", exc->loc.line, exc->loc.col, "raise NotImplemented should be raise NotImplementedError.");
      }
      break;
    default:
      break;
  }
  parse::walk_stmt(*this, s);
}

void SyntaxChecks::visit_expr(const Expr& e) {
  if (e.kind == ExprKind::Constant && !type_strings.empty()) {
    if (auto it = type_strings.find(&e); it != type_strings.end()) {
      string_annotation(e, it->second);
      return;
    }
  }
  switch (e.kind) {
    case ExprKind::Compare: {
      const auto& cmp = e.compare;
      for (size_t i = 0; i < cmp.ops.size(); ++i) {
        if (cmp.ops[i] != parse::CmpOperator::Is && cmp.ops[i] != parse::CmpOperator::IsNot) continue;
        const Expr& a = i == 0 ? *cmp.left : *cmp.comparators[i - 1];
        const Expr& b = *cmp.comparators[i];
        if (is_identity_literal(a) || is_identity_literal(b))
          report("F632", e.loc.line, e.loc.col, "Use == or != to compare literals, not 'is'.");
      }
      break;
    }
    case ExprKind::Dict:
      check_dict(e);
      break;
    case ExprKind::FormattedValue:
      if (e.formatted_value.format_spec) format_specs.insert(e.formatted_value.format_spec);
      break;
    case ExprKind::JoinedStr:
      if (!format_specs.count(&e)) check_fstring(e);
      // Inside a string type, as pyflakes reads it, an f-string nested in
      // another is no f-string of its own.
      if (annotation_at && !in_parsed_fstring) {
        in_parsed_fstring = true;
        parse::walk_expr(*this, e);
        in_parsed_fstring = false;
        return;
      }
      break;
    case ExprKind::BinOp: {
      const auto& b = e.bin_op;
      if (b.op == parse::Operator::RShift && b.left->kind == ExprKind::Name && b.left->name.id == "print")
        report("F633", b.left->loc.line, b.left->loc.col, "Use of >> is invalid with print function.");
      if (b.op == parse::Operator::Mod && b.left->kind == ExprKind::Constant) {
        std::vector<FormatFinding> found;
        check_percent(*b.left, *b.right, found);
        for (FormatFinding& f : found) report(f.code, e.loc.line, e.loc.col, std::move(f.message));
      }
      break;
    }
    case ExprKind::Call: {
      std::vector<FormatFinding> found;
      check_format_call(*e.call.func, e.call.args, e.call.keywords, found);
      for (FormatFinding& f : found) report(f.code, e.loc.line, e.loc.col, std::move(f.message));
      break;
    }
    default:
      break;
  }
  parse::walk_expr(*this, e);
}

void SyntaxChecks::check_dict(const Expr& e) {
  parse::FastHashSet<std::string> seen;
  std::string text;
  for (const Expr* key : e.dict.keys) {
    if (!key) continue;
    text.clear();
    key_text(*key, text);
    // NaN is never equal to itself, so it is never a repeat.
    if (seen.insert(text).second || is_nan_key(*key)) continue;
    if (key->kind == ExprKind::Name) {
      report("F602", key->loc.line, key->loc.col, "Dictionary key '" + key->name.id.to_string() + "' repeated.");
    } else if (key->kind == ExprKind::Constant || key->kind == ExprKind::JoinedStr || key->kind == ExprKind::Tuple) {
      report("F601", key->loc.line, key->loc.col, "Dictionary key literal repeated.");
    }
  }
}

void SyntaxChecks::check_fstring(const Expr& e) {
  for (const Expr* v : e.joined_str.values)
    if (v->kind == ExprKind::FormattedValue) return;
  if (tokens.empty()) return;
  // An f-string inside a string read as a type has no tokens in the file:
  // it stands at the string, where the peers report it (one finding for an
  // implicit concatenation of several, which the pipeline would merge).
  if (annotation_at) {
    if (!in_parsed_fstring) report("F541", 0, 0, "f-string without any placeholders.");
    return;
  }
  const size_t start = byte_offset(source, e.loc.line, e.loc.col);
  const size_t end = byte_offset(source, e.loc.end_line, e.loc.end_col);
  for (size_t i = tokens.first_at(start); i < tokens.size() && tokens[i].start < end; ++i) {
    const TokenSpan t = tokens[i];
    if (t.kind != lex::Kind::FSTRING_START) continue;
    add_finding(findings, "F541", source.locate(t.start), "f-string without any placeholders.");
  }
}

}  // namespace tw::engine

// The syntax tree of one parsed Python module.
//
// The node set mirrors Python 3.14's `ast` module: the same class names, the
// same variants in the same order, the same field names in CPython's field
// order, and positions exactly on the nodes where CPython has them. Trees of
// the 3.12 and 3.13 grammars use the same model; nodes only a newer grammar
// builds (TemplateStr, Interpolation, a type parameter's default_value)
// simply never occur in them.
//
// Memory. A tree lives in the `Arena` owned by its `Module` and is released
// with it, block by block, never node by node: every record here is trivially
// copyable and trivially destructible, so releasing a tree a million levels
// deep costs no stack. Consequences for whoever builds or reads a tree:
//   - A child is a plain pointer; null means "absent". Statement, expression,
//     pattern and type-parameter lists hold pointers (`Span<Expr*>`); lists of
//     the small records without a kind (Arg, Keyword, Alias, WithItem,
//     MatchCase, ExceptHandler, Comprehension) hold the records by value.
//   - Identifiers and the optional text fields (`type_comment`,
//     `Constant.kind`) are `Ident`: text copied into the arena, with the read
//     interface of `SmallStr` (as_str, `*`, string_view conversion, ==) and
//     the same FastHasher hash. SmallStr itself owns a heap buffer when its
//     text is long, which would make every node that holds one need a
//     destructor; outside the tree (parser results, symbol tables, maps) names
//     stay SmallStr, and `make_ident` copies one into a tree. A null `Ident`
//     is an absent optional identifier; a present one never has a null
//     pointer, even when empty.
//   - `Constant` payloads are spans too: Str is code points (char32_t, lone
//     surrogates allowed, never passed through converting APIs), Bytes is
//     bytes, Int is the decimal text as an `Ident`, Float and Complex a double.
//
// Variants. `Stmt`, `Expr`, `Pattern` and `TypeParam` hold `kind`, `loc` and
// an anonymous union with one member per kind. The member is the CPython
// class name in snake_case, with a trailing underscore where that word is
// reserved in C++ (return_, delete_, for_, while_, if_, try_, assert_,
// import_); its type is the class name nested in the wrapper:
//     if (s.kind == StmtKind::FunctionDef) use(s.function_def.name);
//     if (e.kind == ExprKind::BinOp) use(e.bin_op.left, e.bin_op.op);
// Kinds with identical fields share one struct (AsyncFunctionDef is
// FunctionDef, AsyncFor is For, AsyncWith is With, TryStar is Try, SetComp and
// GeneratorExp are ListComp, TemplateStr is JoinedStr), so code that treats
// the pair alike may read either member: e.g. `s.function_def` for both
// FunctionDef and AsyncFunctionDef. Reading the member of another kind is a
// bug. Inside the wrappers, `parse::Expr` and `parse::Constant` name the
// top-level types, since `Stmt::Expr` and `Expr::Constant` hide them.
//
// Building. Nodes come from `arena.make<Expr>()` (zeroed: null pointers,
// empty spans, absent identifiers, first enum variants); set `kind`, `loc`
// and the fields of that kind's member. Lists come from `arena.span_from`,
// `arena.span_of` or an `ArenaVec`. Once the parser returns, a tree is only
// read.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "front/base/arena.h"
#include "front/base/fast_hash.h"
#include "front/base/small_str.h"

namespace tw::parse {

// ---------------------------------------------------------------------------
// Positions and leaves.

// 1-based lines; 0-based columns in UTF-8 bytes from the start of the line;
// the end is exclusive.
struct Loc {
  uint32_t line = 0;
  uint32_t col = 0;
  uint32_t end_line = 0;
  uint32_t end_col = 0;

  friend bool operator==(const Loc&, const Loc&) = default;
};

// Arena text: an identifier or an optional text field (see the top comment).
// Trivial like Span: write `Ident x{}` for an absent local.
struct Ident {
  const char* ptr;  // null: absent
  uint32_t len;

  bool present() const { return ptr != nullptr; }
  explicit operator bool() const { return ptr != nullptr; }
  std::string_view as_str() const { return ptr ? std::string_view(ptr, len) : std::string_view(); }
  std::string_view operator*() const { return as_str(); }
  operator std::string_view() const { return as_str(); }  // NOLINT: reads like SmallStr
  std::string to_string() const { return std::string(as_str()); }
  SmallStr to_small() const { return SmallStr(as_str()); }
  size_t size() const { return len; }
  bool empty() const { return len == 0; }

  // Equal texts; presence is not compared (an absent Ident reads as "").
  friend bool operator==(const Ident& a, const Ident& b) { return a.as_str() == b.as_str(); }
  friend bool operator==(const Ident& a, std::string_view b) { return a.as_str() == b; }
  friend bool operator==(const Ident& a, const char* b) { return a.as_str() == std::string_view(b); }
  friend bool operator==(const Ident& a, const SmallStr& b) { return a.as_str() == b.as_str(); }
};

inline void hash_into(FastHasher& h, const Ident& s) { h.write_str(s.as_str()); }

// A present identifier holding a copy of `text`.
inline Ident make_ident(Arena& arena, std::string_view text) {
  check_invariant(text.size() <= UINT32_MAX, "identifier too long");
  return Ident{arena.copy_text(text), static_cast<uint32_t>(text.size())};
}

// ---------------------------------------------------------------------------
// Small enumerations, one byte each, variants in CPython's order.

enum class Operator : uint8_t {
  Add, Sub, Mult, MatMult, Div, Mod, Pow, LShift, RShift, BitOr, BitXor, BitAnd, FloorDiv
};
enum class CmpOperator : uint8_t { Eq, NotEq, Lt, LtE, Gt, GtE, Is, IsNot, In, NotIn };
enum class UnaryOperator : uint8_t { Invert, Not, UAdd, USub };
enum class BoolOperator : uint8_t { And, Or };
enum class ExprContext : uint8_t { Load, Store, Del };

// CPython's class names ("Add", "NotIn", "Load", ...).
const char* operator_name(Operator op);
const char* cmp_operator_name(CmpOperator op);
const char* unary_operator_name(UnaryOperator op);
const char* bool_operator_name(BoolOperator op);
const char* expr_context_name(ExprContext ctx);

// ---------------------------------------------------------------------------
// Literal values.

enum class ConstantKind : uint8_t { None, True, False, Ellipsis, Str, Bytes, Int, Float, Complex };

// Trivial, so that it can sit inside node unions: `Constant c{}` is None.
struct Constant {
  ConstantKind kind;
  union {
    Span<char32_t> str;    // Str: the decoded code points
    Span<uint8_t> bytes;   // Bytes
    Ident digits;          // Int: the value in decimal digits, "-" never occurs
    double value;          // Float: the value; Complex: the imaginary part
  };

  static Constant of(ConstantKind k) {
    Constant c{};
    c.kind = k;
    return c;
  }
  static Constant of_str(Span<char32_t> s) {
    Constant c{};
    c.kind = ConstantKind::Str;
    c.str = s;
    return c;
  }
  static Constant of_bytes(Span<uint8_t> b) {
    Constant c{};
    c.kind = ConstantKind::Bytes;
    c.bytes = b;
    return c;
  }
  static Constant of_int(Ident d) {
    Constant c{};
    c.kind = ConstantKind::Int;
    c.digits = d;
    return c;
  }
  static Constant of_float(double v) {
    Constant c{};
    c.kind = ConstantKind::Float;
    c.value = v;
    return c;
  }
  static Constant of_complex(double imag) {
    Constant c{};
    c.kind = ConstantKind::Complex;
    c.value = imag;
    return c;
  }
};

// ---------------------------------------------------------------------------
// Nodes.

struct Stmt;
struct Expr;
struct Pattern;
struct TypeParam;
struct Arguments;

struct Arg {
  Ident arg{};
  Expr* annotation = nullptr;  // optional
  Ident type_comment{};  // optional
  Loc loc;
};

struct Keyword {
  Ident arg{};  // optional: absent for `**mapping`
  Expr* value = nullptr;
  Loc loc;
};

struct Alias {
  Ident name{};    // dotted names keep their dots; "*" for a star import
  Ident asname{};  // optional
  Loc loc;
};

struct WithItem {
  Expr* context_expr = nullptr;
  Expr* optional_vars = nullptr;  // optional
};

struct MatchCase {
  Pattern* pattern = nullptr;
  Expr* guard = nullptr;  // optional
  Span<Stmt*> body{};
};

struct ExceptHandler {
  Expr* type = nullptr;  // optional
  Ident name{};          // optional
  Span<Stmt*> body{};
  Loc loc;
};

struct Comprehension {
  Expr* target = nullptr;
  Expr* iter = nullptr;
  Span<Expr*> ifs{};
  int64_t is_async = 0;
};

// `kw_defaults` has one entry per keyword-only parameter, null where it has no
// default; `defaults` belongs to the last positional parameters.
struct Arguments {
  Span<Arg> posonlyargs{};
  Span<Arg> args{};
  Arg* vararg = nullptr;  // optional
  Span<Arg> kwonlyargs{};
  Span<Expr*> kw_defaults{};
  Arg* kwarg = nullptr;  // optional
  Span<Expr*> defaults{};
};

enum class StmtKind : uint8_t {
  FunctionDef, AsyncFunctionDef, ClassDef, Return, Delete, Assign, TypeAlias, AugAssign,
  AnnAssign, For, AsyncFor, While, If, With, AsyncWith, Match, Raise, Try, TryStar, Assert,
  Import, ImportFrom, Global, Nonlocal, Expr, Pass, Break, Continue
};

struct Stmt {
  struct FunctionDef {
    Ident name;
    Arguments* args;
    Span<Stmt*> body;
    Span<parse::Expr*> decorator_list;
    parse::Expr* returns;  // optional
    Ident type_comment;    // optional
    Span<TypeParam*> type_params;
  };
  using AsyncFunctionDef = FunctionDef;
  struct ClassDef {
    Ident name;
    Span<parse::Expr*> bases;
    Span<Keyword> keywords;
    Span<Stmt*> body;
    Span<parse::Expr*> decorator_list;
    Span<TypeParam*> type_params;
  };
  struct Return {
    parse::Expr* value;  // optional
  };
  struct Delete {
    Span<parse::Expr*> targets;
  };
  struct Assign {
    Span<parse::Expr*> targets;
    parse::Expr* value;
    Ident type_comment;  // optional
  };
  struct TypeAlias {
    parse::Expr* name;  // a Name
    Span<TypeParam*> type_params;
    parse::Expr* value;
  };
  struct AugAssign {
    parse::Expr* target;
    Operator op;
    parse::Expr* value;
  };
  struct AnnAssign {
    parse::Expr* target;
    parse::Expr* annotation;
    parse::Expr* value;  // optional
    int64_t simple;      // 1 for a bare name written without parentheses
  };
  struct For {
    parse::Expr* target;
    parse::Expr* iter;
    Span<Stmt*> body;
    Span<Stmt*> orelse;
    Ident type_comment;  // optional
  };
  using AsyncFor = For;
  struct While {
    parse::Expr* test;
    Span<Stmt*> body;
    Span<Stmt*> orelse;
  };
  struct If {
    parse::Expr* test;
    Span<Stmt*> body;
    Span<Stmt*> orelse;
  };
  struct With {
    Span<WithItem> items;
    Span<Stmt*> body;
    Ident type_comment;  // optional
  };
  using AsyncWith = With;
  struct Match {
    parse::Expr* subject;
    Span<MatchCase> cases;
  };
  struct Raise {
    parse::Expr* exc;    // optional
    parse::Expr* cause;  // optional
  };
  struct Try {
    Span<Stmt*> body;
    Span<ExceptHandler> handlers;
    Span<Stmt*> orelse;
    Span<Stmt*> finalbody;
  };
  using TryStar = Try;
  struct Assert {
    parse::Expr* test;
    parse::Expr* msg;  // optional
  };
  struct Import {
    Span<Alias> names;
  };
  struct ImportFrom {
    Ident module;  // optional: absent for `from . import x`
    Span<Alias> names;
    int64_t level;  // number of leading dots
  };
  struct Global {
    Span<Ident> names;
  };
  struct Nonlocal {
    Span<Ident> names;
  };
  struct Expr {
    parse::Expr* value;
  };

  StmtKind kind = StmtKind::FunctionDef;
  Loc loc;
  union {
    FunctionDef function_def{};
    AsyncFunctionDef async_function_def;
    ClassDef class_def;
    Return return_;
    Delete delete_;
    Assign assign;
    TypeAlias type_alias;
    AugAssign aug_assign;
    AnnAssign ann_assign;
    For for_;
    AsyncFor async_for;
    While while_;
    If if_;
    With with;
    AsyncWith async_with;
    Match match;
    Raise raise;
    Try try_;
    TryStar try_star;
    Assert assert_;
    Import import_;
    ImportFrom import_from;
    Global global;
    Nonlocal nonlocal;
    Expr expr;
    // Pass, Break and Continue have no fields.
  };
};

enum class ExprKind : uint8_t {
  BoolOp, NamedExpr, BinOp, UnaryOp, Lambda, IfExp, Dict, Set, ListComp, SetComp, DictComp,
  GeneratorExp, Await, Yield, YieldFrom, Compare, Call, FormattedValue, Interpolation,
  JoinedStr, TemplateStr, Constant, Attribute, Subscript, Starred, Name, List, Tuple, Slice
};

struct Expr {
  struct BoolOp {
    BoolOperator op;
    Span<Expr*> values;
  };
  struct NamedExpr {
    Expr* target;
    Expr* value;
  };
  struct BinOp {
    Expr* left;
    Operator op;
    Expr* right;
  };
  struct UnaryOp {
    UnaryOperator op;
    Expr* operand;
  };
  struct Lambda {
    Arguments* args;
    Expr* body;
  };
  struct IfExp {
    Expr* test;
    Expr* body;
    Expr* orelse;
  };
  struct Dict {
    Span<Expr*> keys;  // null entries mark `**mapping`; as long as values
    Span<Expr*> values;
  };
  struct Set {
    Span<Expr*> elts;
  };
  struct ListComp {
    Expr* elt;
    Span<Comprehension> generators;
  };
  using SetComp = ListComp;
  using GeneratorExp = ListComp;
  struct DictComp {
    Expr* key;
    Expr* value;
    Span<Comprehension> generators;
  };
  struct Await {
    Expr* value;
  };
  struct Yield {
    Expr* value;  // optional
  };
  struct YieldFrom {
    Expr* value;
  };
  struct Compare {
    Expr* left;
    Span<CmpOperator> ops;  // as long as comparators, at least one
    Span<Expr*> comparators;
  };
  struct Call {
    Expr* func;
    Span<Expr*> args;
    Span<Keyword> keywords;
  };
  // conversion: -1 without a conversion, else the letter's code (115 's',
  // 114 'r', 97 'a').
  struct FormattedValue {
    Expr* value;
    int64_t conversion;
    Expr* format_spec;  // optional
  };
  struct Interpolation {
    Expr* value;
    parse::Constant str;  // the source text of the expression, a Str
    int64_t conversion;
    Expr* format_spec;  // optional
  };
  struct JoinedStr {
    Span<Expr*> values;
  };
  using TemplateStr = JoinedStr;
  struct Constant {
    parse::Constant value;
    Ident kind;  // optional: "u" for a u-prefixed string
  };
  struct Attribute {
    Expr* value;
    Ident attr;
    ExprContext ctx;
  };
  struct Subscript {
    Expr* value;
    Expr* slice;
    ExprContext ctx;
  };
  struct Starred {
    Expr* value;
    ExprContext ctx;
  };
  struct Name {
    Ident id;
    ExprContext ctx;
  };
  struct List {
    Span<Expr*> elts;
    ExprContext ctx;
  };
  struct Tuple {
    Span<Expr*> elts;
    ExprContext ctx;
  };
  struct Slice {
    Expr* lower;  // optional
    Expr* upper;  // optional
    Expr* step;   // optional
  };

  ExprKind kind = ExprKind::BoolOp;
  Loc loc;
  union {
    BoolOp bool_op{};
    NamedExpr named_expr;
    BinOp bin_op;
    UnaryOp unary_op;
    Lambda lambda;
    IfExp if_exp;
    Dict dict;
    Set set;
    ListComp list_comp;
    SetComp set_comp;
    DictComp dict_comp;
    GeneratorExp generator_exp;
    Await await;
    Yield yield;
    YieldFrom yield_from;
    Compare compare;
    Call call;
    FormattedValue formatted_value;
    Interpolation interpolation;
    JoinedStr joined_str;
    TemplateStr template_str;
    Constant constant;
    Attribute attribute;
    Subscript subscript;
    Starred starred;
    Name name;
    List list;
    Tuple tuple;
    Slice slice;
  };
};

enum class PatternKind : uint8_t {
  MatchValue, MatchSingleton, MatchSequence, MatchMapping, MatchClass, MatchStar, MatchAs, MatchOr
};

struct Pattern {
  struct MatchValue {
    Expr* value;
  };
  struct MatchSingleton {
    Constant value;  // None, True or False
  };
  struct MatchSequence {
    Span<Pattern*> patterns;
  };
  struct MatchMapping {
    Span<Expr*> keys;
    Span<Pattern*> patterns;
    Ident rest;  // optional
  };
  struct MatchClass {
    Expr* cls;
    Span<Pattern*> patterns;
    Span<Ident> kwd_attrs;
    Span<Pattern*> kwd_patterns;
  };
  struct MatchStar {
    Ident name;  // optional: absent for `*_`
  };
  // The wildcard `_` has both fields absent.
  struct MatchAs {
    Pattern* pattern;  // optional
    Ident name;        // optional
  };
  struct MatchOr {
    Span<Pattern*> patterns;
  };

  PatternKind kind = PatternKind::MatchValue;
  Loc loc;
  union {
    MatchValue match_value{};
    MatchSingleton match_singleton;
    MatchSequence match_sequence;
    MatchMapping match_mapping;
    MatchClass match_class;
    MatchStar match_star;
    MatchAs match_as;
    MatchOr match_or;
  };
};

enum class TypeParamKind : uint8_t { TypeVar, ParamSpec, TypeVarTuple };

struct TypeParam {
  struct TypeVar {
    Ident name;
    Expr* bound;          // optional
    Expr* default_value;  // optional
  };
  struct ParamSpec {
    Ident name;
    Expr* default_value;  // optional
  };
  struct TypeVarTuple {
    Ident name;
    Expr* default_value;  // optional
  };

  TypeParamKind kind = TypeParamKind::TypeVar;
  Loc loc;
  union {
    TypeVar type_var{};
    ParamSpec param_spec;
    TypeVarTuple type_var_tuple;
  };
};

// One parsed module: its statements and the arena that holds the whole tree.
// Move-only; moving keeps every node where it is.
struct Module {
  Arena arena;
  Span<Stmt*> body{};
};

// CPython's class name of a node kind ("FunctionDef", "BinOp", "MatchAs",
// "TypeVar", ...).
const char* stmt_kind_name(StmtKind k);
const char* expr_kind_name(ExprKind k);
const char* pattern_kind_name(PatternKind k);
const char* type_param_kind_name(TypeParamKind k);

static_assert(std::is_trivially_copyable_v<Stmt> && std::is_trivially_destructible_v<Stmt>);
static_assert(std::is_trivially_copyable_v<Expr> && std::is_trivially_destructible_v<Expr>);
static_assert(std::is_trivially_copyable_v<Pattern> && std::is_trivially_destructible_v<Pattern>);
static_assert(std::is_trivially_copyable_v<TypeParam> &&
              std::is_trivially_destructible_v<TypeParam>);
static_assert(std::is_trivially_copyable_v<Arguments> && std::is_trivially_copyable_v<Arg> &&
              std::is_trivially_copyable_v<ExceptHandler> &&
              std::is_trivially_copyable_v<MatchCase> &&
              std::is_trivially_copyable_v<Comprehension> &&
              std::is_trivially_copyable_v<Keyword> && std::is_trivially_copyable_v<Alias> &&
              std::is_trivially_copyable_v<WithItem> && std::is_trivially_copyable_v<Constant>);

}  // namespace tw::parse

/*
 * Maps each operator, context and node-kind enumeration to its CPython class name through a static
 * table indexed by the enum's underlying value. Every lookup goes through name_in, which checks
 * the index against the table length before reading it. Each table must list its names in the
 * enum's declaration order, or every later name shifts.
 */
#include "front/tree/ast.h"

namespace tw::parse {
namespace {

// N is deduced from the array reference, so the bound always matches the table's real length with
// no separate count to keep in step.
template <size_t N, typename E>
const char* name_in(const char* const (&names)[N], E v) {
  // The underlying value is the index: CmpOperator::In is the ninth variant, value 8, so kNames[8]
  // gives "In".
  auto i = static_cast<size_t>(v);
  // A value past the table, such as one cast from a wider integer, fails here instead of reading
  // beyond the array.
  check_invariant(i < N, "enumeration value out of range");
  return names[i];
}

}  // namespace

const char* operator_name(Operator op) {
  static const char* const kNames[] = {"Add",    "Sub",   "Mult",  "MatMult", "Div",
                                       "Mod",    "Pow",   "LShift", "RShift", "BitOr",
                                       "BitXor", "BitAnd", "FloorDiv"};
  return name_in(kNames, op);
}

const char* cmp_operator_name(CmpOperator op) {
  static const char* const kNames[] = {"Eq", "NotEq", "Lt",    "LtE", "Gt",
                                       "GtE", "Is",   "IsNot", "In",  "NotIn"};
  return name_in(kNames, op);
}

const char* unary_operator_name(UnaryOperator op) {
  static const char* const kNames[] = {"Invert", "Not", "UAdd", "USub"};
  return name_in(kNames, op);
}

const char* bool_operator_name(BoolOperator op) {
  static const char* const kNames[] = {"And", "Or"};
  return name_in(kNames, op);
}

const char* expr_context_name(ExprContext ctx) {
  static const char* const kNames[] = {"Load", "Store", "Del"};
  return name_in(kNames, ctx);
}

const char* stmt_kind_name(StmtKind k) {
  static const char* const kNames[] = {
      "FunctionDef", "AsyncFunctionDef", "ClassDef", "Return",    "Delete",  "Assign",
      "TypeAlias",   "AugAssign",        "AnnAssign", "For",      "AsyncFor", "While",
      "If",          "With",             "AsyncWith", "Match",    "Raise",   "Try",
      "TryStar",     "Assert",           "Import",    "ImportFrom", "Global", "Nonlocal",
      "Expr",        "Pass",             "Break",     "Continue"};
  // Pins the table at 28 names, one per StmtKind variant, so a name dropped or added by mistake
  // stops compilation.
  static_assert(sizeof(kNames) / sizeof(kNames[0]) == 28);
  return name_in(kNames, k);
}

const char* expr_kind_name(ExprKind k) {
  static const char* const kNames[] = {
      "BoolOp",    "NamedExpr",  "BinOp",          "UnaryOp",       "Lambda",    "IfExp",
      "Dict",      "Set",        "ListComp",       "SetComp",       "DictComp",  "GeneratorExp",
      "Await",     "Yield",      "YieldFrom",      "Compare",       "Call",      "FormattedValue",
      "Interpolation", "JoinedStr", "TemplateStr", "Constant",      "Attribute", "Subscript",
      "Starred",   "Name",       "List",           "Tuple",         "Slice"};
  // Same guard for the 29 ExprKind variants.
  static_assert(sizeof(kNames) / sizeof(kNames[0]) == 29);
  return name_in(kNames, k);
}

const char* pattern_kind_name(PatternKind k) {
  static const char* const kNames[] = {"MatchValue", "MatchSingleton", "MatchSequence",
                                       "MatchMapping", "MatchClass",   "MatchStar",
                                       "MatchAs",    "MatchOr"};
  return name_in(kNames, k);
}

const char* type_param_kind_name(TypeParamKind k) {
  static const char* const kNames[] = {"TypeVar", "ParamSpec", "TypeVarTuple"};
  return name_in(kNames, k);
}

}  // namespace tw::parse

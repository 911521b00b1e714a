// Leaf reads shared by the style checks: str constants and import aliases.
#include "engine/base/walk.h"

#include "front/unicode/utf8.h"

namespace tw::engine::walk {

namespace {
// A Unicode scalar value: below the surrogate block U+D800..U+DFFF, or above it up to U+10FFFF.
bool is_scalar(char32_t c) { return c < 0xD800 || (c > 0xDFFF && c <= 0x10FFFF); }
}  // namespace

bool is_str_constant(const parse::Expr& expr, std::string_view text) {
  if (expr.kind != parse::ExprKind::Constant) return false;
  const parse::Constant& c = expr.constant.value;
  if (c.kind != parse::ConstantKind::Str) return false;
  std::string utf8;
  for (char32_t cp : c.str) {
    // A surrogate has no UTF-8 form, so a constant holding one matches no text.
    if (!is_scalar(cp)) return false;
    parse::append_utf8(utf8, cp);
    // Stops once the encoding outgrows `text`, so a long constant is not fully encoded only to be
    // rejected.
    if (utf8.size() > text.size()) return false;
  }
  return utf8 == text;
}

std::optional<std::string> str_constant(const parse::Expr& expr) {
  if (expr.kind != parse::ExprKind::Constant) return std::nullopt;
  const parse::Constant& c = expr.constant.value;
  if (c.kind != parse::ConstantKind::Str) return std::nullopt;
  std::string out;
  // One byte per code point is a lower bound: exact for ASCII, grown by append_utf8 otherwise.
  out.reserve(c.str.size());
  for (char32_t cp : c.str) parse::append_utf8(out, is_scalar(cp) ? cp : 0xFFFD);
  return out;
}

std::string_view alias_binding(const parse::Alias& alias) {
  if (alias.asname) return alias.asname.as_str();
  std::string_view name = alias.name.as_str();
  // `import a.b.c` binds `a`; for an undotted name find gives npos and substr keeps the whole
  // name.
  return name.substr(0, name.find('.'));
}

}  // namespace tw::engine::walk

// libFuzzer target: whatever the parser accepts, under every grammar version,
// on the 64 MiB stack the front end runs on, is walked by a visitor that
// overrides every hook and by the default walks, and every expression equals
// (and hashes as) itself, its dump included. None may crash or overflow the
// stack; a walk on a tree too deep for the stack is refused, not crashed.
#include <pthread.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "front/grammar/lib.h"
#include "front/tree/ast_equal.h"
#include "front/tree/dump.h"
#include "front/tree/visitor.h"
#include "front/unicode/utf8.h"

namespace {

using namespace tw::parse;

// Collects every expression while counting each hook.
struct Everything : Visitor<Everything> {
  std::vector<const Expr*> exprs;
  size_t hooks = 0;
  void visit_stmt(const Stmt& s) {
    ++hooks;
    walk_stmt(*this, s);
  }
  void visit_expr(const Expr& e) {
    ++hooks;
    exprs.push_back(&e);
    walk_expr(*this, e);
  }
  void visit_pattern(const Pattern& p) {
    ++hooks;
    Visitor::visit_pattern(p);
  }
  void visit_arguments(const Arguments& a) {
    ++hooks;
    Visitor::visit_arguments(a);
  }
  void visit_arg(const Arg& a) {
    ++hooks;
    Visitor::visit_arg(a);
  }
  void visit_type_param(const TypeParam& t) {
    ++hooks;
    Visitor::visit_type_param(t);
  }
  void visit_withitem(const WithItem& w) {
    ++hooks;
    Visitor::visit_withitem(w);
  }
  void visit_excepthandler(const ExceptHandler& h) {
    ++hooks;
    Visitor::visit_excepthandler(h);
  }
};

// Only the default walks.
struct Defaults : Visitor<Defaults> {};

struct Input {
  std::string_view text;
};

void* run(void* arg) {
  std::string_view text = static_cast<Input*>(arg)->text;
  for (uint8_t version = 0; version < 3; ++version) {
    Parsed r = parse_version(text, version);
    if (!r.ok()) continue;
    try {
      Everything all;
      Defaults defaults;
      for (const Stmt* s : r.module.body) {
        all.visit_stmt(*s);
        defaults.visit_stmt(*s);
      }
      for (const Expr* e : all.exprs) {
        if (!expr_equal(*e, *e) || expr_hash(*e) != expr_hash(*e)) std::abort();
        std::string a, b;
        write_expr(a, *e);
        write_expr(b, *e);
        if (a != b || a.empty()) std::abort();
      }
    } catch (const tw::InternalError&) {
      // a tree deeper than the stack allows: refused, not crashed
    }
  }
  return nullptr;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Input in{std::string_view(reinterpret_cast<const char*>(data), size)};
  if (!is_valid_utf8(in.text)) return 0;
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setstacksize(&attr, 64 << 20);
  pthread_t t;
  if (pthread_create(&t, &attr, run, &in) != 0) std::abort();
  pthread_join(t, nullptr);
  pthread_attr_destroy(&attr);
  return 0;
}

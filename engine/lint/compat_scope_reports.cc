// The scope checker's end-of-module reports: unused imports and locals,
// redefinitions of unused bindings, and the entries of `__all__`.
//
// These are decided last because any read anywhere, including one in a
// function body processed after the module, can still save a binding. The
// `__all__` entries are applied to the module's bindings before the
// redefinitions are judged: an import exported through `__all__` is used, and
// a later local of the same name is no redefinition of an unused import.
#include <sys/stat.h>

#include <algorithm>
#include <string>

#include "engine/base/source.h"
#include "engine/lint/compat_scope_model.h"

namespace tw::engine::compat_scope {

namespace {

constexpr std::string_view DEBUG_HOOK_NAMES[] = {
    "__debuggerskip__", "__tracebackhide__", "__traceback_info__", "__traceback_supplement__"};

bool is_regular_file(const std::string& path) {
  struct stat st{};
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool is_directory(const std::string& path) {
  struct stat st{};
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::string join(const std::string& dir, std::string_view name) {
  if (dir.empty()) return std::string(name);
  std::string out = dir;
  if (out.back() != '/') out += '/';
  out += name;
  return out;
}

}  // namespace

void ScopeChecker::check_unused_imports(size_t s) {
  const Scope& scope = scopes[s];
  // A read of `mp` after `import multiprocessing as mp` counts for every
  // `import multiprocessing.x` of the scope too (`mp.x` reaches them), as
  // in both peers. An alias of a submodule (`import a.b as c`) binds only
  // itself: a read of `c` uses no other import of `a`.
  FastHashSet<std::string_view> roots;
  for (size_t i : scope.bindings) {
    const Binding& b = bindings[i];
    if (b.kind == BindingKind::Import && b.used && b.has_alias && !b.from_import &&
        b.full_name.find('.') == std::string::npos)
      roots.insert(b.full_name);
  }
  // Only the binding each name holds at the end is judged, as in both
  // peers: an import that a later one of the name replaced (`import p.sub`
  // then `import p` or `import p.other`) is gone with its name, whether or
  // not the submodule stays loaded.
  std::vector<size_t> candidates;
  candidates.reserve(scope.names.size());
  for (const auto& [name, index] : scope.names) candidates.push_back(index);
  std::sort(candidates.begin(), candidates.end());
  for (size_t i : candidates) {
    const Binding& b = bindings[i];
    if (b.kind != BindingKind::Import || b.used || b.reexport || b.handler_shadowed) continue;
    if (is_submodule_import(b) && roots.count(b.name)) continue;
    const std::string& full = b.full_name;
    std::string shown = full.substr(std::min(full.find_first_not_of('.'), full.size()));
    report("F401", b.location, cat({"`", shown, "` imported but unused."}), b.statement_line);
  }
}

void ScopeChecker::check_function_scope(size_t s) {
  check_unused_imports(s);
  const Scope& scope = scopes[s];
  if (scope.uses_locals) return;
  std::vector<std::pair<size_t, std::string_view>> entries;
  entries.reserve(scope.names.size());
  for (const auto& [name, index] : scope.names) entries.emplace_back(index, name);
  std::sort(entries.begin(), entries.end());
  for (const auto& [index, name] : entries) {
    const Binding& b = bindings[index];
    if (b.used || b.handler_shadowed || scope.globals.count(name) || is_private_name(name)) continue;
    if (std::find(std::begin(DEBUG_HOOK_NAMES), std::end(DEBUG_HOOK_NAMES), name) !=
        std::end(DEBUG_HOOK_NAMES))
      continue;
    if (b.kind == BindingKind::Assignment)
      report("F841", b.location,
             cat({"Local variable `", name, "` is assigned to but never used."}), 0);
    else if (b.kind == BindingKind::Annotation)
      report("F842", b.location,
             cat({"Local variable `", name, "` is annotated but never used."}), 0);
  }
}

void ScopeChecker::final_reports() {
  for (size_t s : closed_functions) check_function_scope(s);

  // Exported names count as used before redefinitions are judged. An
  // entry does not reach a binding that an `except ... as` of the name stood
  // over: in both peers the export goes to what the handler's end left, not
  // to the binding it gave back, which is judged as it was at the rebinding
  // (an import unused until then is redefined by the handler's name).
  for (const Export& e : exports) {
    auto it = scopes[0].names.find(e.text);
    if (it != scopes[0].names.end() && !bindings[it->second].handler_shadowed) mark_used(it->second);
  }

  for (const auto& [earlier, later] : redefinitions) {
    const Binding& p = bindings[earlier];
    const Binding& b = bindings[later];
    if (p.used) continue;
    report("F811", b.location,
           cat({"Redefinition of unused `", b.name, "` from line ", std::to_string(p.line()), "."}),
           p.line());
    // A multi-line import is silenced on its first line, as for F401.
    if (b.kind == BindingKind::Import && b.statement_line != findings.back().line)
      findings.back().statement_noqa_line = b.statement_line;
  }

  for (const Export& e : exports) {
    if (auto it = scopes[0].names.find(e.text); it != scopes[0].names.end()) {
      if (!bindings[it->second].handler_shadowed) mark_used(it->second);
      continue;
    }
    if (builtins->count(e.text) || (e.text == "__path__" && is_package_init)) continue;
    if (scopes[0].star_imports > 0) {
      report("F405", ReportLocation::at(e.loc),
             cat({"`", e.text, "` may be undefined, or defined from star imports."}), e.line);
      continue;
    }
    if (is_package_init && package_dir && is_identifier(e.text, version)) {
      if (is_regular_file(join(*package_dir, cat({e.text, ".py"})))) continue;
      if (is_directory(join(*package_dir, e.text))) continue;
    }
    report("F822", ReportLocation::at(e.loc), cat({"Undefined name `", e.text, "` in `__all__`."}),
           e.line);
  }

  check_unused_imports(0);

  // A read of a variable that only a nested function's `nonlocal` assigns
  // was reported undefined when it was walked, before the nested body; it
  // is not.
  // The same goes for a `del` whose name a later `global` or `nonlocal`
  // declared.
  bool withdraw = !withdrawn_deletes.empty();
  for (const UnboundRead& r : unbound_reads)
    withdraw = withdraw || scopes[r.scope].inner_nonlocals.count(r.name) > 0;
  if (withdraw) {
    std::vector<bool> drop(findings.size(), false);
    for (const UnboundRead& r : unbound_reads)
      if (scopes[r.scope].inner_nonlocals.count(r.name)) drop[r.finding] = true;
    for (size_t f : withdrawn_deletes) drop[f] = true;
    size_t kept = 0;
    for (size_t i = 0; i < findings.size(); ++i)
      if (!drop[i]) {
        if (kept != i) findings[kept] = std::move(findings[i]);
        ++kept;
      }
    findings.resize(kept);
  }
}

}  // namespace tw::engine::compat_scope

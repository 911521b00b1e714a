// The scope checker's state: scopes, bindings, branch paths and the queue of
// deferred work.
//
// pyflakes decides a name's fate only after everything that could read it
// has been seen: function bodies run after the module body, string
// annotations after that, and imports are judged at the very end. The
// checker therefore keeps every binding it ever made (identified by index,
// never removed) and every scope it ever opened, and postpones bodies into a
// first-in first-out queue together with the scope stack and branch path
// they were written under. Branch paths are shared immutable chains, so that
// two bindings made in different arms of one `if`, `try` or `match` are never
// taken for a redefinition of each other.
//
// Names are borrowed from the syntax tree (or from the parsed string
// annotations, which the checker keeps alive); only imported paths, export
// texts and messages are owned.
#pragma once

#include <cstdint>
#include <deque>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "engine/lint/compat_finding.h"
#include "engine/lint/type_forms.h"
#include "front/base/big_buffer.h"
#include "front/base/fast_hash.h"
#include "front/tree/ast.h"

namespace tw::engine {
struct SourceFile;
}

namespace tw::engine::compat_scope {

using tw::parse::FastHashMap;
using tw::parse::FastHashSet;

enum class ScopeKind : uint8_t { Module, Class, Function, Comprehension, TypeParameters };

enum class BindingKind : uint8_t {
  Import,
  FutureImport,
  FunctionDefinition,
  ClassDefinition,
  Assignment,
  Annotation,
  Parameter,
  LoopVariable,
  ExceptName,
  GlobalDeclaration,
  Unpacked,
};

// Where findings about a binding or a read point.
struct ReportLocation {
  enum class Kind : uint8_t {
    Position,        // line, col: a parser position
    DefinitionName,  // line, col of a `def`/`class` statement; name
    Identifier,      // the whole-word `name` searched from (line, col) to end_line
    AfterAs,         // line, col of an import alias; name = its `as` name or empty
  };
  Kind kind = Kind::Position;
  uint32_t line = 0;
  uint32_t col = 0;
  uint32_t end_line = 0;
  std::string_view name;

  static ReportLocation position(uint32_t line, uint32_t col) {
    return ReportLocation{Kind::Position, line, col, line, {}};
  }
  static ReportLocation at(const tw::parse::Loc& loc) { return position(loc.line, loc.col); }
};

struct BranchNode {
  const void* statement = nullptr;  // compared by identity
  uint32_t arm = 0;
  std::shared_ptr<const BranchNode> parent;
};
using Branch = std::shared_ptr<const BranchNode>;

struct Binding {
  std::string full_name;  // imports only
  ReportLocation location;
  std::string_view name;
  Branch branch;
  size_t scope = 0;
  uint32_t statement_line = 0;  // imports only
  // See `loose` (an index into the checker's bindings, which never hold
  // 2^32 of them: each takes far more than a byte of the text).
  uint32_t previous = NONE;
  bool used = false;
  bool reexport = false;
  bool from_import = false;
  bool has_alias = false;
  bool in_type_checking = false;
  bool overload = false;
  bool property_like = false;
  // An import whose name a later binding of its scope took (other than a
  // submodule import of the same package, or an `except` name): reads of
  // the package's other imports no longer reach it.
  bool superseded = false;
  // A `with ... as` target: an assignment that a later def or class of the
  // name does not redefine (both peers exempt it, unlike `x = ...`).
  bool with_target = false;
  // An `except ... as` of the same name in this binding's scope stood over
  // it. The handler ends by deleting the name, and the peers drop this
  // binding for good there: it is no longer reported unused, nor redefined
  // by later bindings, though reads after the handler still reach it.
  bool handler_shadowed = false;
  // A module-level `__all__ += ...` made while `__all__` was unbound (or
  // bound only by such a statement): it raises NameError, so the name
  // holds no list that a later `__all__.append(...)` could extend.
  bool augments_unbound = false;
  // Made in an arm of its scope's body that may not run (see
  // ScopeChecker::loose_arms): the binding before it may still be the one
  // in force when the body ends. `previous` is that binding (the one of
  // the name this one replaced in its scope), NONE if none; `lazily_read`
  // marks one whose chain a lazy read has followed already (see
  // ScopeChecker::mark_lazily_read).
  bool loose = false;
  bool lazily_read = false;
  BindingKind kind = BindingKind::Assignment;
  // The innermost `with` body or `finally` block around the binding in its
  // scope's walk (none outside every one); see ScopeChecker::ruff_block.
  const void* ruff_block = nullptr;

  static constexpr uint32_t NONE = ~uint32_t{0};
  uint32_t line() const { return location.line; }
};

struct Scope {
  std::vector<size_t> bindings;
  FastHashMap<std::string_view, size_t> names;
  FastHashSet<std::string_view> globals;
  FastHashMap<std::string_view, size_t> nonlocals;
  // Class scopes: every name the body has bound so far (with 0). Function
  // scopes: the names the body assigns (or deletes), each
  // with where its last binding stands (source_order), 0 when only `del`
  // names it, and UNBOUND_HERE set once a `del` or a handler's end has
  // unbound it here. A read of a name the walk holds no binding for is F823
  // only when some binding follows it, as both peers judge it: one after a
  // `del` of the local (or after an `except` name's handler) only when a
  // binding stands further down the text, and none for a name that only
  // `del` makes local.
  FastHashMap<std::string_view, uint64_t> assigned;
  static constexpr uint64_t UNBOUND_HERE = uint64_t{1} << 63;
  uint32_t star_imports = 0;
  bool uses_locals = false;
  ScopeKind kind = ScopeKind::Module;
  // Function scopes only. Names bound by `except ... as` here: the end of
  // the handler unbinds them, yet they stay this function's variables, which
  // a nested `nonlocal` may name.
  FastHashSet<std::string_view> handler_names;
  // Function scopes only. Variables of this function that hold no binding
  // when a nested function declares them `nonlocal` (bound here only by
  // `del` or an ended handler, or deleted by then): a read of them here sees
  // the value the nested function assigns, so it is not reported undefined.
  FastHashSet<std::string_view> inner_nonlocals;
  // Function and class scopes. Names this body deleted while it held no
  // binding of them (the `del` itself is undefined): until the body binds
  // them again, its reads (and those of the comprehensions in it) take the
  // name for unbound, as ruff does, and not for the enclosing binding that
  // pyflakes still finds. So both read `X["a b"]` after `del X` of an
  // imported Literal alike: a subscript of an unknown name. Kept only while
  // the body itself is walked.
  FastHashSet<std::string_view> deleted_unbound;
  // Function and class scopes. Names declared `global` or `nonlocal` here
  // whose variable a `del` of this body surely deleted, with no binding of
  // this body since: a further `del` of the name raises NameError.
  FastHashSet<std::string_view> deleted_declared;
  // Class scopes. Names the body may not hold at this point of its walk
  // although `names` has a binding of them: bound only in arms that may
  // not run (see ScopeChecker::loose_arms) since the body last surely held
  // them, or deleted in such an arm, or an `except` clause's that ran may
  // have deleted them. A lazy annotation reads the class's binding of such
  // a name only when the body happened to bind it, the module's otherwise.
  // (A set of the exceptions, so that the many plain bindings of a class
  // body, its methods, cost nothing here.)
  FastHashSet<std::string_view> may_lack;
};

// A position as one number that orders positions as the text does.
inline uint64_t source_order(const tw::parse::Loc& loc) { return uint64_t{loc.line} << 32 | loc.col; }

// Where the names of a string annotation are reported. Its text starts in
// the file at (line, col) when `exact`: the string stands there as written
// (one literal, no escapes), and the names on the text's first line stand at
// their own column, as ruff reports them. Its names on later lines stand at
// the outermost string (outer_line, outer_col), as pyflakes reports them
// (ruff reports them on their own lines), or with `own_lines` on their own
// lines, as ruff does: for the strings that only ruff reads. When not
// `exact` (escapes, implicit concatenation, or a string on a later line of
// the text around it), every name stands at (line, col), where the peers
// put them.
struct PositionBase {
  uint32_t line = 0;
  uint32_t col = 0;
  uint32_t outer_line = 0;
  uint32_t outer_col = 0;
  bool exact = false;
  bool own_lines = false;
  std::string_view text;  // a ParsedType's, kept alive by type_strings
};

namespace work {
struct Function {
  std::variant<tw::parse::Span<tw::parse::Stmt*>, const tw::parse::Expr*> body;
  const tw::parse::Arguments* arguments = nullptr;
};
struct Annotation {
  const tw::parse::Expr* expr = nullptr;
  // A local variable's annotation in a function body (see
  // ScopeChecker::binding_in_force).
  bool local = false;
};
struct Expression {
  const tw::parse::Expr* expr = nullptr;
  // How it is read: a type alias's value and a type parameter's bound,
  // constraints or default are nested types, whose strings are forward
  // references.
  TypeMode mode = TypeMode::None;
};
struct StringAnnotation {
  PositionBase base;
  std::shared_ptr<const ParsedType> parsed;
  // How the type around the string was read; the parsed one is read alike.
  TypeMode mode = TypeMode::Annotation;
};
}  // namespace work
using Work = std::variant<work::Function, work::Annotation, work::Expression, work::StringAnnotation>;

struct Deferred {
  Work work;
  std::vector<size_t> scope_stack;
  Branch branch;
  std::optional<PositionBase> position_base;
  uint32_t match_cases = 0;
  uint32_t conditional_depth = 0;
  uint32_t else_arms = 0;
  const void* ruff_block = nullptr;
};

struct Export {
  std::string text;
  tw::parse::Loc loc;
  uint32_t line = 0;  // a second line whose noqa also suppresses reports about it
};

// The builtin names of one grammar version (but 3.13's private
// `_IncompleteInputError`) plus the module attributes every module has
// (`__file__`, `__name__`, ...). `__path__` is not among them: only a
// package's `__init__.py` has it; nor is `__dict__`, which a module's code
// cannot read as a name.
const FastHashSet<std::string_view>& builtin_names(uint8_t version);

// `_`, `__`, `_x`, `__x1`: names pyflakes never reports as redefined or
// unused locals.
bool is_private_name(std::string_view name);

// Python's str.isidentifier under the grammar version's Unicode tables.
bool is_identifier(std::string_view text, uint8_t version);

struct ScopeChecker {
  tw::parse::BigVector<Binding> bindings;
  tw::parse::BigVector<Scope> scopes;
  std::vector<size_t> scope_stack;
  std::deque<Deferred> deferred;
  std::vector<size_t> closed_functions;
  std::vector<std::pair<size_t, size_t>> redefinitions;
  std::vector<bool> name_error_guards;
  std::vector<Export> exports;
  std::vector<CompatFinding> findings;
  std::optional<std::string> package_dir;
  const SourceFile* source = nullptr;
  FastHashSet<std::string_view> module_reads;
  Branch branch;
  std::optional<PositionBase> position_base;
  bool in_type_checking = false;
  bool future_annotations = false;
  bool is_package_init = false;
  // A `del` that may not run keeps the name bound: one under an `if` or
  // `while` (conditional_depth), a `match` case (the enclosing functions'
  // and classes' included, as for those), or an `except` handler or `try`
  // else block of its own function or class body, or the else block of a
  // `for` loop there whose body may `break` (handler_arms). A `try` body, a
  // `finally` block, a `for` or `with` body and the else block of a `for`
  // loop that never breaks (it runs whenever the loop ends) are taken to
  // run.
  uint32_t match_cases = 0;
  uint32_t handler_arms = 0;
  // `for` and `try` else blocks around the walk, the enclosing bodies'
  // included. A `del` in one that finds its name unbound may not run, as
  // in every arm above (see delete_target); one that finds it bound still
  // unbinds it, but for the blocks above.
  uint32_t else_arms = 0;
  // `if` and `while` statements around the walk, the enclosing functions'
  // included: a `del` under one may never run, so a name it finds unbound
  // in its own scope is not reported.
  uint32_t conditional_depth = 0;
  // While an annotation whose evaluation is postponed (by `from __future__
  // import annotations`, or from 3.14 on) is read, and whether it is a
  // local variable's.
  bool in_postponed_annotation = false;
  bool in_local_annotation = false;
  // While a value of the type syntax (a type alias's value, a type
  // parameter's bound, constraints or default) is read under 3.14, where
  // it is evaluated lazily, as the annotations are (see reads_lazily).
  bool in_lazy_value = false;
  // The arms around the walk, within the class or function body walked
  // now (or the module's), whose bindings may not happen: `if` and `while`
  // arms, a `for` loop's target and body (unless it loops over a display
  // or string that is not empty) and its else block when the body may
  // break, `except` handlers, a `try` statement's else block and `match`
  // cases (but a first one that matches anything, without a guard). A
  // `try` body, a `with` body and a `finally` block are taken to run.
  uint32_t loose_arms = 0;
  // The innermost `with` body or `finally` block walked now (identified by
  // its statement's address, or its finally list's), and whether the
  // statements walked now stand directly in the body (or else block) of a
  // `for` loop. Both matter only to the redefinitions that ruff alone
  // reports (see add_binding): ruff takes each such block for a branch of
  // its own, where pyflakes compares across them, and pyflakes takes an
  // import, def or class directly in a loop's body over an import for the
  // loop shadowing it (F402), not for a redefinition.
  const void* ruff_block = nullptr;
  bool in_for_body = false;
  // While the target of a `:=` inside a comprehension is bound in the scope
  // around it. Only ruff compares it with an earlier binding of that scope
  // (pyflakes compares a binding only with its own scope's, and a
  // comprehension has a scope of its own), so as ruff compares them: within
  // one `with` body or `finally` block.
  bool walrus_in_comprehension = false;
  // How the type that type_expression reads is read (type_forms.h).
  TypeMode type_mode = TypeMode::Annotation;
  // How the values read now are read (type_forms.h): at statement level,
  // inside a type, or as Literal's arguments.
  TypeMode value_mode = TypeMode::None;
  // While a type that pyflakes does not read is read (type_forms.h): the
  // findings in its strings stand where ruff puts them.
  bool only_ruff = false;

  // Grammar version index; from 3.14 on every annotation is evaluated lazily.
  uint8_t version = 0;
  const FastHashSet<std::string_view>* builtins = nullptr;
  // Every string read as a type, with its parse (type_forms.h). The parsed
  // trees stay alive as long as the checker: their names are borrowed by
  // reads and messages while queued work refers to them.
  TypeStrings type_strings;
  // F821/F405 findings about reads (and `del`s) of a name that an open
  // function binds without a current binding, with that function: withdrawn
  // at the end when a nested `nonlocal` turned out to assign the name there.
  struct UnboundRead {
    size_t finding = 0;
    size_t scope = 0;
    std::string_view name;
  };
  std::vector<UnboundRead> unbound_reads;
  // The placeholders made at set-up for the names declared `global` in
  // functions and classes, by name.
  FastHashMap<std::string_view, size_t> global_placeholders;
  // For each of those names, where the module's own walk first meets a
  // declaration of it: the earliest `def` (source_order) that declares it
  // directly in its body, a method's included; ~0 when only functions
  // nested in functions do. Before that point, and throughout for the
  // latter, a read of the module's walk under a star import is F405 in both
  // peers: pyflakes binds the name only when the declaring body is walked,
  // after the module's; ruff when the `def` is met.
  FastHashMap<std::string_view, uint64_t> declared_from;
  // The module body has been walked; deferred work runs now.
  bool module_walked = false;
  const tw::parse::Module* module = nullptr;
  // The names of global_ever_bound, gathered on first use.
  std::optional<FastHashSet<std::string_view>> globals_bound;
  // A name of the module scope has been unbound (by `del` or a handler's end).
  bool module_unbound = false;
  // Builtins that a module-level `del` outside every arm removed: the
  // module's namespace no longer falls back to them, so a later read of the
  // name, in the module or a function, is undefined (as in both peers).
  FastHashSet<std::string_view> deleted_builtins;
  // Builtins' names whose module binding a module-level `del` outside
  // every arm removed: a further `del` of the name raises NameError, as
  // both peers report it, though a read still finds the builtin.
  FastHashSet<std::string_view> unbound_builtins;
  bool is_builtin(std::string_view name) const {
    return builtins->count(name) > 0 && (deleted_builtins.empty() || !deleted_builtins.count(name));
  }
  // F821 findings of `del` statements below the module level, by name: a
  // `global` or `nonlocal` statement of the name walked later in a function
  // or class withdraws them, as pyflakes does (a declaration walked first
  // leaves them). A module-level `del` is judged as a read there is: a
  // declaration that no function defined since could have run does not
  // bind the name (`del x` twice after `def f(): global x; x = 2`).
  FastHashMap<std::string_view, std::vector<size_t>> undefined_deletes;
  std::vector<size_t> withdrawn_deletes;
  // The imports of each (scope, name) that a read of another import of the
  // name may still mark used (see mark_used), kept apart by whether they
  // import a submodule. An import leaves its list once a read reaches it,
  // so each is visited at most once: the cost of a read does not grow with
  // the bindings of its scope, which in a large module are many.
  struct PendingImports {
    std::vector<size_t> submodules;
    std::vector<size_t> others;
  };
  FastHashMap<std::pair<size_t, std::string_view>, PendingImports> pending_imports;
  // The reads of a function's variable made before its binding, while they
  // reach an enclosing binding instead (F823), by (function scope, name).
  // They are reported once, when the binding comes: at the last of them for
  // a binding by assignment, provided the enclosing binding was last read
  // from the function itself (a comprehension or class body in between
  // took that over), as pyflakes does; at the first for an import, `def`
  // or `class`, where only ruff reports it. The reads in between are no
  // finding of either peer.
  struct EarlyReads {
    ReportLocation first;
    ReportLocation last;
    size_t reached = 0;  // the enclosing binding, or NO_BINDING for a builtin
    bool last_from_function = true;
  };
  static constexpr size_t NO_BINDING = ~size_t{0};
  FastHashMap<std::pair<size_t, std::string_view>, EarlyReads> early_reads;

  // --- model (compat_scope_model.cc) ---
  void start(const tw::parse::Module& module, const SourceFile& file, std::string_view path,
             uint8_t version_index);
  void run_deferred();
  // Names declared `global` whose placeholders the module no longer holds
  // (a top-level `del` unbound them) are bound to them again: all of them
  // once the module body has been walked, since the bodies walked from then
  // on run only when called, after any function that assigns the global may
  // have run, however deeply it is nested; and, while the module is walked,
  // those that a `def` declares in its own body, once the `def` is walked,
  // as both peers read it (the module's later code may have called it; a
  // function nested in it does not count, nor does anything for the
  // module's reads before the `def`).
  void restore_placeholders();
  void restore_placeholders(tw::parse::Span<tw::parse::Stmt*> body);
  void restore_placeholder(std::string_view name, size_t index);
  void schedule(Work work);
  size_t push_binding(Binding b);
  void add_binding(size_t index);
  // The scope a binding of `name` made now goes to (a `nonlocal` or
  // `global` declaration of the innermost scope sends it elsewhere). A
  // `global` name that the module binds itself (an import, a definition, an
  // assignment of its own code) stays in the innermost scope: as in both
  // peers, rebinding `os` in a function after `global os` neither uses nor
  // replaces the module's `import os` for the other scopes' reads, so it can
  // still be unused (F401) or redefined (F811), while the reads of that
  // function that follow the rebinding see the rebinding.
  size_t binding_scope(std::string_view name);
  // The binding of `name` the module scope holds of its own (not just the
  // placeholder of a `global` declaration, nor a bare annotation, which
  // binds nothing), if any.
  std::optional<size_t> module_binding(std::string_view name) const;
  bool module_binds(std::string_view name) const { return module_binding(name).has_value(); }
  // Whether binding `later` of the same name and scope redefines `earlier`
  // in the sense of F811 (kinds and flags only; branches aside).
  bool redefines(const Binding& earlier, const Binding& later) const;
  std::optional<size_t> find_binding(std::string_view name) const { return lookup(name, Lookup::Read); }
  // Whether the class scope at scope_stack[k] is seen by reads made now.
  bool class_visible(size_t k) const;
  // Whether a class body around the innermost scope, inside the scope of
  // binding `shadowed`, binds `name`. A binding of a method over an
  // enclosing import is then no redefinition of it, nor its shadowing by a
  // loop variable: pyflakes meets the class's binding first (it searches
  // the class bodies too) and compares with nothing else.
  bool class_binds_between(std::string_view name, size_t shadowed) const;
  // Like find_binding, skipping bare annotations (`x: int`), which bind
  // nothing at run time.
  std::optional<size_t> find_binding_past_annotations(std::string_view name) const {
    return lookup(name, Lookup::PastAnnotations);
  }
  // What a binding of `name` in the innermost scope shadows: as
  // find_binding, but an enclosing `global` declaration of the name is
  // what it finds (the placeholder of the module's global_placeholders).
  std::optional<size_t> shadowed_binding(std::string_view name) const {
    return lookup(name, Lookup::Shadowed);
  }
  enum class Lookup : uint8_t { Read, PastAnnotations, Shadowed };
  std::optional<size_t> lookup(std::string_view name, Lookup how) const;
  // Where a finding about the read of a name at `loc` points.
  ReportLocation read_location(const tw::parse::Loc& loc) const;
  // Where the read of a name at `loc` stands in the text (source_order).
  uint64_t read_order(const tw::parse::Loc& loc) const;
  void handle_load(std::string_view name, const tw::parse::Loc& loc);
  // F405 under a star import of an open scope (unless `annotated`: the
  // read found only a bare annotation, which hides them), else F821 outside
  // a NameError handler.
  void report_undefined(std::string_view name, const tw::parse::Loc& loc, bool annotated);
  // A name of a lazy annotation (3.14, without the future import) in a
  // function or class body, read once the scopes around it have been
  // walked. CPython evaluates it when it is asked for, through a closure
  // over the scope that owns the name: the class whose body the annotation
  // stands in (its namespace as the class body left it), else the
  // innermost function that binds the name anywhere in its body. So that
  // scope's last binding is what it reads, as a nested function's body
  // reads it. Found: that binding, now marked used; Unbound: the owning
  // function holds no value of it at its end (deleted, an ended handler's
  // name, a bare annotation), so the evaluation raises NameError; Global:
  // the class owns it but no longer holds it, and the module's namespace
  // is read next (then the builtins); Elsewhere: no enclosing scope owns
  // it (the module's binding or a builtin, or a `global` declaration sends
  // it there).
  // Maybe: the class owns the name but may not hold it (it binds it only
  // in an arm that may not run, or deletes it in one), so the module's
  // binding may be read as well as the class's.
  enum class LazyRead : uint8_t { Found, Unbound, Global, Maybe, Elsewhere };
  LazyRead lazy_annotation_read(std::string_view name);
  // Marks what a lazy read of binding `index` may find: the binding, and
  // while it is loose the one before it, and so on. A chain is followed
  // once, so that many reads of a name rebound many times cost no more
  // than its bindings.
  void mark_lazily_read(size_t index);
  // Whether the reads made now are evaluated by CPython 3.14 when they are
  // asked for, through lazy_annotation_read's closures: an annotation that
  // is neither a local variable's (never evaluated) nor under `from
  // __future__ import annotations` (a string then), or a value of the type
  // syntax.
  bool reads_lazily() const {
    return in_lazy_value || (in_postponed_annotation && !future_annotations && !in_local_annotation);
  }
  // Whether some function or class body binds `name` under a `global`
  // declaration of its own (an assignment, an import, a def ...). A name
  // that only `global` statements name, and the module itself does not
  // bind, never holds a value: a lazy read of it raises NameError,
  // whatever the placeholders of the declarations say.
  bool global_ever_bound(std::string_view name);
  // A name of a local variable's annotation in a function body under 3.14,
  // read at `at` (source_order) after the body. CPython never evaluates it,
  // so it is read as both peers read it: the binding of the scopes around
  // it (the module's aside) in force where it stands is marked used; false
  // when none was (the name is then read from the module first, or is a
  // forward reference to what the body binds later).
  bool binding_in_force(std::string_view name, uint64_t at);
  // Whether a read at `loc` of the module's walk finds `name` declared
  // global by then, `placeholder` being what it found (see declared_from).
  bool declared_yet(std::string_view name, size_t placeholder, const tw::parse::Loc& loc) const;
  // A read of an enclosing binding (or builtin: NO_BINDING) from an inline
  // scope inside a function (a comprehension, a class body) is the
  // binding's last read from then on, not the function's own read.
  void note_inner_read(std::string_view name, size_t reached);
  // Reports the early reads of `name` in scope `s` that a binding of `kind`
  // there ends (see early_reads).
  void report_early_reads(size_t s, std::string_view name, BindingKind kind);
  void report_early_read(std::string_view name, const ReportLocation& at);
  void mark_used(size_t index);
  void report(const char* code, const ReportLocation& location, std::string message,
              uint32_t extra_noqa_line);
  bool is_submodule_import(const Binding& b) const;
  bool is_submodule_pair(const Binding& earlier, const Binding& later) const;
  size_t open_scope(ScopeKind kind);
  // The nearest function among scope_stack[0, end) whose body binds `name`
  // in CPython's sense although `names` may lack it (deleted, or only an
  // ended handler's name); with `class_cell`, a class scope also owns
  // `__class__`, the implicit cell of its methods.
  std::optional<size_t> variable_owner(std::string_view name, size_t end, bool class_cell) const;
  // Records the finding just made about an unbound `name` (see unbound_reads).
  void note_unbound_read(std::string_view name);
  Scope& innermost();
  // Deferred evaluation of annotations: under `from __future__ import
  // annotations`, and for every annotation from 3.14 on.
  bool annotations_deferred() const { return future_annotations || version >= 2; }

  // --- walk (compat_scope_walk.cc) ---
  void statements(tw::parse::Span<tw::parse::Stmt*> list, bool for_body = false);
  void statement(const tw::parse::Stmt& s);
  void expression_node(const tw::parse::Expr& e);
  void bind_target(const tw::parse::Expr& target, BindingKind kind);
  void delete_target(const tw::parse::Expr& target);
  // A `global` or `nonlocal` statement of these names, walked in a function
  // or class: the F821 findings of earlier `del`s of them are withdrawn.
  void withdraw_deletes(tw::parse::Span<tw::parse::Ident> names);
  void bind_name(std::string_view name, const tw::parse::Loc& loc, BindingKind kind);
  // Removes the current binding of `name` from scope `s` (a `del`, the end
  // of an `except` clause).
  void unbind(Scope& s, std::string_view name);
  void bind_walrus_target(const tw::parse::Expr& target);
  using Reader = void (ScopeChecker::*)(const tw::parse::Expr&);
  void comprehension(const tw::parse::Expr& e, Reader read);
  bool enter_type_scope(tw::parse::Span<tw::parse::TypeParam*> params);
  void collect_exports(tw::parse::Span<tw::parse::Expr*> targets, const tw::parse::Expr& value);
  void annotation(const tw::parse::Expr& e);
  void type_expression(const tw::parse::Expr& e);
  // type_expression of `e` read in `mode`, a type's.
  void read_type(const tw::parse::Expr& e, TypeMode mode);
  void parsed_type_expression(const tw::parse::Expr& e);
  void parsed_reads(const tw::parse::Expr& e);
  void annotation_expression(const tw::parse::Expr& e, bool parsed);
  bool is_typing_name(const tw::parse::Expr& e, std::string_view name) const;
  // The member name when `e` names a member of typing or typing_extensions
  // (a name imported from one, or an attribute of one).
  std::optional<std::string_view> typing_member(const tw::parse::Expr& e) const;
  void typed_reads(const tw::parse::Expr& e, TypeMode mode, Reader types, Reader values);
  // The dotted name that `e` (a name, or attributes of one) stands for
  // through the import it is bound to ("collections.abc.Mapping"), or
  // "builtins." and a builtin's name; none for anything else.
  std::optional<std::string> qualified_name(const tw::parse::Expr& e) const;
  void schedule_string_type(const tw::parse::Expr& e, std::string text);
  // Where the names of the string `e`, read as a type now, are reported,
  // and (at) where findings about the string itself stand.
  PositionBase string_base(const tw::parse::Expr& e, std::string_view text, TypeString& at) const;
  void run_function(const work::Function& f);

  // --- reports (compat_scope_reports.cc) ---
  void check_unused_imports(size_t scope);
  void check_function_scope(size_t scope);
  void final_reports();
};

// Concatenates message fragments (appending sidesteps a false -Wrestrict of
// g++ 12 on chains of std::string operator+).
inline std::string cat(std::initializer_list<std::string_view> parts) {
  std::string out;
  for (std::string_view p : parts) out += p;
  return out;
}

// The text of a string constant as UTF-8 (lone surrogates become U+FFFD);
// none for anything else.
std::optional<std::string> str_text(const tw::parse::Expr& e);

// A string annotation parsed on its own: present only when it parses under
// `version` and is exactly one expression statement.
std::shared_ptr<const ParsedType> parse_string_annotation(std::string text, uint8_t version);

}  // namespace tw::engine::compat_scope

// How the lint pass reads a snapshot's path: its last component, its
// extension and its directory.
//
// Snapshot paths come from the caller as plain text and are never normalised
// by the file system, so "pkg/./__init__.py", "pkg//__init__.py" and
// "pkg/__init__.py" must all be read alike. One reading serves every caller
// (the package test of the scope checker, the directory its `__all__`
// lookups start from, and the audit's skip for packages and stubs): split on
// "/", skipping empty and "." segments.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace tw::engine::compat_scope {

// The last segment between "/" separators, empty and "." segments not
// counting; empty when there is none ("", "/", "./.").
std::string_view last_component(std::string_view path);

// The text after the last "." of the last component; none when that
// component is "..", has no ".", or has its only "." as its first character.
// "a.b.pyi" gives "pyi"; ".pyi" gives none; "a." gives "".
std::optional<std::string_view> extension(std::string_view path);

// The last component is exactly "__init__.py".
bool is_package_init(std::string_view path);

// The directory that holds the last component: the other components joined
// by "/" (with a leading "/" for an absolute path), "" when the path is a
// single relative component, "/" for a single component under the root, and
// none when there is no last component at all.
std::optional<std::string> package_dir(std::string_view path);

}  // namespace tw::engine::compat_scope

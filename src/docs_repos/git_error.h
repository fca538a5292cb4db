// Texts for failed libgit2 calls, and the one-time start of the library.
//
// git_error_text(code) reads libgit2's last error of the calling thread and writes it as
//   <message> [ "; class=" <class name> " (" <class number> ")" ] [ "; code=" <code name> " (" <code> ")" ]
// e.g. "failed to resolve address for nowhere.invalid: Name or service not known; class=Net (12)".
// The class and code names come from our own tables below, not from the linked libgit2, so
// the texts stay the same across library versions. Any password in a URL the message
// quotes is redacted (see url_redaction.h).
//
// Thread safety: every function may be called from any thread; libgit2 keeps its last error
// per thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace tovrin_zaza_lib::docs_repos {

// Starts libgit2 once per process (later calls do nothing). Every entry point of this
// module that calls libgit2 calls this first.
void ensure_git_library();

// The class name for class numbers 1 to 34, else nullopt.
std::optional<std::string_view> git_error_class_name(int klass);

// The name of a listed libgit2 return code (-3 to -22, -33 to -37), else nullopt.
std::optional<std::string_view> git_error_code_name(int code);

// The text of the libgit2 call that just failed with return code `code` on this thread.
std::string git_error_text(int code);

// The same text for an explicit message and class (the message "" reads as
// "an unknown git error occurred").
std::string format_git_error(std::string_view message, int klass, int code);

}  // namespace tovrin_zaza_lib::docs_repos

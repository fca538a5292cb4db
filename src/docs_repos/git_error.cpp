/*
 * Turns libgit2 failures into stable texts and starts the library once. git_error_text fetches the
 * thread's last error and passes it to format_git_error, which redacts the message and appends the
 * names found in the two tables.
 */
#include "docs_repos/git_error.h"

#include "docs_repos/url_redaction.h"

#include <git2.h>

#include <array>
#include <mutex>

namespace tovrin_zaza_lib::docs_repos {
namespace {

// The position is the class number, so the order must not change: index 12 is "Net" and index 34
// is "Http".
constexpr std::array<std::string_view, 35> kClassNames = {
    "None",      "NoMemory",   "Os",       "Invalid",  "Reference", "Zlib",       "Repository",
    "Config",    "Regex",      "Odb",      "Index",    "Object",    "Net",        "Tag",
    "Tree",      "Indexer",    "Ssl",      "Submodule", "Thread",   "Stash",      "Checkout",
    "FetchHead", "Merge",      "Ssh",      "Filter",   "Revert",    "Callback",   "CherryPick",
    "Describe",  "Rebase",     "Filesystem", "Patch",  "Worktree",  "Sha1",       "Http"};

struct CodeName {
  int code;
  std::string_view name;
};

// Codes have gaps, such as between -22 and -33, so each entry carries its number and lookup is a
// linear search.
constexpr std::array<CodeName, 25> kCodeNames = {{
    {-3, "NotFound"},     {-4, "Exists"},      {-5, "Ambiguous"},     {-6, "BufSize"},
    {-7, "User"},         {-8, "BareRepo"},    {-9, "UnbornBranch"},  {-10, "Unmerged"},
    {-11, "NotFastForward"}, {-12, "InvalidSpec"}, {-13, "Conflict"}, {-14, "Locked"},
    {-15, "Modified"},    {-16, "Auth"},       {-17, "Certificate"},  {-18, "Applied"},
    {-19, "Peel"},        {-20, "Eof"},        {-21, "Invalid"},      {-22, "Uncommitted"},
    {-33, "HashsumMismatch"}, {-34, "IndexDirty"}, {-35, "ApplyFail"}, {-36, "Owner"},
    {-37, "Timeout"},
}};

}  // namespace

void ensure_git_library() {
  // Threads arriving during the first call wait until initialization has finished, so none goes on
  // with a library half started.
  static std::once_flag once;
  std::call_once(once, [] { git_libgit2_init(); });
}

std::optional<std::string_view> git_error_class_name(int klass) {
  // The range check also guards the array index. Class 0 gives nullopt, which keeps "None" out of
  // the texts.
  if (klass < 1 || klass > 34) return std::nullopt;
  return kClassNames[static_cast<std::size_t>(klass)];
}

std::optional<std::string_view> git_error_code_name(int code) {
  for (const auto& entry : kCodeNames) {
    if (entry.code == code) return entry.name;
  }
  return std::nullopt;
}

// Example: message "denied", class 12 and code -16 give "denied; class=Net (12); code=Auth (-16)".
// A number without a name drops its whole part, so code -1 adds nothing.
std::string format_git_error(std::string_view message, int klass, int code) {
  std::string text = message.empty() ? std::string("an unknown git error occurred") : redact_url_passwords(message);
  if (auto name = git_error_class_name(klass)) {
    text += "; class=";
    text += *name;
    text += " (" + std::to_string(klass) + ")";
  }
  if (auto name = git_error_code_name(code)) {
    text += "; code=";
    text += *name;
    text += " (" + std::to_string(code) + ")";
  }
  return text;
}

std::string git_error_text(int code) {
  // Call this directly after the failure, because another libgit2 call on the thread may replace
  // the stored error. Without a stored message, the code alone is formatted.
  const git_error* last = git_error_last();
  if (last == nullptr || last->message == nullptr) return format_git_error({}, 0, code);
  return format_git_error(last->message, last->klass, code);
}

}  // namespace tovrin_zaza_lib::docs_repos

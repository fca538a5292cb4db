// Hiding passwords that a remote URL carries in its user information.
//
// "https://user:token@host/repo.git" is written as "https://user:***@host/repo.git" in every
// record and reply text of this module. Only texts are redacted; the URL handed to libgit2
// and stored by the front end is never changed.
//
// Thread safety: pure functions.
#pragma once

#include <string>
#include <string_view>

namespace tovrin_zaza_lib::docs_repos {

// `text` with the password of every "scheme://user:password@" it contains replaced by
// "***". A text without such a URL comes back unchanged.
std::string redact_url_passwords(std::string_view text);

}  // namespace tovrin_zaza_lib::docs_repos

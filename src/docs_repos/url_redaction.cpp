#include "docs_repos/url_redaction.h"

namespace tovrin_zaza_lib::docs_repos {

std::string redact_url_passwords(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  std::size_t pos = 0;
  while (pos < text.size()) {
    const std::size_t scheme_end = text.find("://", pos);
    if (scheme_end == std::string_view::npos) break;
    const std::size_t authority = scheme_end + 3;
    // The authority ends at the first '/', '?', '#' or blank; its user information before
    // the last '@' in it.
    std::size_t end = authority;
    while (end < text.size() && text[end] != '/' && text[end] != '?' && text[end] != '#' && text[end] != ' ' &&
           text[end] != '\'' && text[end] != '"' && text[end] != '\n' && text[end] != '\t') {
      ++end;
    }
    const std::string_view auth = text.substr(authority, end - authority);
    const std::size_t at = auth.rfind('@');
    const std::size_t colon = at == std::string_view::npos ? std::string_view::npos : auth.substr(0, at).find(':');
    if (colon == std::string_view::npos) {
      out.append(text.substr(pos, end - pos));
    } else {
      out.append(text.substr(pos, authority + colon + 1 - pos));
      out.append("***");
      out.append(text.substr(authority + at, end - (authority + at)));
    }
    pos = end;
  }
  if (pos < text.size()) out.append(text.substr(pos));
  return out;
}

}  // namespace tovrin_zaza_lib::docs_repos

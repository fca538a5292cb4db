#include "base/ignore_rules.h"

#include <cstdint>
#include <unordered_map>

namespace tovrin_zaza_lib::project_files_indexing {

namespace {

// Outcomes of one recursive step of the glob matcher. The two abort codes cut the
// backtracking short: once the text is exhausted no later star can help (AbortAll), and a
// single star that failed at a "/" cannot be rescued by an outer single star, only by "**"
// (AbortToStarStar). They keep the matcher linear in practice; the memo of Matcher::nested
// bounds it in every case (a run of "**/" would otherwise cost a factor per "**/").
enum class Step { Match, NoMatch, AbortAll, AbortToStarStar };

bool is_class_member(std::string_view name, unsigned char c) {
  const bool upper = c >= 'A' && c <= 'Z';
  const bool lower = c >= 'a' && c <= 'z';
  const bool digit = c >= '0' && c <= '9';
  const bool alpha = upper || lower;
  const bool print = c >= 0x20 && c < 0x7f;
  if (name == "alnum") return alpha || digit;
  if (name == "alpha") return alpha;
  if (name == "blank") return c == ' ' || c == '\t';
  if (name == "cntrl") return c < 0x20 || c == 0x7f;
  if (name == "digit") return digit;
  if (name == "graph") return print && c != ' ';
  if (name == "lower") return lower;
  if (name == "print") return print;
  if (name == "punct") return print && c != ' ' && !alpha && !digit;
  if (name == "space") return c == ' ' || (c >= '\t' && c <= '\r');
  if (name == "upper") return upper;
  if (name == "xdigit") return digit || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
  return false;
}

bool is_class_name(std::string_view name) {
  static constexpr std::string_view kNames[] = {"alnum", "alpha", "blank", "cntrl",
                                                "digit", "graph", "lower", "print",
                                                "punct", "space", "upper", "xdigit"};
  for (std::string_view n : kNames) {
    if (n == name) return true;
  }
  return false;
}

class Matcher {
 public:
  Matcher(std::string_view pattern, std::string_view text) : p_(pattern), t_(text) {}

  Step run(size_t pi, size_t ti) const {
    for (; pi < p_.size(); ++pi, ++ti) {
      const unsigned char pc = p_[pi];
      if (ti >= t_.size() && pc != '*') return Step::AbortAll;
      const unsigned char tc = ti < t_.size() ? t_[ti] : 0;
      switch (pc) {
        case '\\':
          // The next pattern byte is literal; a trailing backslash matches nothing.
          if (++pi >= p_.size()) return Step::NoMatch;
          if (static_cast<unsigned char>(p_[pi]) != tc) return Step::NoMatch;
          break;
        case '?':
          if (tc == '/') return Step::NoMatch;
          break;
        case '*': {
          ++pi;
          bool match_slash = false;
          if (pat(pi) == '*') {
            const size_t first = pi - 1;
            while (pat(pi) == '*') ++pi;
            const bool after_slash = first == 0 || p_[first - 1] == '/';
            const bool before_slash =
                pi == p_.size() || p_[pi] == '/' || (p_[pi] == '\\' && pat(pi + 1) == '/');
            if (after_slash && before_slash) {
              // "**/": first try it as matching no directory at all.
              if (pat(pi) == '/' && nested(pi + 1, ti) == Step::Match) return Step::Match;
              match_slash = true;
            }
          }
          if (pi == p_.size()) {
            // A trailing "**" matches everything; a trailing "*" only the rest of a name.
            if (!match_slash && t_.find('/', ti) != std::string_view::npos) return Step::NoMatch;
            return Step::Match;
          }
          if (!match_slash && p_[pi] == '/') {
            // "*/": the star eats the rest of this component; the loop then steps over the
            // "/" of both.
            const size_t slash = t_.find('/', ti);
            if (slash == std::string_view::npos) return Step::NoMatch;
            ti = slash;
            break;
          }
          for (; ti < t_.size(); ++ti) {
            const Step s = nested(pi, ti);
            if (s != Step::NoMatch) {
              if (!match_slash || s != Step::AbortToStarStar) return s;
            } else if (!match_slash && t_[ti] == '/') {
              return Step::AbortToStarStar;
            }
          }
          return Step::AbortAll;
        }
        case '[': {
          const Step s = bracket(pi, tc);
          if (s != Step::Match) return s;
          break;
        }
        default:
          if (pc != tc) return Step::NoMatch;
          break;
      }
    }
    return ti >= t_.size() ? Step::Match : Step::NoMatch;
  }

 private:
  int pat(size_t i) const { return i < p_.size() ? static_cast<unsigned char>(p_[i]) : -1; }

  // run() of the rest of the pattern from pi against the rest of the text from ti, worked
  // out once: the outcome depends on nothing else, so with the memo every (pi, ti) pair
  // costs one pass, and a match is polynomial in pattern and text length.
  Step nested(size_t pi, size_t ti) const {
    const std::uint64_t key = static_cast<std::uint64_t>(pi) * (t_.size() + 1) + ti;
    if (auto it = memo_.find(key); it != memo_.end()) return it->second;
    const Step s = run(pi, ti);
    memo_.emplace(key, s);
    return s;
  }

  // A bracket expression starting at p_[pi] ("["), matched against the byte tc. On Match,
  // pi is left on the closing "]".
  Step bracket(size_t& pi, unsigned char tc) const {
    int pc = pat(++pi);
    if (pc == '^') pc = '!';
    const bool negated = pc == '!';
    if (negated) pc = pat(++pi);
    int prev = -1;
    bool matched = false;
    do {
      if (pc < 0) return Step::AbortAll;
      if (pc == '\\') {
        pc = pat(++pi);
        if (pc < 0) return Step::AbortAll;
        if (tc == pc) matched = true;
      } else if (pc == '-' && prev >= 0 && pat(pi + 1) >= 0 && pat(pi + 1) != ']') {
        pc = pat(++pi);
        if (pc == '\\') {
          pc = pat(++pi);
          if (pc < 0) return Step::AbortAll;
        }
        if (tc <= pc && tc >= prev) matched = true;
        pc = -1;  // a range cannot start another range
      } else if (pc == '[' && pat(pi + 1) == ':') {
        const size_t name_start = pi + 2;
        size_t close = name_start;
        while (pat(close) >= 0 && pat(close) != ']') ++close;
        if (pat(close) < 0) return Step::AbortAll;
        if (close < name_start + 1 || p_[close - 1] != ':') {
          // No ":]": the "[" is an ordinary member of the set.
          if (tc == '[') matched = true;
        } else {
          const std::string_view name = p_.substr(name_start, close - 1 - name_start);
          if (!is_class_name(name)) return Step::AbortAll;
          if (is_class_member(name, tc)) matched = true;
          pi = close;
          pc = -1;
        }
      } else if (tc == pc) {
        matched = true;
      }
      prev = pc;
      pc = pat(++pi);
    } while (pc != ']');
    if (matched == negated || tc == '/') return Step::NoMatch;
    return Step::Match;
  }

  std::string_view p_;
  std::string_view t_;
  mutable std::unordered_map<std::uint64_t, Step> memo_;  // outcomes of nested()
};

// Drops trailing blanks that are not escaped with a backslash.
std::string_view trim_trailing_blanks(std::string_view line) {
  size_t last_blank = std::string_view::npos;
  for (size_t i = 0; i < line.size(); ++i) {
    const char c = line[i];
    if (c == ' ') {
      if (last_blank == std::string_view::npos) last_blank = i;
    } else if (c == '\\') {
      if (++i >= line.size()) return line;
      last_blank = std::string_view::npos;
    } else {
      last_blank = std::string_view::npos;
    }
  }
  return last_blank == std::string_view::npos ? line : line.substr(0, last_blank);
}

}  // namespace

bool glob_match(std::string_view pattern, std::string_view text) {
  return Matcher(pattern, text).run(0, 0) == Step::Match;
}

IgnoreFile IgnoreFile::parse(std::string_view text) {
  IgnoreFile file;
  if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
  while (!text.empty()) {
    const size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
    if (line.ends_with('\r')) line.remove_suffix(1);
    file.add_line(line);
  }
  return file;
}

IgnoreFile IgnoreFile::from_lines(const std::vector<std::string>& lines) {
  IgnoreFile file;
  for (const std::string& line : lines) file.add_line(line);
  return file;
}

void IgnoreFile::add_line(std::string_view line) {
  if (line.empty() || line.front() == '#') return;
  line = trim_trailing_blanks(line);
  IgnorePattern pattern;
  if (line.starts_with('!')) {
    pattern.negated = true;
    line.remove_prefix(1);
  }
  if (line.ends_with('/')) {
    pattern.dir_only = true;
    line.remove_suffix(1);
  }
  pattern.anchored = line.find('/') != std::string_view::npos;
  if (line.starts_with('/')) line.remove_prefix(1);
  if (line.empty()) return;  // "/", "!" and the like match nothing
  pattern.glob = std::string(line);
  const auto plain = [](std::string_view s) {
    return s.find_first_of("*?[\\") == std::string_view::npos;
  };
  if (plain(line)) {
    pattern.shape = IgnorePattern::Shape::Literal;
    pattern.literal = pattern.glob;
  } else if (line.size() > 1 && line.front() == '*' && plain(line.substr(1)) &&
             !pattern.anchored) {
    // "*" cannot cross a "/", so only a name pattern is a plain suffix test.
    pattern.shape = IgnorePattern::Shape::EndsWith;
    pattern.literal = std::string(line.substr(1));
  } else if (pattern.anchored) {
    pattern.literal_prefix = line.find_first_of("*?[\\");
  }
  has_anchored_ = has_anchored_ || pattern.anchored;
  patterns_.push_back(std::move(pattern));
}

bool IgnorePattern::matches(std::string_view text) const {
  switch (shape) {
    case Shape::Literal: return text == literal;
    case Shape::EndsWith: return text.ends_with(literal);
    case Shape::Glob: break;
  }
  if (literal_prefix > 0) {
    const std::string_view g(glob);
    if (!text.starts_with(g.substr(0, literal_prefix))) return false;
    return glob_match(g.substr(literal_prefix), text.substr(literal_prefix));
  }
  return glob_match(glob, text);
}

IgnoreMatch IgnoreFile::match(std::string_view relative, bool is_dir) const {
  const size_t slash = relative.rfind('/');
  const std::string_view name =
      slash == std::string_view::npos ? relative : relative.substr(slash + 1);
  for (auto it = patterns_.rbegin(); it != patterns_.rend(); ++it) {
    if (it->dir_only && !is_dir) continue;
    if (it->matches(it->anchored ? relative : name)) {
      return it->negated ? IgnoreMatch::Whitelist : IgnoreMatch::Ignore;
    }
  }
  return IgnoreMatch::None;
}

}  // namespace tovrin_zaza_lib::project_files_indexing

#include "app/path_import.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using tovrin_zaza_lib::startup::kEnvMarker;
using tovrin_zaza_lib::startup::LoginShell;
using tovrin_zaza_lib::startup::login_shell_path;
using tovrin_zaza_lib::startup::path_from_shell_output;

namespace {

class TempDir {
 public:
  TempDir() {
    char tmpl[] = "/tmp/tz-path-import-XXXXXX";
    path_ = ::mkdtemp(tmpl);
  }
  ~TempDir() { fs::remove_all(path_); }
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

// Writes an executable fake login shell. `$M` in the body is the marker.
fs::path write_shell(const fs::path& dir, const std::string& name, const std::string& body) {
  fs::path p = dir / name;
  std::ofstream f(p);
  f << "#!/bin/sh\nM='" << kEnvMarker << "'\n" << body << "\n";
  f.close();
  fs::permissions(p, fs::perms::owner_all);
  return p;
}

bool process_gone(pid_t pid) {
  if (::kill(pid, 0) != 0) return true;
  // A killed orphan may linger as a zombie until its new parent reaps it.
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  std::getline(stat, line);
  auto close = line.rfind(')');
  return close != std::string::npos && close + 2 < line.size() && line[close + 2] == 'Z';
}

}  // namespace

TEST(PathImport, FakeLoginShells) {
  TempDir tmp;
  const fs::path home = tmp.path() / "home";
  fs::create_directories(home);
  struct Case {
    const char* name;
    std::string body;
    std::optional<std::string> expected;
  } cases[] = {
      // Greeting and colours before the first marker; colours inside the listing.
      {"greeting", R"sh(printf 'Welcome back!\n\033[1;32muser@host\033[0m $ '
printf '%s' "$M"
printf 'HOME=/x\nPATH=\033[1;34m/opt/tool/bin\033[0m:/usr/bin\nOTHER=1\n'
printf '%s' "$M"  )sh",
       "/opt/tool/bin:/usr/bin"},
      // The shell really runs the command it is given; the value keeps its "=" signs.
      {"equals", R"sh(export PATH='/opt/a=b/bin:/usr/bin:/bin'
exec /bin/sh -c "$2"  )sh",
       "/opt/a=b/bin:/usr/bin:/bin"},
      // How it is started: "-ilc", DISABLE_AUTO_UPDATE=true, the home directory as working
      // directory, and standard input at end of file (a prompt in an rc file does not block).
      {"how-started", R"sh(read answer
[ "$1" = "-ilc" ] || exit 7
[ "$DISABLE_AUTO_UPDATE" = "true" ] || exit 8
[ "$(pwd)" = "$EXPECTED_HOME" ] || exit 9
printf '%sPATH=/checked%s' "$M" "$M"  )sh",
       "/checked"},
      {"failing", R"sh(printf '%sPATH=/never%s' "$M" "$M"
exit 3  )sh",
       std::nullopt},
      {"one-marker", R"sh(printf '%sPATH=/half\n' "$M"  )sh", std::nullopt},
      {"no-path", R"sh(printf '%sHOME=/h\n%s' "$M" "$M"  )sh", std::nullopt},
      {"later-line-wins", R"sh(printf '%sPATH=/first\nPATH=/second\nnot a variable\n%s' "$M" "$M"  )sh", "/second"},
  };
  ::setenv("EXPECTED_HOME", fs::canonical(home).c_str(), 1);
  for (const auto& c : cases) {
    LoginShell shell{write_shell(tmp.path(), c.name, c.body).string(), home.string(), 5s};
    EXPECT_EQ(login_shell_path(shell), c.expected) << c.name;
  }
  ::unsetenv("EXPECTED_HOME");
}

TEST(PathImport, MissingShellGivesNothing) {
  EXPECT_EQ(login_shell_path({"/nonexistent/shell", "", 2s}), std::nullopt);
}

TEST(PathImport, AShellThatNeverEndsIsKilledWithItsChildren) {
  TempDir tmp;
  fs::path pids = tmp.path() / "pids";
  auto shell = write_shell(tmp.path(), "hangs",
                           "printf '%sPATH=/late%s' \"$M\" \"$M\"\nsleep 1000 &\necho $$ $! > '" + pids.string() +
                               "'\nwait");
  // The limit must leave the shell time to write its pid file, which a loaded machine may
  // not give it in 300 ms: each run that ended before the file was written is run again
  // with twice the limit. Every run must end at its limit, not with the shell.
  pid_t shell_pid = 0, child_pid = 0;
  for (auto limit = 300ms; limit <= 20s; limit *= 2) {
    auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(login_shell_path({shell.string(), "", limit}), std::nullopt);
    auto took = std::chrono::steady_clock::now() - start;
    EXPECT_LT(took, limit + 5s);  // bounded by the time limit, not by the shell
    std::ifstream f(pids);
    if (f >> shell_pid >> child_pid) break;
  }
  ASSERT_GT(shell_pid, 0) << "the shell never wrote its pid file";
  ASSERT_GT(child_pid, 0);
  for (int i = 0; i < 1000 && !(process_gone(shell_pid) && process_gone(child_pid)); ++i) ::usleep(10000);
  EXPECT_TRUE(process_gone(shell_pid));
  EXPECT_TRUE(process_gone(child_pid));
}

TEST(PathImport, ShellFromEnvironment) {
  const char* saved = std::getenv("SHELL");
  std::string keep = saved ? saved : "";
  ::unsetenv("SHELL");
  EXPECT_EQ(tovrin_zaza_lib::startup::login_shell_from_env().program, "/bin/zsh");
  ::setenv("SHELL", "/bin/bash", 1);
  EXPECT_EQ(tovrin_zaza_lib::startup::login_shell_from_env().program, "/bin/bash");
  if (saved) ::setenv("SHELL", keep.c_str(), 1); else ::unsetenv("SHELL");
}

TEST(PathImport, OutputParsing) {
  const std::string m(kEnvMarker);
  EXPECT_EQ(path_from_shell_output("junk" + m + "A=1\r\nPATH=/a:/b\r\n" + m + "PATH=/after"), "/a:/b");
  EXPECT_EQ(path_from_shell_output(m + "PATH=/one" + m + "PATH=/two" + m), "/one");
  // Invalid UTF-8 is replaced rather than dropping the value.
  EXPECT_EQ(path_from_shell_output(m + "PATH=/b\xff/x\n" + m), "/b\xef\xbf\xbd/x");
  // OSC title sequences (as some prompts print) are removed too.
  EXPECT_EQ(path_from_shell_output(m + "\x1b]0;title\x07PATH=/osc\n" + m), "/osc");
  EXPECT_EQ(path_from_shell_output("no markers"), std::nullopt);
}

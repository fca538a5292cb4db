// Start-up of the whole application, as a user meets it: the built `tovrin-zaza` started again
// and again under a private X server, with a fresh profile and with one that an earlier start
// left behind, in turn with a bare GTK + WebKitGTK window painting a small dark page
// (startup_bare_window, bench/startup/bare_window.cpp), the floor the platform itself sets.
// The bare window writes the same records as the application, so both are metered alike.
// Figures, each the min and median of the runs, measured from the moment the process is
// started:
//   - window mapped:    the shell's record "window main mapped", timed as it arrives;
//   - interface drawn:  the first frame of the real interface (not the loading screen), and
//   - input usable:     the first moment after it that the page's script thread is free,
//                       both from the page's ready record (shell/startup_records.h), whose
//                       clock readings are placed on the wall clock by the page's time origin;
//   - press answered:   the first pointer press the page handled and painted the frame after:
//                       from the moment the window is mapped, the benchmark presses and
//                       releases the first mouse button through the X server's test extension
//                       every kPressEvery at one point of the window (kPressX, kPressY: the
//                       lower middle of the window, below the onboarding's panel, on the
//                       overlay while it shows and else on the chat input's frame between its
//                       buttons, where a press changes nothing), as a user clicking at once
//                       would;
//   - longest frame gap: the longest interval between two animation frames in the 5 s after
//                       the page's first frame, a task that held the script thread that long;
//                       both from the page's responsiveness record (shell/startup_records.h).
//                       A build whose page does not send it shows "not reported";
//   - idle memory:      once the page is ready and the processes' memory has settled, the
//                       memory of every process of the application (the application, WebKit's
//                       web and network processes and whatever else it started), summed three
//                       ways: resident set (shared libraries counted in each process: an upper
//                       bound), proportional set (shared pages split among the processes that
//                       map them, other programs on the machine included) and private pages
//                       (mapped by no other process: a lower bound).
// Targets, against the bare window started in turn with it: the interface drawn within 1.1
// times the bare window's, the first press answered within 1.1 times the bare window's drawn
// time, no frame gap over 100 ms (the bare window's own beside it), idle memory (RSS summed) at
// most the bare window's. Each ratio is
// printed twice: of the two medians, and the median of the ratios of the runs made one right
// after the other, which a changing load on the machine disturbs least.
//
// Each run gets its own Xvfb (display chosen by the server, -displayfd) and session bus, both
// started before the clock starts, and HOME and the XDG directories in a temporary folder.
// The catalogue address points at a closed loopback port, so nothing leaves the machine.
//
//   startup_bench [--runs N] [--profile fresh|existing|both] [--app PATH] [--env NAME=VALUE]...
//                 [--versus-app PATH] [--versus-env NAME=VALUE]... [--bare-window PATH] [--trace]
//
// --env adds a variable to the application's environment (for example
// WEBKIT_DISABLE_COMPOSITING_MODE=1). --versus-app and --versus-env describe a second setup
// (by default the first one's executable and variables, plus these): the two are started in
// turn, run by run, and reported as A and B, so that a change in the machine's load meets both
// alike. Every run of each profile starts the bare window first, then the application (A, then
// B); --runs N (default 8) runs each. --bare-window names another bare window executable (by
// default the one built beside this benchmark); it gets none of the --env variables. --trace
// prints every log line of every run with the time it arrived. Run it on a quiet
// machine; a loaded one shows in the spread between min and median.

#include "shell/startup_records.h"

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

extern char** environ;

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// Targets as ratios to the bare window.
constexpr double kDrawnTargetRatio = 1.1;
constexpr double kMemoryTargetRatio = 1.0;
constexpr double kAnsweredTargetRatio = 1.1;  // of the bare window's drawn time
constexpr double kGapTargetMs = 100;

// The presses: where in the window (mapped at the screen's origin, there being no window
// manager), and how often.
constexpr int kPressX = 640;
constexpr int kPressY = 700;
constexpr auto kPressEvery = std::chrono::milliseconds(50);
// How long after the ready record the responsiveness record is waited for: the page watches
// its frames for 5 s after its first one.
constexpr auto kResponsivenessTimeout = std::chrono::seconds(12);

constexpr const char* kUsage =
    "startup_bench [--runs N] [--profile fresh|existing|both] [--app PATH] [--env NAME=VALUE]... "
    "[--versus-app PATH] [--versus-env NAME=VALUE]... [--bare-window PATH] [--trace]";

// Bounds on every wait, so that a run on a loaded machine ends with a message, never hangs.
constexpr auto kStartTimeout = std::chrono::seconds(60);
constexpr auto kSettleTimeout = std::chrono::seconds(20);
constexpr auto kSampleEvery = std::chrono::milliseconds(250);

// The process groups started and not yet stopped, so that a run that fails stops them too.
std::vector<pid_t> live_groups;

[[noreturn]] void die(const std::string& message) {
  std::fprintf(stderr, "startup_bench: %s\n", message.c_str());
  for (pid_t group : live_groups) kill(-group, SIGKILL);
  std::exit(1);
}

double epoch_ms() {
  timespec ts;
  clock_gettime(CLOCK_REALTIME, &ts);
  return static_cast<double>(ts.tv_sec) * 1000.0 + static_cast<double>(ts.tv_nsec) / 1e6;
}

double seconds_since(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// ---- child processes -----------------------------------------------------------------

struct Child {
  pid_t pid = -1;
  int out = -1;  // the read end of the pipe named at start, or -1
};

// Starts `argv` in a process group of its own with `env`; `pipe_fd` (1, 2 or 3) goes to a pipe
// whose read end is returned, every other standard stream to /dev/null.
Child start(const std::vector<std::string>& argv, const std::vector<std::string>& env, int pipe_fd) {
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) die(std::string("pipe: ") + std::strerror(errno));
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  for (int fd = 1; fd <= 2; ++fd) {
    if (fd != pipe_fd) posix_spawn_file_actions_addopen(&actions, fd, "/dev/null", O_WRONLY, 0);
  }
  posix_spawn_file_actions_adddup2(&actions, fds[1], pipe_fd);
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP);
  posix_spawnattr_setpgroup(&attr, 0);

  std::vector<char*> args, vars;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  for (const auto& v : env) vars.push_back(const_cast<char*>(v.c_str()));
  vars.push_back(nullptr);
  Child child;
  int rc = posix_spawnp(&child.pid, args[0], &actions, &attr, args.data(), vars.data());
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attr);
  close(fds[1]);
  if (rc != 0) die("cannot start " + argv[0] + ": " + std::strerror(rc));
  live_groups.push_back(child.pid);
  child.out = fds[0];
  return child;
}

// Stops the child's process group (TERM, then KILL after a grace period) and reaps the child.
void stop(Child& child) {
  if (child.pid <= 0) return;
  kill(-child.pid, SIGTERM);
  auto until = Clock::now() + std::chrono::seconds(3);
  int status = 0;
  for (;;) {
    pid_t r = waitpid(child.pid, &status, WNOHANG);
    if (r == child.pid || (r < 0 && errno == ECHILD)) break;
    if (Clock::now() > until) {
      kill(-child.pid, SIGKILL);
      waitpid(child.pid, &status, 0);
      break;
    }
    usleep(20'000);
  }
  kill(-child.pid, SIGKILL);  // whatever of the group outlived its leader
  std::erase(live_groups, child.pid);
  if (child.out >= 0) close(child.out);
  child = Child{};
}

// Reads from `fd` until a line end arrives (or the time runs out); answers the first line.
std::string read_line(int fd, Clock::time_point until, const std::string& what) {
  std::string text;
  for (;;) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now()).count();
    if (left <= 0) die(what + " did not answer in time");
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, static_cast<int>(left)) <= 0) continue;
    char buffer[256];
    ssize_t n = read(fd, buffer, sizeof buffer);
    if (n <= 0) die(what + " ended before it answered");
    text.append(buffer, static_cast<std::size_t>(n));
    if (auto end = text.find('\n'); end != std::string::npos) return text.substr(0, end);
  }
}

// ---- processes and their memory ------------------------------------------------------

struct ProcessMemory {
  pid_t pid;
  std::string name;
  double rss_mb;
  double pss_mb;
  double private_mb;  // pages no other process maps
};

std::string slurp(const fs::path& p) {
  std::ifstream in(p);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// The value in kB of the line "<key>: <value> kB" of a /proc status or smaps file, in MB.
double field_mb(const std::string& text, const std::string& key) {
  auto at = text.find("\n" + key + ":");
  if (at == std::string::npos) at = text.starts_with(key + ":") ? 0 : std::string::npos;
  else ++at;
  if (at == std::string::npos) return 0;
  return std::strtod(text.c_str() + at + key.size() + 1, nullptr) / 1024.0;
}

// `root` and every process below it.
std::vector<ProcessMemory> process_tree(pid_t root) {
  std::map<pid_t, pid_t> parent;
  std::map<pid_t, std::string> name;
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator("/proc", ec)) {
    const std::string base = entry.path().filename().string();
    if (base.empty() || !std::all_of(base.begin(), base.end(), ::isdigit)) continue;
    std::string stat = slurp(entry.path() / "stat");
    auto open = stat.find('('), close = stat.rfind(')');
    if (open == std::string::npos || close == std::string::npos) continue;
    pid_t pid = std::stoi(base);
    name[pid] = stat.substr(open + 1, close - open - 1);
    std::istringstream rest(stat.substr(close + 2));
    char state;
    pid_t ppid = 0;
    rest >> state >> ppid;
    parent[pid] = ppid;
  }
  std::vector<ProcessMemory> tree;
  for (const auto& [pid, ppid] : parent) {
    pid_t p = pid;
    while (p > 1 && p != root) p = parent.contains(p) ? parent[p] : 0;
    if (p != root) continue;
    const fs::path dir = fs::path("/proc") / std::to_string(pid);
    std::string command = slurp(dir / "cmdline");
    command = command.substr(0, command.find('\0'));
    std::string shown = command.empty() ? name[pid] : fs::path(command).filename().string();
    const std::string rollup = slurp(dir / "smaps_rollup");
    tree.push_back({pid, shown, field_mb(slurp(dir / "status"), "VmRSS"), field_mb(rollup, "Pss"),
                    field_mb(rollup, "Private_Clean") + field_mb(rollup, "Private_Dirty")});
  }
  return tree;
}

double total_rss(const std::vector<ProcessMemory>& tree) {
  double sum = 0;
  for (const auto& p : tree) sum += p.rss_mb;
  return sum;
}

// ---- one start -----------------------------------------------------------------------

struct Profile {
  fs::path base, home, config, data, cache, runtime;
};

Profile make_profile() {
  std::string tmpl = (fs::temp_directory_path() / "tz-startup-bench-XXXXXX").string();
  if (mkdtemp(tmpl.data()) == nullptr) die(std::string("mkdtemp: ") + std::strerror(errno));
  Profile p;
  p.base = tmpl;
  p.home = p.base / "home";
  p.config = p.home / ".config";
  p.data = p.home / ".local" / "share";
  p.cache = p.home / ".cache";
  p.runtime = p.base / "runtime";
  for (const auto& d : {p.home, p.config, p.data, p.cache, p.runtime}) {
    fs::create_directories(d);
    fs::permissions(d, fs::perms::owner_all);
  }
  return p;
}

// One way to start the application (or the bare window): which executable, with which extra
// variables, and its name in the report.
struct Setup {
  std::string name;
  std::string app = TZ_APP_PATH;
  std::vector<std::string> extra_env;
  std::string label() const {
    std::string text = app;
    for (const auto& e : extra_env) text += " " + e;
    return text;
  }
};

struct Options {
  int runs = 8;
  bool fresh = true;
  bool existing = true;
  bool trace = false;        // print each run's log with the arrival time of every line
  std::vector<Setup> setups;  // the bare window, then one application setup or two compared run by run
};

struct Run {
  double mapped_s = 0, drawn_s = 0, usable_s = 0;
  double answered_s = NAN, longest_gap_ms = NAN;  // NaN: the page sent no responsiveness record
  double rss_mb = 0, pss_mb = 0, private_mb = 0;
  std::vector<ProcessMemory> processes;
};

std::vector<std::string> app_env(const Profile& p, int display, const std::string& bus, const Setup& setup) {
  const char* path = std::getenv("PATH");
  std::vector<std::string> env = {
      "PATH=" + std::string(path ? path : "/usr/bin:/bin"),
      "LANG=C.UTF-8",
      "HOME=" + p.home.string(),
      "XDG_CONFIG_HOME=" + p.config.string(),
      "XDG_DATA_HOME=" + p.data.string(),
      "XDG_CACHE_HOME=" + p.cache.string(),
      "XDG_RUNTIME_DIR=" + p.runtime.string(),
      "DISPLAY=:" + std::to_string(display),
      "DBUS_SESSION_BUS_ADDRESS=" + bus,
      "SHELL=/bin/sh",
      "NO_AT_BRIDGE=1",
      "GDK_BACKEND=x11",
      "TOVRIN_ZAZA_LOG_STYLE=never",
      "TOVRIN_ZAZA_CATALOGUE_URL=http://127.0.0.1:9/ai.json",
  };
  for (const auto& extra : setup.extra_env) {
    const std::string name = extra.substr(0, extra.find('=') + 1);
    std::erase_if(env, [&](const std::string& v) { return v.starts_with(name); });
    env.push_back(extra);
  }
  return env;
}

// The message of a log record "[<time> <LEVEL> <target>] <message>" of `target`, or nullopt.
std::optional<std::string> message_of(const std::string& line, std::string_view target) {
  auto close = line.find("] ");
  if (!line.starts_with("[") || close == std::string::npos) return std::nullopt;
  std::string_view head(line.data(), close);
  if (!head.ends_with(" " + std::string(target))) return std::nullopt;
  return line.substr(close + 2);
}

Run start_once(const Options& o, const Setup& setup, const Profile& profile) {
  const auto until = Clock::now() + kStartTimeout;
  Child xvfb = start({"Xvfb", "-displayfd", "3", "-screen", "0", "1920x1080x24", "-nolisten", "tcp", "-noreset"},
                     {"PATH=/usr/bin:/bin"}, 3);
  int display = std::stoi(read_line(xvfb.out, until, "Xvfb"));
  Child bus = start({"dbus-daemon", "--session", "--nofork", "--nopidfile", "--print-address=1"},
                    {"PATH=/usr/bin:/bin", "HOME=" + profile.home.string()}, 1);
  std::string address = read_line(bus.out, until, "dbus-daemon");
  Display* x = XOpenDisplay((":" + std::to_string(display)).c_str());
  if (x == nullptr) die("cannot open the display :" + std::to_string(display));
  int xtest_event, xtest_error, xtest_major, xtest_minor;
  if (!XTestQueryExtension(x, &xtest_event, &xtest_error, &xtest_major, &xtest_minor)) {
    die("the X server has no test extension");
  }

  const double t0_epoch = epoch_ms();
  const auto t0 = Clock::now();
  Child app = start({setup.app}, app_env(profile, display, address, setup), 2);
  fcntl(app.out, F_SETFL, O_NONBLOCK);

  Run run;
  bool mapped = false;
  std::optional<shell::PageReady> ready;
  std::optional<shell::PageResponsiveness> responsive;
  std::optional<Clock::time_point> responsiveness_until;
  auto next_press = Clock::now();
  bool memory_taken = false;
  std::string pending, log;
  std::vector<double> rss_samples;
  auto next_sample = Clock::now();
  std::optional<Clock::time_point> settle_until;
  for (;;) {
    pollfd p{app.out, POLLIN, 0};
    poll(&p, 1, 10);
    if (mapped && !responsive && Clock::now() >= next_press) {
      next_press = Clock::now() + kPressEvery;
      XTestFakeMotionEvent(x, -1, kPressX, kPressY, 0);
      XTestFakeButtonEvent(x, 1, True, 0);
      XTestFakeButtonEvent(x, 1, False, 0);
      XFlush(x);
    }
    char buffer[4096];
    ssize_t n;
    while ((n = read(app.out, buffer, sizeof buffer)) > 0) pending.append(buffer, static_cast<std::size_t>(n));
    for (std::size_t end; (end = pending.find('\n')) != std::string::npos; pending.erase(0, end + 1)) {
      std::string line = pending.substr(0, end);
      log += line + "\n";
      if (o.trace) std::printf("  %-4s %7.3f s  %s\n", setup.name.c_str(), seconds_since(t0), line.c_str());
      auto message = message_of(line, shell::kShellLogTarget);
      if (!message) continue;
      if (!mapped && *message == shell::window_mapped_record("main")) {
        mapped = true;
        run.mapped_s = seconds_since(t0);
      } else if (!responsive && (responsive = shell::parse_page_responsiveness_record(*message))) {
        run.answered_s = (responsive->time_origin_ms + responsive->answered_ms - t0_epoch) / 1000.0;
        run.longest_gap_ms = responsive->longest_gap_ms;
      } else if (!ready) {
        ready = shell::parse_page_ready_record(*message);
        if (ready) {
          run.drawn_s = (ready->time_origin_ms + ready->drawn_ms - t0_epoch) / 1000.0;
          run.usable_s = (ready->time_origin_ms + ready->usable_ms - t0_epoch) / 1000.0;
          settle_until = Clock::now() + kSettleTimeout;
          responsiveness_until = Clock::now() + kResponsivenessTimeout;
          if (o.trace) std::printf("  navigation started at %.3f s\n", (ready->time_origin_ms - t0_epoch) / 1000.0);
        }
      }
    }
    int status;
    if (waitpid(app.pid, &status, WNOHANG) == app.pid) {
      app.pid = -1;
      die("the application ended during its start; its log:\n" + log);
    }
    if (!ready) {
      if (Clock::now() > until) {
        stop(app);
        die("no page ready record within the time allowed; the application's log:\n" + log);
      }
      continue;
    }
    // The responsiveness record, once the memory is taken, until it arrives or its time is up.
    if (memory_taken) {
      if (responsive || Clock::now() > *responsiveness_until) break;
      continue;
    }
    // Idle memory: sample until three samples in a row agree within 1 %.
    if (Clock::now() < next_sample) continue;
    next_sample = Clock::now() + kSampleEvery;
    auto tree = process_tree(app.pid);
    rss_samples.push_back(total_rss(tree));
    const std::size_t k = rss_samples.size();
    const bool settled = k >= 3 && std::abs(rss_samples[k - 1] - rss_samples[k - 3]) <= 0.01 * rss_samples[k - 1] &&
                         std::abs(rss_samples[k - 2] - rss_samples[k - 3]) <= 0.01 * rss_samples[k - 1];
    if (settled || Clock::now() > *settle_until) {
      run.processes = tree;
      run.rss_mb = total_rss(tree);
      for (const auto& proc : tree) {
        run.pss_mb += proc.pss_mb;
        run.private_mb += proc.private_mb;
      }
      memory_taken = true;
    }
  }
  if (!mapped) run.mapped_s = -1;
  XCloseDisplay(x);
  stop(app);
  stop(bus);
  stop(xvfb);
  return run;
}

// ---- figures ---------------------------------------------------------------------------

struct Spread {
  double min, median;
};

// Of the values that are numbers (a figure a run did not report is NaN); NaN for none.
Spread spread(std::vector<double> values) {
  std::erase_if(values, [](double v) { return std::isnan(v); });
  if (values.empty()) return {NAN, NAN};
  std::sort(values.begin(), values.end());
  const std::size_t n = values.size();
  double median = n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
  return {values.front(), median};
}

template <typename Get>
Spread over(const std::vector<Run>& runs, Get get) {
  std::vector<double> values;
  for (const auto& r : runs) values.push_back(get(r));
  return spread(values);
}

// The longest frame gap of all the runs that reported one; NaN for none.
double worst_gap(const std::vector<Run>& runs) {
  double worst = NAN;
  for (const auto& r : runs) {
    if (!std::isnan(r.longest_gap_ms)) worst = std::isnan(worst) ? r.longest_gap_ms : std::max(worst, r.longest_gap_ms);
  }
  return worst;
}

void print_profile(const char* label, const std::vector<Run>& runs) {
  std::printf("%s profile, %zu runs (min / median)\n", label, runs.size());
  auto seconds = [](const char* what, Spread s) { std::printf("  %-26s %6.2f s / %6.2f s\n", what, s.min, s.median); };
  seconds("window mapped", over(runs, [](const Run& r) { return r.mapped_s; }));
  seconds("interface drawn", over(runs, [](const Run& r) { return r.drawn_s; }));
  seconds("input usable", over(runs, [](const Run& r) { return r.usable_s; }));
  Spread answered = over(runs, [](const Run& r) { return r.answered_s; });
  if (std::isnan(answered.median)) std::printf("  %-26s not reported\n", "first press answered");
  else seconds("first press answered", answered);
  Spread gap = over(runs, [](const Run& r) { return r.longest_gap_ms; });
  if (std::isnan(gap.median)) std::printf("  %-26s not reported\n", "longest frame gap, 5 s");
  else std::printf("  %-26s %6.0f ms / %6.0f ms (worst run %.0f ms)\n", "longest frame gap, 5 s", gap.min, gap.median,
                   worst_gap(runs));
  Spread rss = over(runs, [](const Run& r) { return r.rss_mb; });
  Spread pss = over(runs, [](const Run& r) { return r.pss_mb; });
  std::printf("  %-26s %6.0f MB / %6.0f MB\n", "idle memory, RSS summed", rss.min, rss.median);
  std::printf("  %-26s %6.0f MB / %6.0f MB\n", "idle memory, PSS summed", pss.min, pss.median);
  Spread own = over(runs, [](const Run& r) { return r.private_mb; });
  std::printf("  %-26s %6.0f MB / %6.0f MB\n", "idle memory, private", own.min, own.median);
  // Each process's share, from the run whose summed RSS is the median one.
  std::vector<const Run*> by_rss;
  for (const auto& r : runs) by_rss.push_back(&r);
  std::sort(by_rss.begin(), by_rss.end(), [](const Run* a, const Run* b) { return a->rss_mb < b->rss_mb; });
  const Run& mid = *by_rss[by_rss.size() / 2];
  for (const auto& p : mid.processes) {
    std::printf("    %-24s RSS %6.0f MB   PSS %6.0f MB   private %6.0f MB\n", p.name.c_str(), p.rss_mb, p.pss_mb,
                p.private_mb);
  }
}

// `runs` against `bare`, run i of each made one right after the other: for each figure the
// ratio of the medians and the median of the runs' ratios, beside the target where there is one.
void print_versus_bare(const char* label, const std::vector<Run>& runs, const std::vector<Run>& bare) {
  std::printf("%s against the bare window (median / bare median = ratio; median of the runs' ratios)\n", label);
  auto line = [&](const char* what, auto get, const char* unit, double target) {
    std::vector<double> ratios;
    for (std::size_t i = 0; i < runs.size() && i < bare.size(); ++i) ratios.push_back(get(runs[i]) / get(bare[i]));
    const double mine = over(runs, get).median, floor = over(bare, get).median;
    std::printf("  %-26s %7.2f %s / %7.2f %s = %5.2fx; runs %5.2fx", what, mine, unit, floor, unit, mine / floor,
                spread(ratios).median);
    if (target > 0) std::printf("   target <= %.2fx", target);
    std::printf("\n");
  };
  line("window mapped", [](const Run& r) { return r.mapped_s; }, "s ", 0);
  line("interface drawn", [](const Run& r) { return r.drawn_s; }, "s ", kDrawnTargetRatio);
  line("input usable", [](const Run& r) { return r.usable_s; }, "s ", 0);
  // The first press answered, against the bare window's drawn time; the longest gap against
  // an absolute target, the bare window's own beside it.
  {
    std::vector<double> ratios;
    for (std::size_t i = 0; i < runs.size() && i < bare.size(); ++i) ratios.push_back(runs[i].answered_s / bare[i].drawn_s);
    const double mine = over(runs, [](const Run& r) { return r.answered_s; }).median;
    const double floor = over(bare, [](const Run& r) { return r.drawn_s; }).median;
    const double bare_answered = over(bare, [](const Run& r) { return r.answered_s; }).median;
    if (std::isnan(mine)) {
      std::printf("  %-26s not reported / %7.2f s  (bare window drawn; its own press answered at %.2f s)\n",
                  "first press answered", floor, bare_answered);
    } else {
      std::printf("  %-26s %7.2f s  / %7.2f s  = %5.2fx; runs %5.2fx   target <= %.2fx of the bare window drawn"
                  " (its own press answered at %.2f s)\n",
                  "first press answered", mine, floor, mine / floor, spread(ratios).median, kAnsweredTargetRatio,
                  bare_answered);
    }
    const Spread gap = over(runs, [](const Run& r) { return r.longest_gap_ms; });
    const Spread bare_gap = over(bare, [](const Run& r) { return r.longest_gap_ms; });
    if (std::isnan(gap.median)) {
      std::printf("  %-26s not reported / %7.0f ms (bare window)   target <= %.0f ms\n", "longest frame gap, 5 s",
                  bare_gap.median, kGapTargetMs);
    } else {
      std::printf("  %-26s %7.0f ms (worst run %.0f ms) / %7.0f ms (bare window)   target <= %.0f ms\n",
                  "longest frame gap, 5 s", gap.median, worst_gap(runs), bare_gap.median, kGapTargetMs);
    }
  }
  line("idle memory, RSS summed", [](const Run& r) { return r.rss_mb; }, "MB", kMemoryTargetRatio);
  line("idle memory, PSS summed", [](const Run& r) { return r.pss_mb; }, "MB", 0);
  line("idle memory, private", [](const Run& r) { return r.private_mb; }, "MB", 0);
}

Options parse(int argc, char** argv) {
  Options o;
  Setup bare{.name = "bare", .app = TZ_BARE_WINDOW_PATH, .extra_env = {}};
  o.setups.resize(1);
  std::optional<std::string> versus_app;
  std::vector<std::string> versus_env;
  auto check_env = [](const std::string& v) {
    if (v.find('=') == std::string::npos || v.front() == '=') die("--env and --versus-env take NAME=VALUE");
    return v;
  };
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    auto value = [&]() -> std::string {
      if (i + 1 >= argc) die(a + " needs a value");
      return argv[++i];
    };
    if (a == "--runs") {
      o.runs = std::stoi(value());
      if (o.runs < 1) die("--runs needs at least 1");
    } else if (a == "--app") {
      o.setups.front().app = value();
    } else if (a == "--env") {
      o.setups.front().extra_env.push_back(check_env(value()));
    } else if (a == "--versus-app") {
      versus_app = value();
    } else if (a == "--versus-env") {
      versus_env.push_back(check_env(value()));
    } else if (a == "--bare-window") {
      bare.app = value();
    } else if (a == "--trace") {
      o.trace = true;
    } else if (a == "--profile") {
      std::string v = value();
      o.fresh = v == "fresh" || v == "both";
      o.existing = v == "existing" || v == "both";
      if (!o.fresh && !o.existing) die("--profile takes fresh, existing or both");
    } else {
      die("unknown argument " + a + " (usage: " + kUsage + ")");
    }
  }
  if (versus_app || !versus_env.empty()) {
    Setup b = o.setups.front();
    if (versus_app) b.app = *versus_app;
    b.extra_env.insert(b.extra_env.end(), versus_env.begin(), versus_env.end());
    o.setups.push_back(std::move(b));
  }
  o.setups.front().name = o.setups.size() == 1 ? "app" : "A";
  if (o.setups.size() == 2) o.setups.back().name = "B";
  for (const auto& setup : o.setups) {
    if (access(setup.app.c_str(), X_OK) != 0) die("no application at " + setup.app + " (build the tovrin-zaza target)");
  }
  if (access(bare.app.c_str(), X_OK) != 0) die("no bare window at " + bare.app + " (build the startup_bare_window target)");
  o.setups.insert(o.setups.begin(), std::move(bare));
  return o;
}

}  // namespace

int main(int argc, char** argv) {
  signal(SIGPIPE, SIG_IGN);
  Options o = parse(argc, argv);
  const std::size_t n = o.setups.size();
  for (const auto& setup : o.setups) std::printf("%s: start-up of %s\n", setup.name.c_str(), setup.label().c_str());
  // The runs alternate, so that a change in the machine's load meets every setup alike.
  auto report = [&](const char* profile, const std::vector<std::vector<Run>>& runs) {
    for (std::size_t k = 0; k < n; ++k) {
      std::string label = o.setups[k].name + ": " + profile;
      print_profile(label.c_str(), runs[k]);
    }
    for (std::size_t k = 1; k < n; ++k) {
      std::string label = o.setups[k].name + ": " + profile;
      print_versus_bare(label.c_str(), runs[k], runs[0]);
    }
  };
  if (o.fresh) {
    std::vector<std::vector<Run>> runs(n);
    for (int i = 0; i < o.runs; ++i) {
      for (std::size_t k = 0; k < n; ++k) {
        Profile p = make_profile();
        runs[k].push_back(start_once(o, o.setups[k], p));
        fs::remove_all(p.base);
      }
    }
    report("fresh", runs);
  }
  if (o.existing) {
    std::vector<Profile> profiles;
    for (std::size_t k = 0; k < n; ++k) {
      profiles.push_back(make_profile());
      start_once(o, o.setups[k], profiles[k]);  // leaves the profile behind; not counted
    }
    std::vector<std::vector<Run>> runs(n);
    for (int i = 0; i < o.runs; ++i) {
      for (std::size_t k = 0; k < n; ++k) runs[k].push_back(start_once(o, o.setups[k], profiles[k]));
    }
    for (const auto& p : profiles) fs::remove_all(p.base);
    report("existing", runs);
  }
  std::fflush(stdout);
  return 0;
}

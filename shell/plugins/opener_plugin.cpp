// The opener plug-in: URLs handed to the desktop's default handler (shell/opener.h).
#include "args.h"
#include "shell/opener.h"
#include "shell/plugins.h"

#include <fcntl.h>
#include <gio/gio.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace shell {
namespace {

// The URL prefixes open_url accepts (scheme compared without regard to case).
constexpr std::array<std::string_view, 4> kAllowedPrefixes = {"http://", "https://", "mailto:", "tel:"};

bool starts_with_nocase(std::string_view text, std::string_view prefix) {
  if (text.size() < prefix.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i)
    if (g_ascii_tolower(text[i]) != prefix[i]) return false;
  return true;
}

// Appends `url` and a line end to the file named by the test switch, in one write.
std::expected<void, std::string> record(const char* log_file, const std::string& url) {
  // O_APPEND places each write at the current end of the file, so earlier records are kept. The
  // mode 0600 counts only when this call creates the file.
  int fd = ::open(log_file, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) return std::unexpected("Failed to open url " + url + ": " + std::strerror(errno));
  std::string line = url + "\n";
  ssize_t n = ::write(fd, line.data(), line.size());
  // Saved at once because close() may change errno before the message below is built.
  int error = errno;
  ::close(fd);
  if (n != static_cast<ssize_t>(line.size())) return std::unexpected("Failed to open url " + url + ": " + std::strerror(error));
  return {};
}

std::expected<void, std::string> launch(const std::string& url) {
  // An unset and an empty variable both lead to the desktop handler. With a file name set, the URL
  // is only recorded and no handler starts.
  if (const char* log_file = std::getenv(kOpenerLogVariable); log_file != nullptr && log_file[0] != '\0')
    return record(log_file, url);
  GError* error = nullptr;
  if (!g_app_info_launch_default_for_uri(url.c_str(), nullptr, &error)) {
    // Copies GLib's message into `text` before g_clear_error frees it.
    std::string text = "Failed to open url " + url + ": " + (error ? error->message : "no handler");
    g_clear_error(&error);
    return std::unexpected(text);
  }
  return {};
}

class OpenerPlugin final : public Plugin {
 public:
  explicit OpenerPlugin(bool open_links) : open_links_(open_links) {}
  std::string_view name() const override { return "opener"; }
  std::expected<void, std::string> initialize(const AppHandle&, const Json&) override { return {}; }

  // Each path replies exactly once, and launch() runs on the calling thread before the reply.
  void handle(std::string_view command, Invocation inv) override {
    if (command != "open_url") return inv.reply(std::unexpected(plugin_args::unknown_command(name(), command)));
    auto url = plugin_args::string_arg(inv.args, "url", "open_url");
    if (!url) return inv.reply(std::unexpected(url.error()));
    // This check is the binding one: the link script filters schemes too, but page code can post
    // the command without going through it.
    if (!opener_url_allowed(*url)) return inv.reply(std::unexpected("Not allowed to open url " + *url));
    auto launched = launch(*url);
    if (!launched) return inv.reply(std::unexpected(launched.error()));
    inv.reply(nullptr);
  }

  std::vector<std::string> document_start_scripts() const override {
    // Turning the script off leaves the open_url command itself working.
    if (!open_links_) return {};
    return {opener_link_script()};
  }

 private:
  bool open_links_;
};

}  // namespace

// Blanks and control bytes are refused anywhere in the URL, which also keeps a recorded URL on one
// line. The bytes are read as unsigned, since a negative char from UTF-8 text would count as below
// 0x20. Something must follow the prefix: "tel:" fails, "tel:1" passes.
bool opener_url_allowed(std::string_view url) {
  for (unsigned char c : url)
    if (c <= 0x20 || c == 0x7f) return false;
  for (auto prefix : kAllowedPrefixes)
    if (starts_with_nocase(url, prefix) && url.size() > prefix.size()) return true;
  return false;
}

// The flag on `window` keeps a second run from adding a second listener. Listening on `window` in
// the bubbling phase lets the page's own handlers run first and keep a click by calling
// preventDefault. A left click on a link to another origin is taken over only with target
// "_blank", Ctrl or Shift. The scheme list mirrors kAllowedPrefixes, so change both together.
std::string opener_link_script() {
  return R"JS((function () {
  if (window.__tzOpenerLinks) return;
  window.__tzOpenerLinks = true;
  var schemes = ['http:', 'https:', 'mailto:', 'tel:'];
  function linkOf(node) {
    for (; node; node = node.parentNode) {
      if (node.nodeType === 1 && (node.localName === 'a' || node.localName === 'area')) {
        var href = node.href;
        if (href && typeof href === 'object') href = href.baseVal;
        if (typeof href === 'string' && href !== '') return { el: node, href: href };
      }
    }
    return null;
  }
  window.addEventListener('click', function (event) {
    if (event.defaultPrevented || event.button !== 0 || event.metaKey || event.altKey) return;
    var link = linkOf(event.target);
    if (!link) return;
    var target = link.el.getAttribute('target') || (link.el.target && link.el.target.baseVal) || '';
    if (target !== '_blank' && !event.ctrlKey && !event.shiftKey) return;
    var url;
    try { url = new URL(link.href, window.location.href); } catch (e) { return; }
    if (schemes.indexOf(url.protocol) < 0) return;
    // mailto: and tel: addresses have no origin of their own ("null"): never the page's.
    if (url.origin !== 'null' && url.origin === window.location.origin) return;
    event.preventDefault();
    var handler = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.ipc;
    if (!handler) return;
    var sent = handler.postMessage({ cmd: 'plugin:opener|open_url', args: { url: url.href } });
    if (sent && typeof sent.catch === 'function') {
      sent.catch(function (error) { console.error('Failed to open link:', error); });
    }
  });
})();)JS";
}

std::unique_ptr<Plugin> make_opener_plugin(bool open_links) { return std::make_unique<OpenerPlugin>(open_links); }

}  // namespace shell

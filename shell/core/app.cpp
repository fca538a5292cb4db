// The shell on GTK 3 and WebKitGTK 4.1: builder, event loop, windows, the asset scheme,
// the navigation policy and the command bridge.
#include "shell/app.h"

#include "router.h"
#include "shell/assets.h"

#include "shell/permissions.h"
#include "shell/render_policy.h"
#include "shell/restart_limiter.h"
#include "shell/runtime.h"
#include "shell/startup_records.h"
#include "shell/web_security.h"

#include <EGL/egl.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <map>

namespace shell {
namespace {

constexpr std::string_view kLogTarget = kShellLogTarget;
constexpr const char* kScheme = "tovrin";
constexpr const char* kBridgeName = "ipc";
constexpr int kStartupFailureStatus = 101;

// A failed set-up hook: its text is printed as it stands.
[[noreturn]] void fail_startup(const std::string& message) {
  std::fprintf(stderr, "%s\n", message.c_str());
  std::fflush(stderr);
  std::_Exit(kStartupFailureStatus);
}

// Sets `name` to `value` unless the user set it; answers whether it was set here.
bool set_unless_given(const char* name, const char* value) {
  if (std::getenv(name) != nullptr) return false;
  return setenv(name, value, 0) == 0;
}

// Opens the display with GTK. Where the page is drawn without compositing, nothing in this
// process draws with GL, yet GDK would probe its GL visuals as it opens the display, and
// WebKit would open an EGL display here before it starts the page's process: each loads
// Mesa's software rasteriser and the LLVM behind it (about 50 MB resident, and time). Both
// are kept out of this process: GDK by its switch GDK_GL=disable, which it reads while GTK
// starts, and EGL by having the vendor-neutral EGL library read its list of drivers once,
// now, from a place that holds none (WebKit then draws the page through shared memory, as
// it does without compositing). The variables are taken away again at once, so that the
// page's process, which does need EGL, and every program started later see the environment
// as it was. A user's own setting of either stays.
// Runs before the shell starts any thread (GTK itself changes the environment here too).
bool open_display(Compositing compositing) {
  if (compositing != Compositing::Off) return gtk_init_check(nullptr, nullptr);
  const bool gdk_gl = set_unless_given("GDK_GL", "disable");
  const bool egl_vendors = std::getenv("__EGL_VENDOR_LIBRARY_FILENAMES") == nullptr &&
                           set_unless_given("__EGL_VENDOR_LIBRARY_DIRS", "/dev/null");
  if (egl_vendors) {
    (void)eglQueryString(EGL_NO_DISPLAY, EGL_EXTENSIONS);  // the driver list is read here, once
    unsetenv("__EGL_VENDOR_LIBRARY_DIRS");
  }
  const bool opened = gtk_init_check(nullptr, nullptr);
  if (gdk_gl) unsetenv("GDK_GL");
  return opened;
}

bool is_app_url(std::string_view uri) {
  auto origin = origin_of(uri);
  return origin && *origin == kAppOrigin;
}

// ---- replies -------------------------------------------------------------------------

// One pending reply to the page. Whichever thread replies first wins; a reply that is
// dropped without being sent rejects the page's promise instead of leaving it waiting.
class PendingReply {
 public:
  PendingReply(WebKitScriptMessageReply* reply, JSCContext* context)
      : reply_(webkit_script_message_reply_ref(reply)), context_(JSC_CONTEXT(g_object_ref(context))) {}
  ~PendingReply() {
    if (reply_) post(reply_, context_, std::unexpected(std::string("the command ended without a reply")));
  }
  PendingReply(const PendingReply&) = delete;
  PendingReply& operator=(const PendingReply&) = delete;

  void send(CommandResult result) {
    if (sent_.exchange(true)) return;
    WebKitScriptMessageReply* reply = std::exchange(reply_, nullptr);
    JSCContext* context = std::exchange(context_, nullptr);
    post(reply, context, std::move(result));
  }

 private:
  struct Delivery {
    WebKitScriptMessageReply* reply;
    JSCContext* context;
    CommandResult result;
  };

  // Hands the reply to the GTK main thread (at once when already on it).
  static void post(WebKitScriptMessageReply* reply, JSCContext* context, CommandResult result) {
    auto* d = new Delivery{reply, context, std::move(result)};
    g_main_context_invoke(nullptr, &PendingReply::deliver, d);
  }

  static gboolean deliver(gpointer data) {
    std::unique_ptr<Delivery> d(static_cast<Delivery*>(data));
    if (d->result) {
      JSCValue* value;
      if (d->result->is_null()) {
        value = jsc_value_new_null(d->context);
      } else {
        std::string text = d->result->dump(-1, ' ', false, Json::error_handler_t::replace);
        value = jsc_value_new_from_json(d->context, text.c_str());
      }
      webkit_script_message_reply_return_value(d->reply, value);
      g_object_unref(value);
    } else {
      webkit_script_message_reply_return_error_message(d->reply, d->result.error().c_str());
    }
    webkit_script_message_reply_unref(d->reply);
    g_object_unref(d->context);
    return G_SOURCE_REMOVE;
  }

  std::atomic<bool> sent_{false};
  WebKitScriptMessageReply* reply_;
  JSCContext* context_;
};

Reply make_reply(WebKitScriptMessageReply* reply, JSCContext* context) {
  auto pending = std::make_shared<PendingReply>(reply, context);
  return [pending](CommandResult result) { pending->send(std::move(result)); };
}

}  // namespace

// ---- state ---------------------------------------------------------------------------

struct ShellWindow {
  App::State* app = nullptr;
  std::string label;
  GtkWidget* window = nullptr;
  GtkWidget* content = nullptr;  // the box in the window: the view, or the message instead of it
  WebKitWebView* view = nullptr;
  RestartLimiter restarts;       // reloads after the page's web process ended abnormally
  guint pending_reload = 0;      // the timer of a reload to come, 0 when none
  std::uint64_t page_loads = 0;  // the page loads committed in the view so far
};

struct Builder::State {
  std::vector<std::unique_ptr<Plugin>> plugins;
  CommandHandler handler;
  SetupHook setup;
  LaunchOptions options;
  std::shared_ptr<const AppHandle> handle = std::make_shared<XdgAppHandle>();
  LogSink log_sink;
};

struct App::State {
  App* app = nullptr;
  AppContext context;
  std::vector<std::unique_ptr<Plugin>> plugins;
  core::Routes routes;  // plug-ins by name, the command handler, the permission check
  SetupHook setup;
  LaunchOptions options;
  std::shared_ptr<const AppHandle> handle;
  std::function<void(App&, RunEvent)> callback;
  WebKitWebContext* web_context = nullptr;
  CompositingChoice compositing;  // chosen before GTK starts
  std::unique_ptr<assets::Prefetch> prefetch;  // the entry page's files, decompressed ahead
  std::vector<std::unique_ptr<ShellWindow>> windows;
  int open_windows = 0;
  std::vector<std::string> user_scripts;  // context's and plug-ins' document-start scripts
  LogSink log_sink;                       // empty: the shell's records are dropped

  void log(LogLevel level, std::string_view message) const {
    if (log_sink) log_sink(level, kLogTarget, message);
  }
  void create_web_context();
  void create_window(const WindowConfig& config);
  void dispatch(ShellWindow& window, WebKitScriptMessageReply* raw_reply, JSCValue* message);
};

namespace {

// ---- asset scheme --------------------------------------------------------------------

void finish_with_text(WebKitURISchemeRequest* request, guint status, const char* reason, const std::string& text) {
  GInputStream* stream = g_memory_input_stream_new_from_data(g_strndup(text.data(), text.size()),
                                                             static_cast<gssize>(text.size()), g_free);
  WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, static_cast<gint64>(text.size()));
  webkit_uri_scheme_response_set_status(response, status, reason);
  webkit_uri_scheme_response_set_content_type(response, "text/plain; charset=utf-8");
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
  g_object_unref(stream);
}

void on_scheme_request(WebKitURISchemeRequest* request, gpointer data) {
  auto* state = static_cast<App::State*>(data);
  const char* uri = webkit_uri_scheme_request_get_uri(request);
  const char* path = webkit_uri_scheme_request_get_path(request);
  if (!uri || !is_app_url(uri)) {
    finish_with_text(request, 404, "Not Found", "unknown address");
    return;
  }
  auto served = assets::serve(*state->context.assets, path ? path : "", state->prefetch.get());
  if (!served) {
    if (served.error().kind == assets::ServeError::Damaged) {
      state->log(LogLevel::Error, served.error().message);
      finish_with_text(request, 500, "Internal Server Error", served.error().message);
    } else {
      finish_with_text(request, 404, "Not Found", served.error().message);
    }
    return;
  }
  auto* body = new std::vector<std::uint8_t>(std::move(served->body));
  GBytes* bytes = g_bytes_new_with_free_func(body->data(), body->size(),
                                             [](gpointer p) { delete static_cast<std::vector<std::uint8_t>*>(p); },
                                             body);
  GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
  WebKitURISchemeResponse* response =
      webkit_uri_scheme_response_new(stream, static_cast<gint64>(g_bytes_get_size(bytes)));
  webkit_uri_scheme_response_set_status(response, 200, "OK");
  webkit_uri_scheme_response_set_content_type(response, served->content_type.c_str());
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  if (!state->context.content_security_policy.empty()) {
    soup_message_headers_append(headers, "Content-Security-Policy", state->context.content_security_policy.c_str());
  }
  soup_message_headers_append(headers, "Content-Type", served->content_type.c_str());
  soup_message_headers_append(headers, "X-Content-Type-Options", "nosniff");
  webkit_uri_scheme_response_set_http_headers(response, headers);  // takes the headers
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
  g_object_unref(stream);
  g_bytes_unref(bytes);
}

// ---- navigation policy ---------------------------------------------------------------

// Pages stay on the app origin: navigations elsewhere (in any frame) and new windows are
// refused. Links meant for the system browser are handed over by the opener plug-in's
// page script before they navigate. Within the app origin the view may reload its page and
// move within it, but never load another of the origin's addresses: the asset scheme answers
// the interface's page for any path, so following such a link would start the interface
// again (navigation_verdict has the rule).
gboolean on_decide_policy(WebKitWebView* view, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                          gpointer data) {
  if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
    webkit_policy_decision_ignore(decision);
    return TRUE;
  }
  if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) return FALSE;
  WebKitNavigationAction* action =
      webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
  const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  std::string_view u = uri ? uri : "";
  const char* page = webkit_web_view_get_uri(view);
  auto* state = static_cast<App::State*>(data);
  switch (navigation_verdict(kAppOrigin, page ? page : "", u)) {
    case NavigationVerdict::Allow:
      webkit_policy_decision_use(decision);
      break;
    case NavigationVerdict::RefuseAway:
      state->log(LogLevel::Warn, "refused navigation away from the application: " + std::string(u));
      webkit_policy_decision_ignore(decision);
      break;
    case NavigationVerdict::RefuseOtherPage:
      state->log(LogLevel::Warn, "refused navigation to another page of the application: " + std::string(u));
      webkit_policy_decision_ignore(decision);
      break;
  }
  return TRUE;
}

// window.close() in the page, or the end of an automation session.
void on_view_close(WebKitWebView*, gpointer data) {
  auto* window = static_cast<ShellWindow*>(data);
  if (window->window) gtk_widget_destroy(window->window);
}

gboolean reload_page(gpointer data) {
  auto* window = static_cast<ShellWindow*>(data);
  window->pending_reload = 0;
  if (window->view) webkit_web_view_reload(window->view);
  return G_SOURCE_REMOVE;
}

// Recorded once, when the message is first on screen.
void on_message_mapped(GtkWidget* label, gpointer data) {
  auto* window = static_cast<ShellWindow*>(data);
  window->app->log(LogLevel::Info, std::string("window ") + window->label +
                                       " shows the message in place of the page: " + gtk_label_get_text(GTK_LABEL(label)));
  g_signal_handlers_disconnect_by_func(label, reinterpret_cast<gpointer>(on_message_mapped), data);
}

// The page is given up: the window shows a plain native message in place of the view. The
// view stays (hidden) so that nothing holding it is left dangling.
void show_page_failure(ShellWindow& window) {
  if (!window.window || !window.content) return;
  const std::string& product = window.app->context.product_name;
  const std::string text = "The interface could not be shown.\n\nIts page stopped working " +
                           std::to_string(window.restarts.recent_ends()) +
                           " times in a short while, so it is not loaded again.\nDetails are in the log, which " +
                           product + " writes to its standard error: start " + product +
                           " from a terminal to read it.";
  GtkWidget* label = gtk_label_new(text.c_str());
  gtk_label_set_line_wrap(GTK_LABEL(label), TRUE);
  gtk_label_set_selectable(GTK_LABEL(label), TRUE);
  gtk_label_set_justify(GTK_LABEL(label), GTK_JUSTIFY_CENTER);
  gtk_widget_set_margin_start(label, 24);
  gtk_widget_set_margin_end(label, 24);
  g_signal_connect(label, "map", G_CALLBACK(on_message_mapped), &window);
  if (window.view) gtk_widget_hide(GTK_WIDGET(window.view));
  gtk_box_pack_start(GTK_BOX(window.content), label, TRUE, TRUE, 0);
  gtk_widget_show(label);
}

// The page's web process ended without being asked to: the page is reloaded after a back-off,
// until it has ended too often within a short while (shell/restart_limiter.h).
void on_web_process_terminated(WebKitWebView*, WebKitWebProcessTerminationReason reason, gpointer data) {
  if (reason == WEBKIT_WEB_PROCESS_TERMINATED_BY_API) return;
  auto* window = static_cast<ShellWindow*>(data);
  if (window->restarts.given_up()) return;
  const std::string what = reason == WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT
                               ? "the page's web process exceeded its memory limit"
                               : "the page's web process crashed";
  const auto delay = window->restarts.next_restart();
  if (!delay) {
    if (window->pending_reload != 0) g_source_remove(std::exchange(window->pending_reload, 0));
    const auto& policy = window->restarts.policy();
    window->app->log(LogLevel::Error, what + "; it ended " + std::to_string(window->restarts.recent_ends()) +
                                          " times within " + std::to_string(policy.window.count() / 1000) +
                                          " s, so the page is not reloaded again");
    show_page_failure(*window);
    return;
  }
  window->app->log(LogLevel::Error, what + "; reloading in " + std::to_string(delay->count()) + " ms");
  if (window->pending_reload != 0) g_source_remove(window->pending_reload);
  window->pending_reload = g_timeout_add(static_cast<guint>(delay->count()), reload_page, window);
}

// A new page has replaced the view's old one (a reload included); a move within the page does
// not commit a load. Calls are stamped with the count, so a report can be taken once per load.
void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer data) {
  if (event == WEBKIT_LOAD_COMMITTED) ++static_cast<ShellWindow*>(data)->page_loads;
}

// ---- command bridge ------------------------------------------------------------------

gboolean on_script_message(WebKitUserContentManager*, JSCValue* message, WebKitScriptMessageReply* reply,
                           gpointer data) {
  auto* window = static_cast<ShellWindow*>(data);
  window->app->dispatch(*window, reply, message);
  return TRUE;
}

// ---- windows and automation ----------------------------------------------------------

// The first mapping of a window marks how far the start has come; later ones (a window shown
// again after it was minimised) are not recorded.
gboolean on_window_mapped(GtkWidget* widget, GdkEvent*, gpointer data) {
  auto* window = static_cast<ShellWindow*>(data);
  window->app->log(LogLevel::Debug, window_mapped_record(window->label));
  g_signal_handlers_disconnect_by_func(widget, reinterpret_cast<gpointer>(on_window_mapped), data);
  return FALSE;
}

void on_window_destroy(GtkWidget*, gpointer data) {
  auto* window = static_cast<ShellWindow*>(data);
  if (window->pending_reload != 0) g_source_remove(std::exchange(window->pending_reload, 0));
  window->view = nullptr;
  window->content = nullptr;
  window->window = nullptr;
  if (--window->app->open_windows == 0) gtk_main_quit();
}

WebKitWebView* on_automation_create_web_view(WebKitAutomationSession*, gpointer data) {
  auto* state = static_cast<App::State*>(data);
  for (auto& w : state->windows) {
    if (w->label == "main" && w->view) return w->view;
  }
  return nullptr;
}

void on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer data) {
  auto* state = static_cast<App::State*>(data);
  WebKitApplicationInfo* info = webkit_application_info_new();
  webkit_application_info_set_name(info, state->context.product_name.c_str());
  unsigned major = 0, minor = 0, micro = 0;
  std::sscanf(state->context.version.c_str(), "%u.%u.%u", &major, &minor, &micro);
  webkit_application_info_set_version(info, major, minor, micro);
  webkit_automation_session_set_application_info(session, info);
  webkit_application_info_unref(info);
  g_signal_connect(session, "create-web-view", G_CALLBACK(on_automation_create_web_view), state);
}

gboolean on_ready(gpointer data) {
  auto* state = static_cast<App::State*>(data);
  state->create_web_context();
  for (const auto& config : state->context.windows) state->create_window(config);
  if (state->setup) {
    std::expected<void, std::string> result;
    try {
      result = state->setup(*state->app);
    } catch (const std::exception& e) {
      result = std::unexpected(std::string("set-up hook failed: ") + e.what());
    }
    if (!result) fail_startup(result.error());
  }
  if (state->callback) state->callback(*state->app, RunEvent::Ready);
  return G_SOURCE_REMOVE;
}

}  // namespace

void App::State::create_web_context() {
  WebKitWebsiteDataManager* manager = nullptr;
  auto base = handle->resolve("webview", BaseDirectory::AppData);
  std::string problem;
  if (!base) {
    problem = base.error();
  } else {
    std::error_code ec;
    std::filesystem::create_directories(*base / "cache", ec);
    if (ec) problem = "cannot create " + base->string() + ": " + ec.message();
  }
  if (problem.empty()) {
    std::string data_dir = base->string(), cache_dir = (*base / "cache").string();
    manager = webkit_website_data_manager_new("base-data-directory", data_dir.c_str(), "base-cache-directory",
                                              cache_dir.c_str(), nullptr);
  } else {
    log(LogLevel::Error, "The page's local storage will not be kept after this run: " + problem);
    manager = webkit_website_data_manager_new_ephemeral();
  }
  web_context = webkit_web_context_new_with_website_data_manager(manager);
  g_object_unref(manager);
  webkit_web_context_set_cache_model(web_context, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
  log(LogLevel::Debug, compositing.reason);
  if (compositing.compositing == Compositing::Off) log(LogLevel::Debug, "GL is not used in this process");
  webkit_web_context_register_uri_scheme(web_context, kScheme, on_scheme_request, this, nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(web_context);
  webkit_security_manager_register_uri_scheme_as_secure(security, kScheme);
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, kScheme);
  if (options.automation) {
    webkit_web_context_set_automation_allowed(web_context, TRUE);
    g_signal_connect(web_context, "automation-started", G_CALLBACK(on_automation_started), this);
  }
}

void App::State::create_window(const WindowConfig& config) {
  auto window = std::make_unique<ShellWindow>();
  window->app = this;
  window->label = config.label;

  WebKitUserContentManager* content = webkit_user_content_manager_new();
  webkit_user_content_manager_register_script_message_handler_with_reply(content, kBridgeName, nullptr);
  std::string signal = std::string("script-message-with-reply-received::") + kBridgeName;
  g_signal_connect(content, signal.c_str(), G_CALLBACK(on_script_message), window.get());
  for (const auto& source : user_scripts) {
    WebKitUserScript* script =
        webkit_user_script_new(source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                               WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(content, script);
    webkit_user_script_unref(script);
  }

  GtkWidget* view = GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", web_context, "user-content-manager",
                                            content, "is-controlled-by-automation",
                                            options.automation ? TRUE : FALSE, nullptr));
  g_object_unref(content);
  window->view = WEBKIT_WEB_VIEW(view);
  WebKitSettings* settings = webkit_web_view_get_settings(window->view);
  webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
  webkit_settings_set_javascript_can_access_clipboard(settings, TRUE);
  webkit_settings_set_enable_developer_extras(settings, options.automation ? TRUE : FALSE);
  if (compositing.compositing == Compositing::Off) {
    webkit_settings_set_hardware_acceleration_policy(settings, WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
  }
  g_signal_connect(view, "decide-policy", G_CALLBACK(on_decide_policy), this);
  g_signal_connect(view, "web-process-terminated", G_CALLBACK(on_web_process_terminated), window.get());
  g_signal_connect(view, "load-changed", G_CALLBACK(on_load_changed), window.get());

  window->window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  GtkWindow* gw = GTK_WINDOW(window->window);
  gtk_window_set_title(gw, config.title.c_str());
  gtk_window_set_default_size(gw, config.width, config.height);
  gtk_window_set_resizable(gw, config.resizable ? TRUE : FALSE);
  gtk_window_set_role(gw, config.label.c_str());
  const RgbaImage& icon = context.window_icon;
  if (icon.pixels && icon.width > 0 && icon.height > 0) {
    GdkPixbuf* pixbuf = gdk_pixbuf_new_from_data(icon.pixels, GDK_COLORSPACE_RGB, TRUE, 8, icon.width, icon.height,
                                                 icon.width * 4, nullptr, nullptr);
    gtk_window_set_icon(gw, pixbuf);
    g_object_unref(pixbuf);
  }
  window->content = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
  gtk_box_pack_start(GTK_BOX(window->content), view, TRUE, TRUE, 0);
  gtk_container_add(GTK_CONTAINER(window->window), window->content);
  g_signal_connect(window->window, "destroy", G_CALLBACK(on_window_destroy), window.get());
  g_signal_connect(window->window, "map-event", G_CALLBACK(on_window_mapped), window.get());
  g_signal_connect(view, "close", G_CALLBACK(on_view_close), window.get());

  std::string url = std::string(kAppOrigin) + "/" + (config.url.starts_with('/') ? config.url.substr(1) : config.url);
  webkit_web_view_load_uri(window->view, url.c_str());
  gtk_widget_show_all(window->window);
  gtk_widget_grab_focus(view);
  ++open_windows;
  windows.push_back(std::move(window));
}

void App::State::dispatch(ShellWindow& window, WebKitScriptMessageReply* raw_reply, JSCValue* message) {
  Reply reply = make_reply(raw_reply, jsc_value_get_context(message));
  const char* page = window.view ? webkit_web_view_get_uri(window.view) : nullptr;
  char* text = jsc_value_to_json(message, 0);
  Json parsed = text ? Json::parse(text, nullptr, false) : Json();
  g_free(text);
  core::route(routes, core::Sender{window.label, page ? page : "", window.page_loads}, std::move(parsed), handle,
              std::move(reply));
}

// ---- public API ----------------------------------------------------------------------

Builder::Builder() : state_(std::make_unique<State>()) {}
Builder::~Builder() = default;
Builder::Builder(Builder&&) noexcept = default;
Builder& Builder::operator=(Builder&&) noexcept = default;

Builder& Builder::plugin(std::unique_ptr<Plugin> plugin) {
  state_->plugins.push_back(std::move(plugin));
  return *this;
}
Builder& Builder::invoke_handler(CommandHandler handler) {
  state_->handler = std::move(handler);
  return *this;
}
Builder& Builder::setup(SetupHook hook) {
  state_->setup = std::move(hook);
  return *this;
}
Builder& Builder::launch_options(LaunchOptions options) {
  state_->options = options;
  return *this;
}
Builder& Builder::app_handle(std::shared_ptr<const AppHandle> handle) {
  state_->handle = std::move(handle);
  return *this;
}
Builder& Builder::log_sink(LogSink sink) {
  state_->log_sink = std::move(sink);
  return *this;
}

std::expected<std::unique_ptr<App>, std::string> Builder::build(AppContext context) {
  if (!context.assets) return std::unexpected(std::string("the application context has no embedded front end"));
  // The page's first files are decompressed while the display opens and the plug-ins start.
  auto prefetch = std::make_unique<assets::Prefetch>(*context.assets);
  // Under automation WebKit's own policy stays: a WebDriver screenshot taken after the driver
  // navigated a page drawn without compositing waits for a frame that never comes.
  CompositingChoice compositing = state_->options.automation
                                      ? CompositingChoice{Compositing::WebKitDefault, "automation: WebKit's compositing policy applies"}
                                      : choose_compositing();
  if (!open_display(compositing.compositing)) {
    const char* display = std::getenv("DISPLAY");
    const char* wayland = std::getenv("WAYLAND_DISPLAY");
    std::string which = display && *display   ? std::string("DISPLAY=") + display
                        : wayland && *wayland ? std::string("WAYLAND_DISPLAY=") + wayland
                                              : std::string("neither DISPLAY nor WAYLAND_DISPLAY is set");
    return std::unexpected("cannot open display (" + which + ")");
  }

  auto state = std::make_unique<App::State>();
  for (auto& plugin : state_->plugins) {
    std::string name(plugin->name());
    const Json config = context.plugins.is_object() && context.plugins.contains(name) ? context.plugins[name] : Json();
    std::expected<void, std::string> result;
    try {
      result = plugin->initialize(*state_->handle, config);
    } catch (const std::exception& e) {
      result = std::unexpected(std::string(e.what()));
    }
    if (!result) return std::unexpected("plug-in " + name + " failed to initialise: " + result.error());
    for (auto& script : plugin->document_start_scripts()) state->user_scripts.push_back(std::move(script));
    state->routes.plugins.emplace(name, plugin.get());
  }
  state->user_scripts.insert(state->user_scripts.begin(), context.document_start_scripts.begin(),
                             context.document_start_scripts.end());
  state->context = std::move(context);
  state->plugins = std::move(state_->plugins);
  // The shell's own plug-in after the application's: the page's ready report, whose record is
  // written on the main thread like every other record of the shell.
  state->plugins.push_back(make_page_plugin([raw = state.get()](std::string message) {
    struct Record {
      App::State* state;
      std::string message;
    };
    g_main_context_invoke_full(
        nullptr, G_PRIORITY_DEFAULT,
        [](gpointer data) -> gboolean {
          auto* r = static_cast<Record*>(data);
          r->state->log(LogLevel::Info, r->message);
          return G_SOURCE_REMOVE;
        },
        new Record{raw, std::move(message)}, [](gpointer data) { delete static_cast<Record*>(data); });
  }));
  state->routes.plugins.emplace(std::string(state->plugins.back()->name()), state->plugins.back().get());
  state->routes.handler = std::move(state_->handler);
  state->routes.check = check_plugin_command;
  state->setup = std::move(state_->setup);
  state->options = state_->options;
  state->compositing = std::move(compositing);
  state->prefetch = std::move(prefetch);
  state->handle = state_->handle;
  state->log_sink = std::move(state_->log_sink);
  return std::make_unique<App>(std::move(state));
}

App::App(std::unique_ptr<State> state) : state_(std::move(state)) { state_->app = this; }
App::~App() = default;

const AppHandle& App::handle() const { return *state_->handle; }

void App::run(std::function<void(App&, RunEvent)> callback) {
  state_->callback = std::move(callback);
  g_idle_add(on_ready, state_.get());
  gtk_main();
  if (state_->callback) state_->callback(*this, RunEvent::Exit);
  // Command tasks may still run on the runtime's workers; the process ends here without
  // tearing down what they use.
  std::fflush(stdout);
  std::fflush(stderr);
  std::_Exit(0);
}

}  // namespace shell

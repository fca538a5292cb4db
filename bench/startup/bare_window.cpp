// The floor of a start: a bare GTK 3 + WebKitGTK 4.1 window of the application's size, with
// WebKit's defaults, that loads a small dark page and nothing else. startup_bench starts it
// beside the application and meters both alike, so it writes the same two records to its
// standard error, in the application's log format (shell/startup_records.h):
//   - "window main mapped" when its window is first mapped;
//   - the page ready record, from the page's report with the page's own clock readings. The
//     page takes them as the application's page does (frontend/src/lib/pageReady.ts): the
//     first frame that shows it, then the first zero-delay task that runs within 50 ms of
//     being posted. Its script posts them to the message handler "ready";
//   - the page responsiveness record, taken as the application's page takes it
//     (frontend/src/lib/pageResponsiveness.ts): the frame after the first pointer press was
//     handled, and the longest interval between animation frames in the 5 s after the first
//     painted one.
//     Posted to the message handler "responsiveness".
//
//   startup_bare_window
//
// It runs until its window is closed or it is stopped by a signal.

#include "shell/startup_records.h"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdio>
#include <ctime>
#include <string>
#include <string_view>

namespace {

constexpr int kWidth = 1280;  // the application's main window
constexpr int kHeight = 720;
constexpr const char* kHandler = "ready";
constexpr const char* kResponsivenessHandler = "responsiveness";

constexpr const char* kPage = R"(<!doctype html>
<html lang="en"><head><meta charset="UTF-8"><title>bare window</title>
<style>html,body{margin:0;height:100%;background:#020618;color:#f8fafc;font:14px sans-serif}
main{padding:24px}</style></head>
<body><main><h1>A bare window</h1><p>A small dark page.</p></main>
<script>
(() => {
  const whenThreadIsFree = () => new Promise((resolve) => {
    const probe = () => {
      const posted = performance.now();
      setTimeout(() => {
        const ran = performance.now();
        if (ran - posted <= 50) resolve(ran); else probe();
      }, 0);
    };
    probe();
  });
  const afterNextPaint = (run) => requestAnimationFrame(() => setTimeout(run, 0));
  let firstFrameMs = null, framesBefore = 1, lastFrameMs = 0, longestGapMs = 0, watching = true, answeredMs = null;
  const reportWhenDone = () => {
    if (watching || answeredMs === null) return;
    window.webkit.messageHandlers.responsiveness.postMessage(JSON.stringify({ firstFrameMs,
        answeredMs: Math.max(answeredMs, firstFrameMs), longestGapMs, watchedMs: 5000,
        timeOriginMs: performance.timeOrigin }));
  };
  const onFrame = () => {
    const now = performance.now();
    if (framesBefore > 0) framesBefore -= 1;
    else if (firstFrameMs === null) firstFrameMs = now;
    else longestGapMs = Math.max(longestGapMs, now - lastFrameMs);
    lastFrameMs = now;
    if (firstFrameMs === null || now - firstFrameMs < 5000) requestAnimationFrame(onFrame);
    else { watching = false; reportWhenDone(); }
  };
  requestAnimationFrame(onFrame);
  const onPress = () => {
    window.removeEventListener("pointerdown", onPress, true);
    afterNextPaint(() => { answeredMs = performance.now(); reportWhenDone(); });
  };
  window.addEventListener("pointerdown", onPress, true);
  requestAnimationFrame(() => setTimeout(() => {
    const drawnMs = performance.now();
    whenThreadIsFree().then((usableMs) => window.webkit.messageHandlers.ready.postMessage(
        JSON.stringify({ drawnMs, usableMs, timeOriginMs: performance.timeOrigin })));
  }, 0));
})();
</script></body></html>)";

// One record in the application's log format: "[<time> <LEVEL> shell] <message>".
void write_record(std::string_view level, const std::string& message) {
  timespec ts;
  clock_gettime(CLOCK_REALTIME, &ts);
  tm utc;
  gmtime_r(&ts.tv_sec, &utc);
  char stamp[32];
  std::strftime(stamp, sizeof stamp, "%Y-%m-%dT%H:%M:%S", &utc);
  std::fprintf(stderr, "[%s.%03ldZ %.*s %.*s] %s\n", stamp, ts.tv_nsec / 1'000'000, static_cast<int>(level.size()),
               level.data(), static_cast<int>(shell::kShellLogTarget.size()), shell::kShellLogTarget.data(),
               message.c_str());
  std::fflush(stderr);
}

gboolean on_mapped(GtkWidget* widget, GdkEvent*, gpointer) {
  write_record("DEBUG", shell::window_mapped_record("main"));
  g_signal_handlers_disconnect_by_func(widget, reinterpret_cast<gpointer>(on_mapped), nullptr);
  return FALSE;
}

void on_ready(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer) {
  char* text = jsc_value_to_string(webkit_javascript_result_get_js_value(result));
  auto ready = shell::page_ready_from_args(shell::Json::parse(text ? text : "", nullptr, false));
  g_free(text);
  if (ready) write_record("INFO", shell::page_ready_record(*ready));
  else write_record("WARN", "the page's ready report was refused: " + ready.error());
}

void on_responsiveness(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer) {
  char* text = jsc_value_to_string(webkit_javascript_result_get_js_value(result));
  auto report = shell::page_responsiveness_from_args(shell::Json::parse(text ? text : "", nullptr, false));
  g_free(text);
  if (report) write_record("INFO", shell::page_responsiveness_record(*report));
  else write_record("WARN", "the page's responsiveness report was refused: " + report.error());
}

}  // namespace

int main(int argc, char** argv) {
  gtk_init(&argc, &argv);
  WebKitUserContentManager* content = webkit_user_content_manager_new();
  webkit_user_content_manager_register_script_message_handler(content, kHandler);
  g_signal_connect(content, (std::string("script-message-received::") + kHandler).c_str(), G_CALLBACK(on_ready),
                   nullptr);
  webkit_user_content_manager_register_script_message_handler(content, kResponsivenessHandler);
  g_signal_connect(content, (std::string("script-message-received::") + kResponsivenessHandler).c_str(),
                   G_CALLBACK(on_responsiveness), nullptr);
  GtkWidget* view = GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW, "user-content-manager", content, nullptr));
  g_object_unref(content);

  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(window), "bare window");
  gtk_window_set_default_size(GTK_WINDOW(window), kWidth, kHeight);
  gtk_container_add(GTK_CONTAINER(window), view);
  g_signal_connect(window, "map-event", G_CALLBACK(on_mapped), nullptr);
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);

  webkit_web_view_load_html(WEBKIT_WEB_VIEW(view), kPage, "about:blank");
  gtk_widget_show_all(window);
  gtk_main();
  return 0;
}

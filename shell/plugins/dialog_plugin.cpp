// The dialog plug-in: native open dialogs (shell/dialog.h).
//
// handle() runs on a runtime worker; GTK may be touched only from the main thread, so the
// dialog is created there through g_main_context_invoke and the call replies from its
// "response" handler. The worker does not wait.
#include "args.h"
#include "shell/dialog.h"
#include "shell/fs_scope.h"
#include "shell/plugins.h"

#include <gtk/gtk.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

namespace shell {
namespace {

// One open call, allocated in handle() and handed on as a raw pointer. Whichever path sends the
// reply also deletes it: on_response, show_dialog when there is no display, or handle() when a
// preset path is used.
struct OpenRequest {
  bool directory = false;
  bool multiple = false;
  std::string title;
  Reply reply;
};

// The reply for the picked paths: null for none, one path, or the list with `multiple`.
Json answer(const std::vector<std::string>& paths, bool multiple) {
  if (paths.empty()) return nullptr;
  // With `multiple`, a single pick is still a list: "/a" gives ["/a"], and without it plain "/a".
  // An empty pick has already become null in both cases.
  if (multiple) return Json(paths);
  return paths.front();
}

void finish(const OpenRequest& request, const std::vector<std::string>& paths) {
  // Picked folders are registered before the reply goes out, so a page that acts on the answer at
  // once finds them allowed. Picked files are not registered.
  if (request.directory)
    for (const auto& p : paths) fs_scope::allow_picked_folder(p);
  request.reply(answer(paths, request.multiple));
}

// The window the dialog belongs to: the application's active (else first visible) window.
GtkWindow* parent_window() {
  GtkWindow* chosen = nullptr;
  // The caller owns the list but not the windows in it, so only the list is freed.
  GList* windows = gtk_window_list_toplevels();
  for (GList* w = windows; w != nullptr; w = w->next) {
    auto* window = GTK_WINDOW(w->data);
    if (!gtk_widget_get_visible(GTK_WIDGET(window))) continue;
    if (gtk_window_is_active(window)) {
      chosen = window;
      break;
    }
    // The first visible window is just a fallback; the search goes on because a later one may be
    // active. With no visible window the result is null and the dialog has no parent.
    if (chosen == nullptr) chosen = window;
  }
  g_list_free(windows);
  return chosen;
}

void on_response(GtkNativeDialog* dialog, gint response, gpointer data) {
  auto* request = static_cast<OpenRequest*>(data);
  std::vector<std::string> paths;
  // Any other response, such as cancelling, leaves `paths` empty, so the page gets null and not an
  // error.
  if (response == GTK_RESPONSE_ACCEPT) {
    GSList* files = gtk_file_chooser_get_filenames(GTK_FILE_CHOOSER(dialog));
    for (GSList* f = files; f != nullptr; f = f->next) {
      paths.emplace_back(static_cast<char*>(f->data));
      // Each name is owned here and already copied into `paths`; the list nodes are freed
      // separately.
      g_free(f->data);
    }
    g_slist_free(files);
  }
  finish(*request, paths);
  delete request;
  // Drops the reference that show_dialog got on creating the dialog and kept for this handler.
  g_object_unref(dialog);
}

// Runs on the GTK main thread.
gboolean show_dialog(gpointer data) {
  auto* request = static_cast<OpenRequest*>(data);
  if (gdk_display_get_default() == nullptr) {
    request->reply(std::unexpected(std::string("No display is available to show the file dialog")));
    delete request;
    // Removing the source makes this run once; a second run would use the deleted request.
    return G_SOURCE_REMOVE;
  }
  const auto action = request->directory ? GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER : GTK_FILE_CHOOSER_ACTION_OPEN;
  const char* title = request->title.empty() ? (request->directory ? "Select Folder" : "Open File")
                                             : request->title.c_str();
  GtkFileChooserNative* dialog =
      gtk_file_chooser_native_new(title, parent_window(), action, request->directory ? "_Select" : "_Open", "_Cancel");
  gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(dialog), TRUE);
  gtk_file_chooser_set_select_multiple(GTK_FILE_CHOOSER(dialog), request->multiple);
  gtk_file_chooser_set_local_only(GTK_FILE_CHOOSER(dialog), TRUE);
  // From here on_response owns the request.
  g_signal_connect(dialog, "response", G_CALLBACK(on_response), request);
  gtk_native_dialog_show(GTK_NATIVE_DIALOG(dialog));
  return G_SOURCE_REMOVE;
}

class DialogPlugin final : public Plugin {
 public:
  std::string_view name() const override { return "dialog"; }
  std::expected<void, std::string> initialize(const AppHandle&, const Json&) override { return {}; }

  void handle(std::string_view command, Invocation inv) override {
    if (command != "open") return inv.reply(std::unexpected(plugin_args::unknown_command(name(), command)));
    auto options = plugin_args::object_arg(inv.args, "options", "open");
    if (!options) return inv.reply(std::unexpected(options.error()));
    auto directory = plugin_args::bool_option(*options, "directory", "open", false);
    auto multiple = plugin_args::bool_option(*options, "multiple", "open", false);
    auto title = plugin_args::string_option(*options, "title", "open");
    if (!directory) return inv.reply(std::unexpected(directory.error()));
    if (!multiple) return inv.reply(std::unexpected(multiple.error()));
    if (!title) return inv.reply(std::unexpected(title.error()));

    // The reply moves into the request, so `inv` can no longer answer; the argument errors above
    // had to come first.
    auto* request = new OpenRequest{*directory, *multiple, title->value_or(""), std::move(inv.reply)};
    if (const char* preset = std::getenv(kPickDirVariable); preset != nullptr) {
      std::vector<std::string> paths;
      // A variable that is set but empty acts as a cancelled dialog and answers null.
      if (preset[0] != '\0') paths.emplace_back(preset);
      finish(*request, paths);
      delete request;
      return;
    }
    // The main thread may already have deleted the request when this returns, so it must not be
    // touched afterwards.
    g_main_context_invoke(nullptr, show_dialog, request);
  }
};

}  // namespace

std::unique_ptr<Plugin> make_dialog_plugin() { return std::make_unique<DialogPlugin>(); }

}  // namespace shell

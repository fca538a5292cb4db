// The dialog plug-in's command and its test switch.
//
//   plugin:dialog|open {options: {directory?: bool, multiple?: bool, title?: string}}
//     -> null when the user cancels; the picked path (string); or, with `multiple`, a list
//        of paths. A folder picked with `directory` joins the file-system scope for the run
//        (shell/fs_scope.h).
//
// The native dialog (GtkFileChooserNative) runs on the GTK main thread; the call replies when
// it closes. When the environment variable below is set, no dialog is shown: the call answers
// its value as the picked path at once (an empty value answers a cancel).
#pragma once

namespace shell {

inline constexpr const char* kPickDirVariable = "TOVRIN_ZAZA_PICK_DIR";

}  // namespace shell

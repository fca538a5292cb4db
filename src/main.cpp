// The process entry of Tovrin Zaza: PATH from the login shell first, so that everything
// started later (MCP servers) finds its programs; then the back end's start, which never
// returns.
#include "app/path_import.h"
#include "app/run.h"

int main(int argc, char** argv) {
  tovrin_zaza_lib::startup::import_login_shell_path();
  tovrin_zaza_lib::run(shell::parse_launch_args(argc, argv));
}

// tz-invoke: runs one back-end command through the dispatcher and prints its reply.
//
//   tz-invoke <command> '<json arguments>'
//
// The application directories come from HOME / XDG_CONFIG_HOME / XDG_DATA_HOME as in the
// application; the database is created and migrated first when it is missing. Prints
// {"ok":true,"value":…} or {"ok":false,"error":"…"}; exits 0 on a successful reply, 1 on an
// error reply, 2 on a usage error.
#include "tests/driver/driver.h"

#include "base/schema.h"
#include "shell/plugins.h"

#include <iostream>

int main(int argc, char** argv) {
  if (argc < 2 || argc > 3) {
    std::cerr << "usage: tz-invoke <command> ['<json arguments>']\n";
    return 2;
  }
  shell::Json args = shell::Json::object();
  if (argc == 3) {
    args = shell::Json::parse(argv[2], nullptr, false);
    if (args.is_discarded()) {
      std::cerr << "tz-invoke: the arguments are not JSON\n";
      return 2;
    }
  }
  auto app = std::make_shared<shell::XdgAppHandle>();
  auto plugin = shell::make_sql_plugin(tovrin_zaza_lib::db::migrations());
  if (auto ready = plugin->initialize(*app, tovrin_zaza_lib::db::sql_plugin_config()); !ready) {
    std::cerr << "tz-invoke: " << ready.error() << "\n";
    return 2;
  }
  auto reply = tz_test::invoke(argv[1], args, app);
  shell::Json out = reply ? shell::Json{{"ok", true}, {"value", *reply}} : shell::Json{{"ok", false}, {"error", reply.error()}};
  std::cout << out.dump(-1, ' ', false, shell::Json::error_handler_t::replace) << "\n";
  return reply ? 0 : 1;
}

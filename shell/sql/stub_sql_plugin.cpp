// Placeholder SQL plug-in; replaced by the real one.
#include "shell/plugins.h"

namespace shell {
namespace {
// Initialization succeeds without reading its arguments, while each command is answered with an
// error: "load" gives "plugin:sql|load is not available yet".
class UnavailableSql final : public Plugin {
 public:
  std::string_view name() const override { return "sql"; }
  std::expected<void, std::string> initialize(const AppHandle&, const Json&) override { return {}; }
  void handle(std::string_view command, Invocation inv) override {
    inv.reply(std::unexpected("plugin:sql|" + std::string(command) + " is not available yet"));
  }
};
}  // namespace
// The migration list is accepted and dropped, so no migration runs.
std::unique_ptr<Plugin> make_sql_plugin(MigrationList) { return std::make_unique<UnavailableSql>(); }
}  // namespace shell

// Placeholder plug-ins that answer every command with "not available yet" and a permission
// set that grants nothing; replaced by the real plug-ins.
#include "shell/permissions.h"
#include "shell/plugins.h"

namespace shell {
namespace {

// One class serves all four factories below, which differ only in the name they pass.
class Unavailable final : public Plugin {
 public:
  explicit Unavailable(std::string name) : name_(std::move(name)) {}
  // The view points into name_, so it is valid only while the plug-in lives.
  std::string_view name() const override { return name_; }
  std::expected<void, std::string> initialize(const AppHandle&, const Json&) override { return {}; }
  // Replies before returning, for example "plugin:fs|stat is not available yet".
  void handle(std::string_view command, Invocation inv) override {
    inv.reply(std::unexpected("plugin:" + name_ + "|" + std::string(command) + " is not available yet"));
  }

 private:
  std::string name_;
};

}  // namespace

// Window label and origin are ignored, so the answer is a refusal for every caller.
// permissions.cpp defines this same function, so one program can link only one of the two.
std::expected<void, std::string> check_plugin_command(std::string_view, std::string_view, std::string_view plugin,
                                                      std::string_view command) {
  return std::unexpected(std::string(plugin) + "." + std::string(command) + " not allowed");
}

std::unique_ptr<Plugin> make_dialog_plugin() { return std::make_unique<Unavailable>("dialog"); }
std::unique_ptr<Plugin> make_fs_plugin() { return std::make_unique<Unavailable>("fs"); }
// The flag is dropped, as there is no link script here to switch.
std::unique_ptr<Plugin> make_opener_plugin(bool) { return std::make_unique<Unavailable>("opener"); }
std::unique_ptr<Plugin> make_credentials_plugin() { return std::make_unique<Unavailable>("credentials"); }

}  // namespace shell

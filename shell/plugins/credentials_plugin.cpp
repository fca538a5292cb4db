// The credential store plug-in (shell/credentials.h): API keys in the Secret Service, or in
// memory for the run when no Secret Service answers.
#include "args.h"
#include "shell/credentials.h"
#include "shell/plugins.h"
#include "shell/runtime.h"

#include <libsecret/secret.h>

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

namespace shell {
namespace {

const SecretSchema* key_schema() {
  static const SecretSchema schema = {
      kSecretSchemaName,
      SECRET_SCHEMA_NONE,
      {{"provider", SECRET_SCHEMA_ATTRIBUTE_STRING}, {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING}},
      0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
  return &schema;
}

bool valid_provider(const std::string& provider) {
  if (provider.empty() || provider.size() > 64) return false;
  for (char c : provider)
    if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '-')) return false;
  return true;
}

constexpr const char* kInvalidProvider = "Invalid provider name: expected 1 to 64 characters of a-z, 0-9, _ or -";

void wipe(std::string& secret) {
  if (!secret.empty()) explicit_bzero(secret.data(), secret.size());
  secret.clear();
}

std::string service_error(GError* error) {
  std::string text = std::string("Credential store error: ") + (error != nullptr ? error->message : "unknown error");
  g_clear_error(&error);
  return text;
}

// Runs `operation(cancellable)`, cancelling it when it has not finished within the store's
// time limit (an unlock prompt nobody answers must not hold the call forever).
template <typename F>
auto with_deadline(F operation) {
  GCancellable* cancellable = g_cancellable_new();
  std::mutex mu;
  std::condition_variable cv;
  bool done = false;  // guarded by mu
  std::thread watchdog([&] {
    std::unique_lock lock(mu);
    if (!cv.wait_for(lock, std::chrono::seconds(kSecretTimeoutSeconds), [&] { return done; }))
      g_cancellable_cancel(cancellable);
  });
  auto result = operation(cancellable);
  {
    std::lock_guard lock(mu);
    done = true;
  }
  cv.notify_one();
  watchdog.join();
  g_object_unref(cancellable);
  return result;
}

// The store behind the commands. Every method runs under mu_.
class KeyStore {
 public:
  ~KeyStore() {
    for (auto& [_, key] : memory_) wipe(key);
  }

  CommandResult get(const std::string& provider) {
    std::lock_guard lock(mu_);
    if (!persistent()) {
      auto it = memory_.find(provider);
      return it == memory_.end() ? Json(nullptr) : Json(it->second);
    }
    return with_deadline([&](GCancellable* cancellable) -> CommandResult {
      GError* error = nullptr;
      gchar* key = secret_password_lookup_sync(key_schema(), cancellable, &error, "provider", provider.c_str(),
                                               nullptr);
      if (error != nullptr) return std::unexpected(service_error(error));
      if (key == nullptr) return nullptr;
      Json value = std::string(key);
      secret_password_free(key);
      return value;
    });
  }

  CommandResult set(const std::string& provider, std::string key) {
    std::lock_guard lock(mu_);
    if (!persistent()) {
      auto& slot = memory_[provider];
      wipe(slot);
      slot = std::move(key);
      return nullptr;
    }
    const std::string label = "Tovrin Zaza API key (" + provider + ")";
    auto result = with_deadline([&](GCancellable* cancellable) -> CommandResult {
      GError* error = nullptr;
      if (!secret_password_store_sync(key_schema(), SECRET_COLLECTION_DEFAULT, label.c_str(), key.c_str(),
                                      cancellable, &error, "provider", provider.c_str(), nullptr))
        return std::unexpected(service_error(error));
      return nullptr;
    });
    wipe(key);
    return result;
  }

  CommandResult remove(const std::string& provider) {
    std::lock_guard lock(mu_);
    if (!persistent()) {
      if (auto it = memory_.find(provider); it != memory_.end()) {
        wipe(it->second);
        memory_.erase(it);
      }
      return nullptr;
    }
    return with_deadline([&](GCancellable* cancellable) -> CommandResult {
      GError* error = nullptr;
      secret_password_clear_sync(key_schema(), cancellable, &error, "provider", provider.c_str(), nullptr);
      if (error != nullptr) return std::unexpected(service_error(error));
      return nullptr;
    });
  }

  CommandResult status() {
    std::lock_guard lock(mu_);
    const bool kept = persistent();
    return Json{{"persistent", kept}, {"notice", kept ? Json(nullptr) : Json(kMemoryOnlyNotice)}};
  }

 private:
  // Whether keys go to the Secret Service: it answers and has a default collection (locked or
  // not). Found out at the first command and kept for the run, so keys held in memory are never
  // lost to a service that appears later.
  bool persistent() {
    if (!persistent_) {
      persistent_ = with_deadline([](GCancellable* cancellable) {
        GError* error = nullptr;
        SecretService* service = secret_service_get_sync(SECRET_SERVICE_OPEN_SESSION, cancellable, &error);
        if (service == nullptr) {
          g_clear_error(&error);
          return false;
        }
        // A service without a default collection could only store after a prompt to create
        // one, which a session without a prompter (a headless run) fails at every save.
        SecretCollection* collection =
            secret_collection_for_alias_sync(service, SECRET_COLLECTION_DEFAULT, SECRET_COLLECTION_NONE, cancellable,
                                             &error);
        g_clear_error(&error);
        g_object_unref(service);
        if (collection == nullptr) return false;
        g_object_unref(collection);
        return true;
      });
    }
    return *persistent_;
  }

  std::mutex mu_;
  std::optional<bool> persistent_;                // guarded by mu_
  std::map<std::string, std::string> memory_;     // guarded by mu_; used only when not persistent
};

CommandResult run(KeyStore& store, const std::string& command, const Json& args) {
  if (command == "status") return store.status();
  auto provider = plugin_args::string_arg(args, "provider", command);
  if (!provider) return std::unexpected(provider.error());
  if (!valid_provider(*provider)) return std::unexpected(std::string(kInvalidProvider));
  if (command == "get") return store.get(*provider);
  if (command == "delete") return store.remove(*provider);
  // set: the key is taken out of the arguments and never echoed in an error text.
  if (!args.contains("key") || !args["key"].is_string()) return std::unexpected(std::string("Invalid key: expected a string"));
  return store.set(*provider, args["key"].get<std::string>());
}

class CredentialsPlugin final : public Plugin {
 public:
  std::string_view name() const override { return "credentials"; }
  std::expected<void, std::string> initialize(const AppHandle&, const Json&) override { return {}; }

  void handle(std::string_view command, Invocation inv) override {
    if (command != "get" && command != "set" && command != "delete" && command != "status")
      return inv.reply(std::unexpected(plugin_args::unknown_command(name(), command)));
    runtime::spawn_blocking([store = store_, command = std::string(command), inv = std::move(inv)]() mutable {
      auto result = run(*store, command, inv.args);
      if (inv.args.is_object() && inv.args.contains("key") && inv.args["key"].is_string())
        wipe(inv.args["key"].get_ref<std::string&>());
      inv.reply(std::move(result));
    });
  }

 private:
  std::shared_ptr<KeyStore> store_ = std::make_shared<KeyStore>();
};

}  // namespace

std::unique_ptr<Plugin> make_credentials_plugin() { return std::make_unique<CredentialsPlugin>(); }

}  // namespace shell

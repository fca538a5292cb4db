/*
 * Sends messages through core::route and checks who may send, where a command goes and what comes
 * back. A command of the form "plugin:name|command" passes the permission check and then reaches
 * the registered plug-in; other names go to the handler. Refusals and exceptions come back through
 * the same reply callback as results. Harness supplies the routes and turns the asynchronous reply
 * into a return value, while the test of late answers calls route directly to watch the time
 * before the reply.
 */
#include "../../core/router.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <mutex>
#include <future>
#include <thread>

using namespace shell;
using namespace std::chrono_literals;

namespace {

// Records the plug-in command it got and the thread it ran on, then replies.
class EchoPlugin final : public Plugin {
 public:
  std::string_view name() const override { return "echo"; }
  std::expected<void, std::string> initialize(const AppHandle&, const Json&) override { return {}; }
  void handle(std::string_view command, Invocation inv) override {
    // Thrown before any reply is made, so the router itself has to answer, with "internal error:
    // boom".
    if (command == "throw") throw std::runtime_error("boom");
    inv.reply(Json{{"command", std::string(command)},
                   {"args", inv.args},
                   {"label", inv.window_label},
                   {"origin", inv.origin},
                   {"page_load", inv.page_load},
                   {"on_worker", std::this_thread::get_id() != caller}});
  }
  // Set when the plug-in is constructed, which happens on the test's thread. handle compares its
  // own thread with this one to fill "on_worker".
  std::thread::id caller = std::this_thread::get_id();
};

// The routes hold a pointer to echo and a lambda that captures this, so a Harness must stay where
// it was built and must outlive the calls it routes.
struct Harness {
  EchoPlugin echo;
  core::Routes routes;
  std::vector<std::string> checked;
  std::shared_ptr<const AppHandle> app = std::make_shared<FixedAppHandle>("/c", "/d");

  Harness() {
    routes.plugins.emplace("echo", &echo);
    routes.check = [this](std::string_view, std::string_view, std::string_view plugin, std::string_view command)
        -> std::expected<void, std::string> {
      std::string key = "plugin:" + std::string(plugin) + "|" + std::string(command);
      // Recorded before the decision, so refused commands show up in the list too.
      checked.push_back(key);
      if (command == "forbidden" || plugin == "ghost-denied") return std::unexpected("Command " + key + " not allowed by ACL");
      return {};
    };
    // Returning true means that the command was taken and the handler sees to the reply; false
    // makes the router answer "not found".
    routes.handler = [](Invocation& inv) {
      if (inv.command == "own") {
        inv.reply(Json{{"own", inv.args}});
        return true;
      }
      if (inv.command == "throws") throw std::runtime_error("bad");
      return false;
    };
  }

  // Routes a call and waits (bounded) for its one reply.
  CommandResult call(Json message, core::Sender sender = {"main", "tovrin://localhost/index.html"}) {
    // Shared with the callback because a reply may come after this function has given up waiting
    // and returned.
    auto promise = std::make_shared<std::promise<CommandResult>>();
    auto replies = std::make_shared<std::atomic<int>>(0);
    core::route(routes, sender, std::move(message), app, [promise, replies](CommandResult r) {
      // A second set_value would throw, so only the first reply fills the promise and further ones
      // are just counted.
      if (replies->fetch_add(1) == 0) promise->set_value(std::move(r));
    });
    // The reply may already be there; the promise keeps it until the future asks.
    auto future = promise->get_future();
    if (future.wait_for(5s) != std::future_status::ready) return std::unexpected(std::string("no reply"));
    // Gives a wrong second reply a moment to arrive before the count is read.
    std::this_thread::sleep_for(10ms);
    EXPECT_EQ(replies->load(), 1);
    return future.get();
  }
};

}  // namespace

TEST(Router, PluginCommandsPassThePermissionCheckAndRunOnAWorker) {
  Harness h;
  auto r = h.call({{"cmd", "plugin:echo|say"}, {"args", {{"x", 1}}}}, {"main", "tovrin://localhost/index.html", 3});
  ASSERT_TRUE(r.has_value()) << r.error();
  EXPECT_EQ((*r)["command"], "say");
  EXPECT_EQ((*r)["args"], (Json{{"x", 1}}));
  EXPECT_EQ((*r)["label"], "main");
  EXPECT_EQ((*r)["origin"], "tovrin://localhost");
  EXPECT_EQ((*r)["page_load"], 3);
  EXPECT_EQ((*r)["on_worker"], true);
  EXPECT_EQ(h.checked, std::vector<std::string>{"plugin:echo|say"});
}

TEST(Router, RefusalsAndTheirTexts) {
  Harness h;
  struct Case {
    Json message;
    std::string error;
  } cases[] = {
      {{{"cmd", "plugin:echo|forbidden"}}, "Command plugin:echo|forbidden not allowed by ACL"},
      {{{"cmd", "plugin:ghost|x"}}, "plug-in ghost is not registered"},
      {{{"cmd", "plugin:echo|throw"}}, "internal error: boom"},
      {{{"cmd", "no_such_command"}}, "Command no_such_command not found"},
      {{{"cmd", "throws"}}, "internal error: bad"},
      {{{"cmd", 7}}, core::kMalformedMessage},
      {Json::array({"own"}), core::kMalformedMessage},
      {Json(), core::kMalformedMessage},
  };
  // "plugin:ghost|x" passes the harness's check, which denies only "forbidden" and "ghost-denied",
  // so its error comes from the plug-in lookup that follows.
  for (auto& c : cases) {
    auto r = h.call(c.message);
    ASSERT_FALSE(r.has_value()) << c.message.dump();
    EXPECT_EQ(r.error(), c.error) << c.message.dump();
  }
  // The permission check sees malformed plug-in names as they are.
  h.checked.clear();
  (void)h.call({{"cmd", "plugin:echo"}});
  // Without a "|" the whole rest is the plug-in name and the command is empty.
  EXPECT_EQ(h.checked, std::vector<std::string>{"plugin:echo|"});
}

// Arguments nested far deeper than any real call are refused before anything copies them
// (a copy recurses once per level and would overflow the worker's stack).
TEST(Router, DeeplyNestedArgumentsAreRefused) {
  Harness h;
  // Depth counts the innermost object as one level: nested(3) gives [[{}]]. Each level is moved
  // into the next, so building the value never copies it.
  auto nested = [](std::size_t depth) {
    Json v = Json::object();
    for (std::size_t i = 1; i < depth; ++i) {
      Json outer = Json::array();
      outer.push_back(std::move(v));
      v = std::move(outer);
    }
    return v;
  };
  for (const char* cmd : {"own", "plugin:echo|say"}) {
    Json message = {{"cmd", cmd}};
    message["args"] = nested(100'000);
    // Moved, not copied, for the reason given above: a copy here would overflow the test's own
    // stack.
    auto r = h.call(std::move(message));
    ASSERT_FALSE(r.has_value()) << cmd;
    EXPECT_EQ(r.error(), core::kTooDeep) << cmd;
    Json fits = {{"cmd", cmd}};
    fits["args"] = nested(512);
    EXPECT_TRUE(h.call(std::move(fits)).has_value()) << cmd << ": 512 levels are fine";
  }
}

// A command that answers later, from a thread of its own, gets exactly its own reply: the
// router neither answers for it while it is pending nor after.
TEST(Router, ACommandThatAnswersLaterGetsExactlyOneReply) {
  for (const char* cmd : {"own_later", "plugin:later|wait"}) {
    SCOPED_TRACE(cmd);
    // Three signals fix the order: taken says that the command has its invocation, gate holds the
    // answer back until the test has looked, and answered says that the reply was made.
    std::promise<void> gate_promise;
    std::shared_future<void> gate = gate_promise.get_future().share();
    std::promise<void> taken, answered;
    std::thread worker;
    // Moves the invocation into a new thread and returns at once, so the handler or plug-in is
    // finished while its command is still pending.
    auto answer_later = [&](Invocation inv) {
      worker = std::thread([&, inv = std::move(inv)] {
        gate.wait();
        inv.reply(Json("late"));
        answered.set_value();  // nothing of this command can reply after this point
      });
      taken.set_value();
    };
    struct LaterPlugin final : Plugin {
      // A local class cannot use the variables of the function around it, so answer_later is
      // passed in through this member.
      std::function<void(Invocation)> take;
      std::string_view name() const override { return "later"; }
      std::expected<void, std::string> initialize(const AppHandle&, const Json&) override { return {}; }
      void handle(std::string_view, Invocation inv) override { take(std::move(inv)); }
    } later;
    later.take = answer_later;
    Harness h;
    // later is declared before h and so is destroyed after it; the routes never hold a dangling
    // pointer.
    h.routes.plugins.emplace("later", &later);
    h.routes.handler = [&](Invocation& inv) {
      if (inv.command != "own_later") return false;
      answer_later(std::move(inv));
      return true;
    };

    // The reply arrives on another thread while the test reads the list.
    std::mutex mu;
    std::vector<CommandResult> replies;
    core::route(h.routes, {"main", "tovrin://localhost/index.html"}, Json{{"cmd", cmd}}, h.app,
                [&](CommandResult r) {
                  std::lock_guard lock(mu);
                  replies.push_back(std::move(r));
                });
    // An empty list means something only once the command has been taken; before that, nothing
    // could have replied anyway.
    ASSERT_EQ(taken.get_future().wait_for(10s), std::future_status::ready);
    {
      std::lock_guard lock(mu);
      EXPECT_TRUE(replies.empty()) << "answered while the command was pending";
    }
    gate_promise.set_value();
    ASSERT_EQ(answered.get_future().wait_for(10s), std::future_status::ready);
    worker.join();
    std::lock_guard lock(mu);
    ASSERT_EQ(replies.size(), 1u);
    EXPECT_EQ(replies[0], CommandResult(Json("late")));
  }
}

TEST(Router, OwnCommandsGoToTheHandlerWithTheirArguments) {
  Harness h;
  auto r = h.call({{"cmd", "own"}, {"args", Json::array({1, 2})}});
  ASSERT_TRUE(r.has_value());
  EXPECT_EQ(*r, (Json{{"own", Json::array({1, 2})}}));
  auto no_args = h.call({{"cmd", "own"}});
  ASSERT_TRUE(no_args.has_value());
  // Missing arguments reach the handler as an empty object, not as null.
  EXPECT_EQ(*no_args, (Json{{"own", Json::object()}}));
  EXPECT_TRUE(h.checked.empty());  // own commands never meet the permission check
}

TEST(Router, OnlyTheMainWindowOnTheAppOriginMaySend) {
  Harness h;
  const core::Sender refused[] = {
      {"other", "tovrin://localhost/index.html"},
      {"main", "https://example.com/"},
      {"main", "tovrin://localhost.evil.com/"},
      {"main", "about:blank"},
      {"main", ""},
  };
  for (const auto& s : refused) {
    auto r = h.call({{"cmd", "own"}}, s);
    ASSERT_FALSE(r.has_value()) << s.window_label << " " << s.page_url;
    EXPECT_EQ(r.error(), core::kForeignSender);
  }
  // The path plays no part: a page of the app other than index.html may send as well.
  EXPECT_TRUE(h.call({{"cmd", "own"}}, {"main", "tovrin://localhost/archive"}).has_value());
}

// The dispatcher's name table and the binding texts of the ten commands, through the real
// dispatcher and runtime.
#include "app/dispatch.h"
#include "base/database.h"
#include "shell/fs_scope.h"
#include "shell/runtime.h"
#include "tests/driver/driver.h"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <future>
#include <thread>

namespace {

using shell::Json;
using tovrin_zaza_lib::Command;

TEST(DispatchNames, TheTenNamesAreRecognised) {
  // Pairs each name with its enum value, so a swap of two commands in the name table fails here
  // even though both names would still be recognised.
  const std::pair<const char*, Command> names[] = {
      {"index_files", Command::IndexFiles},
      {"delete_docs_repo", Command::DeleteDocsRepo},
      {"search_repository", Command::SearchRepository},
      {"mcp_client_launch", Command::McpClientLaunch},
      {"mcp_client_remove", Command::McpClientRemove},
      {"mcp_client_call_tool", Command::McpClientCallTool},
      {"validate_git_repo_url", Command::ValidateGitRepoUrl},
      {"mcp_client_list_tools", Command::McpClientListTools},
      {"search_repository_content", Command::SearchRepositoryContent},
      {"clone_and_index_repository", Command::CloneAndIndexRepository},
  };
  tz_test::TempAppDirs dirs;
  for (const auto& [name, command] : names) {
    EXPECT_EQ(tovrin_zaza_lib::recognise_command(name), command) << name;
    // Recognised even with no arguments at all: the failure comes from the task.
    auto reply = tz_test::invoke(name, Json::object(), dirs.app());
    // An empty object lacks a required key for each of the ten. The error has to name the command
    // too, which shows that the call reached the binding of the right one and was not answered as
    // unknown.
    ASSERT_FALSE(reply.has_value()) << name;
    EXPECT_TRUE(reply.error().starts_with(std::string("invalid args `")) && reply.error().find(name) != std::string::npos)
        << reply.error();
  }
}

TEST(DispatchNames, NearMissesAreNotFoundAndTheInvocationIsLeftAlone) {
  // The names differ from real ones in case, by a space, by a hyphen, or by a letter added,
  // dropped or changed. "search_repositorx" has the length of search_repository and differs only
  // in its last letter, so a lookup that stopped at the length or a prefix would accept it. The
  // plugin call also has to be declined here.
  const char* misses[] = {
      "Index_files",   "index_files ", " index_files", "INDEX_FILES", "index_filess", "index-files",
      "search_repositorY", "search_repositorx", "mcp_client_list_tool", "mcp_client_list_toolz",
      "validate_git_repo_ur", "", "plugin:sql|execute", "clone_and_index_repositories",
  };
  tz_test::TempAppDirs dirs;
  for (const char* name : misses) {
    EXPECT_EQ(tovrin_zaza_lib::recognise_command(name), std::nullopt) << name;

    shell::Invocation inv;
    inv.command = name;
    inv.args = {{"id", "x"}};
    inv.app = dirs.app();
    bool replied = false;
    // The flag shows whether the handler answered a call it did not recognise.
    inv.reply = [&](shell::CommandResult) { replied = true; };
    // A false return hands the call back to the caller, who still has to answer it. The command,
    // the arguments and the reply channel must therefore not have been moved out before the name
    // was recognised.
    EXPECT_FALSE(tovrin_zaza_lib::invoke_handler(inv)) << name;
    EXPECT_EQ(inv.command, name);
    EXPECT_EQ(inv.args, Json({{"id", "x"}}));
    EXPECT_TRUE(static_cast<bool>(inv.reply)) << "the shell still holds the reply channel";
    EXPECT_FALSE(replied);

    // Through the driver the same name does get a reply, the not-found text. The empty name gives
    // "Command  not found", with two spaces, because nothing stands between the two parts.
    auto reply = tz_test::invoke(name, Json::object(), dirs.app());
    ASSERT_FALSE(reply.has_value());
    EXPECT_EQ(reply.error(), std::string("Command ") + name + " not found");
  }
}

// One row of the binding table: the command to call, its arguments as JSON text and the exact
// error expected.
struct BindCase {
  const char* command;
  const char* args;  // JSON
  const char* error;
};

// GoogleTest finds this by argument-dependent lookup and uses it to show a failing parameter. It
// has to stay in the namespace of BindCase to be found; without it the row is shown as raw bytes.
void PrintTo(const BindCase& c, std::ostream* os) { *os << c.command << " " << c.args; }

class DispatchBinding : public testing::TestWithParam<BindCase> {};

// Runs once per row, with application directories of its own, so no row depends on what another
// left behind.
TEST_P(DispatchBinding, AnswersTheExactText) {
  tz_test::TempAppDirs dirs;
  auto reply = tz_test::invoke(GetParam().command, Json::parse(GetParam().args), dirs.app());
  // The message is built only when the assertion fails, which is when the reply holds a value to
  // dump.
  ASSERT_FALSE(reply.has_value()) << reply->dump();
  EXPECT_EQ(reply.error(), GetParam().error);
}

// Binding stops at the first failing parameter, so {} for index_files reports id and not pathStr,
// and a repoId of -1.5 is reported although query is missing too. Arguments are matched by name
// only: the array ["d","/"] is not read by position and gives the missing-key text. A bad list
// element is reported under the list's key but described by itself, so ["a",1] yields integer `1`.
// The "command" key of mcp_client_launch is an ordinary parameter, separate from the name of the
// command being called.
INSTANTIATE_TEST_SUITE_P(
    Texts, DispatchBinding,
    testing::Values(
        BindCase{"index_files", R"({"id":"d"})",
                 "invalid args `pathStr` for command `index_files`: command index_files missing required key pathStr"},
        BindCase{"index_files", R"({})",
                 "invalid args `id` for command `index_files`: command index_files missing required key id"},
        BindCase{"index_files", R"({"id":5,"pathStr":"/"})",
                 "invalid args `id` for command `index_files`: invalid type: integer `5`, expected a string"},
        BindCase{"index_files", R"({"id":null,"pathStr":"/"})",
                 "invalid args `id` for command `index_files`: invalid type: null, expected a string"},
        BindCase{"index_files", R"(["d","/"])",
                 "invalid args `id` for command `index_files`: command index_files missing required key id"},
        BindCase{"index_files", R"("d")",
                 "invalid args `id` for command `index_files`: command index_files missing required key id"},
        BindCase{"clone_and_index_repository", R"({"repoId":"r","url":"u","dir":5})",
                 "invalid args `dir` for command `clone_and_index_repository`: invalid type: integer `5`, expected a "
                 "string"},
        BindCase{"clone_and_index_repository", R"({"repoId":"r"})",
                 "invalid args `url` for command `clone_and_index_repository`: command clone_and_index_repository "
                 "missing required key url"},
        BindCase{"mcp_client_launch", R"({"clientId":"c","command":"node","args":"server.js"})",
                 "invalid args `args` for command `mcp_client_launch`: invalid type: string \"server.js\", expected a "
                 "sequence"},
        BindCase{"mcp_client_launch", R"({"clientId":"c","command":"node","args":["a",1]})",
                 "invalid args `args` for command `mcp_client_launch`: invalid type: integer `1`, expected a string"},
        BindCase{"mcp_client_launch", R"({"clientId":"c","command":["node"],"args":[]})",
                 "invalid args `command` for command `mcp_client_launch`: invalid type: sequence, expected a string"},
        BindCase{"mcp_client_call_tool", R"({"serverId":"s","toolName":"t"})",
                 "invalid args `arguments` for command `mcp_client_call_tool`: command mcp_client_call_tool missing "
                 "required key arguments"},
        BindCase{"mcp_client_list_tools", R"({"clientId":{"a":1}})",
                 "invalid args `clientId` for command `mcp_client_list_tools`: invalid type: map, expected a string"},
        BindCase{"search_repository", R"({"repoId":"r","query":true})",
                 "invalid args `query` for command `search_repository`: invalid type: boolean `true`, expected a "
                 "string"},
        BindCase{"search_repository_content", R"({"repoId":-1.5})",
                 "invalid args `repoId` for command `search_repository_content`: invalid type: floating point "
                 "`-1.5`, expected a string"},
        BindCase{"delete_docs_repo", R"({"appHandle":"x"})",
                 "invalid args `id` for command `delete_docs_repo`: command delete_docs_repo missing required key id"},
        BindCase{"validate_git_repo_url", R"({"url":7})",
                 "invalid args `url` for command `validate_git_repo_url`: invalid type: integer `7`, expected a "
                 "string"},
        // A NUL would end a path, a program or an argument early for the system.
        BindCase{"index_files", R"({"id":"d","pathStr":"/tmp\u0000/x"})",
                 "invalid args `pathStr` for command `index_files`: the text holds a NUL character"},
        BindCase{"mcp_client_launch", R"({"clientId":"c","command":"node\u0000","args":[]})",
                 "invalid args `command` for command `mcp_client_launch`: the text holds a NUL character"},
        BindCase{"mcp_client_launch", R"({"clientId":"c","command":"node","args":["ok","a\u0000b"]})",
                 "invalid args `args` for command `mcp_client_launch`: the text holds a NUL character"},
        BindCase{"clone_and_index_repository", R"({"repoId":"r","url":"u","dir":"d\u0000"})",
                 "invalid args `dir` for command `clone_and_index_repository`: the text holds a NUL character"}));

// A value nested far deeper than any real call is refused before it is copied (a copy
// recurses once per level and would overflow the worker's stack).
TEST(DispatchBindingDepth, DeeplyNestedArgumentsAreRefused) {
  tz_test::TempAppDirs dirs;
  Json nested = Json::object();
  for (int i = 1; i < 200'000; ++i) {
    // Each pass moves the value so far into a new array, so the building itself does not recurse.
    // The starting object is one level and the 199,999 arrays around it bring the depth to
    // 200,000, far over the limit of 512.
    Json outer = Json::array();
    outer.push_back(std::move(nested));
    nested = std::move(outer);
  }
  shell::Invocation inv;  // built by moving: a copy here would overflow the test's own stack
  inv.command = "mcp_client_call_tool";
  inv.args = {{"serverId", "s"}, {"toolName", "t"}};
  // The small arguments are set first and the deep one is moved in afterwards, which leaves nested
  // empty.
  inv.args["arguments"] = std::move(nested);
  inv.window_label = "main";
  inv.origin = "tovrin://localhost";
  inv.app = dirs.app();
  // The invocation was filled in by hand, window label and origin included, and is moved on to the
  // handler, so the deep value is not duplicated on the way.
  auto reply = tz_test::call_and_wait(std::move(inv), [](shell::Invocation& i) { return tovrin_zaza_lib::invoke_handler(i); });
  ASSERT_FALSE(reply.has_value());
  // The error names the parameter and is an ordinary reply, so the refusal takes the same route as
  // other binding failures.
  EXPECT_EQ(reply.error(), "invalid args `arguments` for command `mcp_client_call_tool`: nested deeper than 512 levels");
}

TEST(DispatchBindingPayload, BytesPayloadFailsForTheFirstKey) {
  tz_test::TempAppDirs dirs;
  // The closing true sends the call with a bytes payload. Such a payload has no keys to look up,
  // so the first parameter fails with a text of its own instead of the missing-key one.
  auto reply = tz_test::invoke("mcp_client_remove", Json(nullptr), dirs.app(), std::chrono::seconds(30), true);
  ASSERT_FALSE(reply.has_value());
  EXPECT_EQ(reply.error(),
            "invalid args `clientId` for command `mcp_client_remove`: command mcp_client_remove expected a value for "
            "key clientId but the IPC call used a bytes payload");
}

TEST(DispatchReplies, VoidResultIsNull) {
  tz_test::TempAppDirs dirs;
  // Removing an id that is not registered succeeds with no result.
  auto reply = tz_test::invoke("mcp_client_remove", {{"clientId", "nobody"}, {"extra", 1}}, dirs.app());
  // The extra member is ignored, and the reply is a success holding null, not an absent reply.
  ASSERT_TRUE(reply.has_value()) << reply.error();
  EXPECT_TRUE(reply->is_null()) << reply->dump();
}

// Folds a reply into one string so that two replies can be compared in one step. The prefix keeps
// a success and a failure apart even when their texts are alike.
std::string outcome(const shell::CommandResult& r) { return r ? "ok " + r->dump() : "error " + r.error(); }

TEST(DispatchReplies, OptionalAndAnyKindsBindAbsentOrNull) {
  tz_test::TempAppDirs dirs;
  // These bind, so the body answers: for an unregistered server, its not-found text.
  for (const char* args : {R"({"serverId":"s","toolName":"t","arguments":null})",
                           R"({"serverId":"s","toolName":"t","arguments":[1]})"}) {
    // Both null and [1] are accepted for arguments, whereas leaving the key out is an error in the
    // table above. The not-found text comes from the body, so it proves that binding succeeded.
    EXPECT_EQ(outcome(tz_test::invoke("mcp_client_call_tool", Json::parse(args), dirs.app())),
              "error MCP Client with ID 's' not found.")
        << args;
  }
  // An optional member absent or null binds alike, and an extra member, "appHandle"
  // included, changes nothing: each pair answers the same, and not with a binding text.
  const std::pair<const char*, std::pair<const char*, const char*>> alike[] = {
      {"clone_and_index_repository", {R"({"repoId":"r","url":"u"})", R"({"repoId":"r","url":"u","dir":null})"}},
      {"validate_git_repo_url",
       {R"({"url":"file:///nowhere"})", R"({"url":"file:///nowhere","appHandle":{"x":1},"z":1})"}},
  };
  // What the body answers is not the point, so no fixed text is expected: the two forms need only
  // agree. The last check is needed because two equal binding errors would agree as well; its
  // prefix is the one outcome adds.
  for (const auto& [command, pair] : alike) {
    const std::string first = outcome(tz_test::invoke(command, Json::parse(pair.first), dirs.app()));
    const std::string second = outcome(tz_test::invoke(command, Json::parse(pair.second), dirs.app()));
    EXPECT_EQ(first, second) << command;
    EXPECT_FALSE(first.starts_with("error invalid args")) << command << ": " << first;
  }
}

// The 32 threads share one application and use different ids. A lost reply, or one that is not
// null, leaves the count short.
TEST(DispatchConcurrency, ManyCallsRunAtOnceAndEachGetsOneReply) {
  tz_test::TempAppDirs dirs;
  std::vector<std::thread> threads;
  std::atomic<int> nulls{0};
  for (int i = 0; i < 32; ++i) {
    // i is captured by value because the loop goes on changing it while the thread runs; the rest
    // is shared by reference, which holds because the threads are joined before the test returns.
    threads.emplace_back([&, i] {
      auto r = tz_test::invoke("mcp_client_remove", {{"clientId", "id-" + std::to_string(i)}}, dirs.app());
      if (r && r->is_null()) ++nulls;
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(nulls.load(), 32);
}

// Whether a command's reply is sent from a worker of the runtime (true) or from another
// thread, the blocking pool's (false).
bool replies_on_a_worker(const std::string& command, const Json& args, std::shared_ptr<const shell::AppHandle> app) {
  // The promise is shared with the reply callback because this function may return on a timeout
  // while the call is still running. A late reply then sets a promise that still exists instead of
  // one on a finished stack frame.
  auto on_worker = std::make_shared<std::promise<bool>>();
  auto future = on_worker->get_future();
  shell::Invocation inv;
  inv.command = command;
  inv.args = args;
  inv.app = std::move(app);
  inv.reply = [on_worker](shell::CommandResult) {
    // Asked inside the callback, so the answer concerns the thread that sends the reply and not
    // the one waiting for it.
    on_worker->set_value(shell::runtime::io().get_executor().running_in_this_thread());
  };
  // An unrecognised command would never reply, so it is reported at once instead of after the
  // timeout.
  if (!tovrin_zaza_lib::invoke_handler(inv)) {
    ADD_FAILURE() << command << " not recognised";
    return false;
  }
  // ADD_FAILURE is used because GoogleTest's fatal assertions cannot be used in a function that
  // returns a value. The recorded failure also matters to the caller that expects false: the false
  // returned here cannot pass for an answer from the blocking pool.
  if (future.wait_for(tz_test::kDefaultReplyTimeout) != std::future_status::ready) {
    ADD_FAILURE() << command << " sent no reply";
    return false;
  }
  return future.get();
}

// A search only reads its index and a few files: it runs in the command's own task, while a
// body that may block for long goes to the blocking pool.
TEST(DispatchThreads, SearchesRunInTheirTaskAndOtherBodiesOnTheBlockingPool) {
  tz_test::TempAppDirs dirs;
  // A repository that was never indexed gives an empty list, so both searches reply without an
  // index having to be built first.
  const Json search = {{"repoId", "never-indexed"}, {"query", "word"}};
  EXPECT_TRUE(replies_on_a_worker("search_repository", search, dirs.app()));
  EXPECT_TRUE(replies_on_a_worker("search_repository_content", search, dirs.app()));
  EXPECT_FALSE(replies_on_a_worker("mcp_client_remove", {{"clientId", "nobody"}}, dirs.app()));
}

// A project under a dot-folder of home is listed like any other; once listed, its files may
// be attached (the file-system scope opens them), its hidden entries still may not.
TEST(DispatchListing, AListedProjectInADotFolderOpensItsFilesToTheFileScope) {
  tz_test::TempAppDirs dirs;
  ASSERT_TRUE(dirs.create_database().has_value());
  // The hidden folder lies above the project root, while the .env file written below lies inside
  // it. The test depends on that difference: only the second may keep a file closed.
  const std::filesystem::path root = dirs.home() / ".dotfiles" / "proj";
  std::filesystem::create_directories(root / "src");
  // The unnamed stream is closed at the end of its statement, so the file is complete on disk
  // before the listing.
  std::ofstream(root / "src" / "main.c") << "int main;";
  std::ofstream(root / ".env") << "KEY=secret";
  {
    // Registers the project under the id and path that index_files is called with below. The inner
    // block closes the connection before that call.
    auto db = tovrin_zaza_lib::db::open_database(dirs.config_dir() / "tovrin_zaza.db");
    ASSERT_TRUE(db.has_value()) << db.error();
    ASSERT_TRUE(db->exec("INSERT INTO project_dirs (id, path, created_at) VALUES ('d', '" + root.string() +
                         "', datetime('now'))")
                    .has_value());
  }
  const std::string file = (root / "src" / "main.c").string();
  // Without this check the later success would prove nothing, since the file might have been open
  // all along.
  ASSERT_FALSE(shell::fs_scope::check(file, *dirs.app()).has_value()) << "closed before the listing";

  auto listed = tz_test::invoke("index_files", {{"id", "d"}, {"pathStr", root.string()}}, dirs.app());
  ASSERT_TRUE(listed.has_value()) << listed.error();
  // The listing alone has changed what the scope allows: nothing else ran between the two checks
  // of this file.
  EXPECT_TRUE(shell::fs_scope::check(file, *dirs.app()).has_value());
  // Opening the project must not open everything under it, so the hidden file beside src stays
  // closed.
  EXPECT_FALSE(shell::fs_scope::check((root / ".env").string(), *dirs.app()).has_value());
}

}  // namespace

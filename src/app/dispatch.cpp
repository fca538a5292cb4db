#include "app/dispatch.h"

#include "app/commands.h"
#include "shell/runtime.h"

#include <exception>

#include <memory>
#include <utility>

namespace tovrin_zaza_lib {

std::optional<Command> recognise_command(std::string_view name) {
  // One branch on the length, then at most three comparisons.
  switch (name.size()) {
    case 11:
      if (name == "index_files") return Command::IndexFiles;
      break;
    case 16:
      if (name == "delete_docs_repo") return Command::DeleteDocsRepo;
      break;
    case 17:
      if (name == "search_repository") return Command::SearchRepository;
      if (name == "mcp_client_launch") return Command::McpClientLaunch;
      if (name == "mcp_client_remove") return Command::McpClientRemove;
      break;
    case 20:
      if (name == "mcp_client_call_tool") return Command::McpClientCallTool;
      break;
    case 21:
      if (name == "validate_git_repo_url") return Command::ValidateGitRepoUrl;
      if (name == "mcp_client_list_tools") return Command::McpClientListTools;
      break;
    case 25:
      if (name == "search_repository_content") return Command::SearchRepositoryContent;
      break;
    case 26:
      if (name == "clone_and_index_repository") return Command::CloneAndIndexRepository;
      break;
  }
  return std::nullopt;
}

namespace {

// Runs `body` and sends its reply; an exception that escapes a body becomes an error reply
// rather than a lost call.
void run_and_reply(const BoundCommand& body, const shell::Reply& reply, const std::string& name) {
  shell::CommandResult result;
  try {
    result = body();
  } catch (const std::exception& e) {
    result = std::unexpected("Internal error in command " + name + ": " + e.what());
  } catch (...) {
    result = std::unexpected("Internal error in command " + name);
  }
  reply(std::move(result));
}

// The commands whose body runs in the command's own task rather than on the blocking pool.
bool runs_in_task(Command command) {
  return command == Command::SearchRepository || command == Command::SearchRepositoryContent;
}

}  // namespace

bool invoke_handler(shell::Invocation& inv) {
  auto command = recognise_command(inv.command);
  if (!command) return false;
  // The task owns the whole invocation. It binds the arguments on a worker thread; a body
  // that may block for a long time (a Git clone, a tool call waiting up to 60 s, a listing
  // waiting for SQLite's lock) runs on the blocking pool so that the workers stay free for
  // the asynchronous I/O other commands depend on. A search only reads its index and at most
  // three files, so it runs on in the task itself, without a second hand-over.
  auto task = std::make_shared<shell::Invocation>(std::move(inv));
  shell::runtime::spawn([task, command = *command] {
    std::expected<BoundCommand, std::string> bound;
    try {
      bound = bind_command(command, *task);
    } catch (const std::exception& e) {
      bound = std::unexpected("Internal error in command " + task->command + ": " + e.what());
    }
    if (!bound) {
      task->reply(std::unexpected(std::move(bound.error())));
      return;
    }
    if (runs_in_task(command)) {
      run_and_reply(*bound, task->reply, task->command);
      return;
    }
    shell::runtime::spawn_blocking([task, body = std::move(*bound)] { run_and_reply(body, task->reply, task->command); });
  });
  return true;
}

}  // namespace tovrin_zaza_lib

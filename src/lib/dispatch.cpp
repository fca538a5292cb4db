#include "lib/dispatch.h"

#include "shell/runtime.h"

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

bool invoke_handler(shell::Invocation& inv) {
  auto command = recognise_command(inv.command);
  if (!command) return false;
  auto task = std::make_shared<shell::Invocation>(std::move(inv));
  shell::runtime::spawn([task] {
    task->reply(std::unexpected(task->command + " is not available yet"));
  });
  return true;
}

}  // namespace tovrin_zaza_lib

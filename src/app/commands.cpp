/*
 * Connects each command to the module that does its work. bind_command reads the arguments through
 * args::Binder and returns a closure that owns them; nothing of the command's work has started by
 * then. A binding error is therefore returned straight away, while an error from the work appears
 * only when the closure runs. The closures reduce the modules' different result types to one
 * CommandResult, where a body without a result answers JSON null.
 */
#include "app/commands.h"

#include "app/args.h"
#include "docs_repos/clone_and_index.h"
#include "docs_repos/delete_repo.h"
#include "docs_repos/validate_url.h"
#include "mcp/commands.h"
#include "project_files_indexing/index_files.h"
#include "search_idx/search.h"
#include "shell/fs_scope.h"

#include <filesystem>
#include <memory>
#include <utility>

namespace tovrin_zaza_lib {
namespace {

using shell::CommandResult;
using shell::Json;

// Turns a body's void outcome into a reply: null on success, the text on failure.
CommandResult void_reply(const std::expected<void, std::string>& outcome) {
  if (!outcome) return std::unexpected(outcome.error());
  return Json(nullptr);
}

// Takes the outcome by value so that a large JSON result can be moved into the reply.
CommandResult json_reply(std::expected<Json, std::string> outcome) {
  if (!outcome) return std::unexpected(std::move(outcome.error()));
  return std::move(*outcome);
}

// The documentation repository commands have no body in this build yet: they bind their
// arguments like the finished commands and then answer this text.
CommandResult not_available(const std::string& command) {
  return std::unexpected(command + " is not available yet");
}

}  // namespace

// Binds one key into `var`, or returns the binding failure from bind_command.
#define TZ_BIND(var, expr)                                         \
  auto var##_bound = (expr);                                       \
  if (!var##_bound) return std::unexpected(var##_bound.error());   \
  auto var = std::move(*var##_bound)

// The order of the TZ_BIND lines decides which error is reported: when "id" and "pathStr" are both
// missing, the text names only "id".
std::expected<BoundCommand, std::string> bind_command(Command command, const shell::Invocation& inv) {
  // The binder refers to inv and lives only for this call, so a closure must capture the bound
  // values and never the binder or inv.
  const args::Binder bind(inv);
  // Each closure that needs the handle captures this shared pointer, which keeps the handle alive
  // until the closure is destroyed.
  std::shared_ptr<const shell::AppHandle> app = inv.app;
  const std::string name = inv.command;

  switch (command) {
    case Command::IndexFiles: {
      TZ_BIND(id, bind.text("id"));
      TZ_BIND(path_str, bind.text("pathStr"));
      // The lambda is mutable because it moves its captured strings out. One run uses them up, so
      // a second call would pass on moved-from values.
      return BoundCommand([app, id = std::move(id), path_str = std::move(path_str)]() mutable {
        // The path is copied before path_str is moved into index_files, because it is needed again
        // once the listing has succeeded.
        const std::filesystem::path root = path_str;
        auto listed = project_files_indexing::index_files(*app, std::move(id), std::move(path_str));
        // The files of a listed project may be attached even when it lies in a dot-folder.
        if (listed) shell::fs_scope::allow_project_root(root);
        return void_reply(listed);
      });
    }
    case Command::DeleteDocsRepo: {
      TZ_BIND(id, bind.text("id"));
      return BoundCommand([app, id = std::move(id)]() mutable {
        return void_reply(docs_repos::delete_docs_repo(*app, std::move(id)));
      });
    }
    case Command::SearchRepository: {
      TZ_BIND(repo_id, bind.text("repoId"));
      TZ_BIND(query, bind.text("query"));
      return BoundCommand([app, repo_id = std::move(repo_id), query = std::move(query)] {
        auto hits = search_idx::search_repository(*app, repo_id, query);
        // Both returns name CommandResult because a lambda's return type is deduced: an unexpected
        // and a JSON value would be two different types and would not compile.
        if (!hits) return CommandResult(std::unexpected(std::move(hits.error())));
        return CommandResult(search_idx::to_json(*hits));
      });
    }
    case Command::SearchRepositoryContent: {
      TZ_BIND(repo_id, bind.text("repoId"));
      TZ_BIND(query, bind.text("query"));
      return BoundCommand([app, repo_id = std::move(repo_id), query = std::move(query)] {
        auto hits = search_idx::search_repository_content(*app, repo_id, query);
        if (!hits) return CommandResult(std::unexpected(std::move(hits.error())));
        return CommandResult(search_idx::to_json(std::move(*hits)));
      });
    }
    case Command::CloneAndIndexRepository: {
      TZ_BIND(repo_id, bind.text("repoId"));
      TZ_BIND(url, bind.text("url"));
      // Absent and null both reach the clone as nullopt, whereas an empty string is passed on as a
      // string.
      TZ_BIND(dir, bind.optional_text("dir"));
      return BoundCommand([app, repo_id = std::move(repo_id), url = std::move(url), dir = std::move(dir)]() mutable {
        return void_reply(docs_repos::clone_and_index_repository(*app, std::move(repo_id), std::move(url), std::move(dir)));
      });
    }
    case Command::ValidateGitRepoUrl: {
      TZ_BIND(url, bind.text("url"));
      // This body takes no application handle, so app is not captured.
      return BoundCommand([url = std::move(url)]() mutable {
        return void_reply(docs_repos::validate_git_repo_url(std::move(url)));
      });
    }
    case Command::McpClientLaunch: {
      TZ_BIND(client_id, bind.text("clientId"));
      // The key "command" is the program to launch, an ordinary argument of this call. It is
      // unrelated to inv.command, which names the page command.
      TZ_BIND(program, bind.text("command"));
      // The list is required even when the program takes no arguments: [] binds, a missing key
      // fails.
      TZ_BIND(program_args, bind.text_list("args"));
      return BoundCommand([app, client_id = std::move(client_id), program = std::move(program),
                           program_args = std::move(program_args)]() mutable {
        return void_reply(mcp::mcp_client_launch(*app, std::move(client_id), program, std::move(program_args)));
      });
    }
    case Command::McpClientListTools: {
      TZ_BIND(client_id, bind.text("clientId"));
      return BoundCommand([client_id = std::move(client_id)]() mutable {
        return json_reply(mcp::mcp_client_list_tools(std::move(client_id)));
      });
    }
    case Command::McpClientCallTool: {
      // The key is "serverId" here, while the other three MCP commands bind "clientId". The keys
      // are part of the page's interface, so making them uniform would break its calls.
      TZ_BIND(server_id, bind.text("serverId"));
      TZ_BIND(tool_name, bind.text("toolName"));
      // Any JSON type is accepted, null included, but the key must be present: {"arguments": null}
      // binds and leaving it out fails.
      TZ_BIND(arguments, bind.any("arguments"));
      return BoundCommand([server_id = std::move(server_id), tool_name = std::move(tool_name),
                           arguments = std::move(arguments)]() mutable {
        return json_reply(mcp::mcp_client_call_tool(std::move(server_id), std::move(tool_name), std::move(arguments)));
      });
    }
    case Command::McpClientRemove: {
      TZ_BIND(client_id, bind.text("clientId"));
      return BoundCommand([client_id = std::move(client_id)]() mutable {
        return void_reply(mcp::mcp_client_remove(std::move(client_id)));
      });
    }
  }
  // Reached only by a value that matches no case. A new enumerator still compiles without a case
  // and ends up here at run time.
  return std::unexpected("command " + name + " has no binding");
}

#undef TZ_BIND

}  // namespace tovrin_zaza_lib

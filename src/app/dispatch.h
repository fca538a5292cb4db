// The command dispatcher: the one entry through which the shell hands the back end every
// page command that is not a plug-in command ("plugin:<name>|<command>").
//
// It recognises the ten command names exactly (byte for byte, case-sensitive, no trimming),
// starts the matched command as its own detached task on the shell's runtime and returns at
// once; the task binds the arguments, runs the command and sends the one reply.
//
// Thread safety: stateless; may be called from any thread, concurrently.
#pragma once

#include "shell/command.h"

#include <optional>
#include <string_view>

namespace tovrin_zaza_lib {

// True when `inv.command` is one of the ten commands: the invocation has been moved into
// the command's task, which replies later. False for any other name: `inv` is left
// untouched and the shell answers "Command {name} not found".
bool invoke_handler(shell::Invocation& inv);

// The ten command names, in the order the dispatcher tests them.
enum class Command {
  IndexFiles,
  DeleteDocsRepo,
  SearchRepository,
  McpClientLaunch,
  McpClientRemove,
  McpClientCallTool,
  ValidateGitRepoUrl,
  McpClientListTools,
  SearchRepositoryContent,
  CloneAndIndexRepository,
};

// The command a name stands for, or nullopt when it is none of the ten.
std::optional<Command> recognise_command(std::string_view name);

}  // namespace tovrin_zaza_lib

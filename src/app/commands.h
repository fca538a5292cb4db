// The ten commands' argument tables: for each command, which keys it binds, of which kind
// and in which order, and the body the bound values are handed to.
//
// Keys are bound in the order the command lists them; the first failure stops binding and
// the body is not called. The application handle, where a command takes one, comes from
// the invocation, never from the request (a member "appHandle" is ignored like any other
// unknown member).
//
// Thread safety: bind_command reads the invocation only; the returned body owns copies of
// everything it needs and may run on any thread, once.
#pragma once

#include "app/dispatch.h"
#include "shell/command.h"

#include <expected>
#include <functional>
#include <string>

namespace tovrin_zaza_lib {

// A command's body with its arguments bound. Running it blocks until the body is done and
// gives the reply: the result as JSON (null for a body with no result) or one error text.
using BoundCommand = std::function<shell::CommandResult()>;

// Binds `command`'s arguments from `inv`. Success: the body, ready to run. Failure: the
// binding error text ("invalid args `{key}` for command `{command}`: …").
std::expected<BoundCommand, std::string> bind_command(Command command, const shell::Invocation& inv);

}  // namespace tovrin_zaza_lib

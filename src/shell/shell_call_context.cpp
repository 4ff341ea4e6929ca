#include "shell/shell_call_context.hpp"

#include "platform/task_runtime.hpp"

namespace installer::shell {

commands::TaskRunner& ShellCallContext::runtime() { return platform::TaskRuntime::shared(); }

}  // namespace installer::shell

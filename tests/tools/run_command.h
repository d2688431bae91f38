// Runs the built mvtbox command as a user would and captures what it says.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

extern char** environ;

namespace mvtbox::testing {

struct CommandResult {
  int exit_code = -1;  // -1: did not exit normally (a crash)
  std::string out;
  std::string err;
};

inline std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

inline std::string temp_path(const std::string& name) {
  return ::testing::TempDir() + "mvtbox_cli_" + std::to_string(getpid()) + "_" + name;
}

inline void write_file(const std::string& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

struct RunOptions {
  std::optional<std::string> input;      // standard input (empty when not given)
  std::optional<std::string> stdout_to;  // e.g. /dev/full; `out` is then empty
  // Stop the command with SIGTERM (as `timeout` does) once it has run this long.
  std::optional<double> stop_after_seconds;
  // Standard error on a pseudo-terminal instead of a file, as a user sees it.
  bool stderr_terminal = false;
};

// Standard output and error go to files, never a terminal, unless asked.
inline CommandResult run_command_with(const std::vector<std::string>& args,
                                      const RunOptions& options) {
  const std::string in_path = temp_path("stdin");
  const std::string out_path = temp_path("stdout");
  const std::string err_path = temp_path("stderr");
  write_file(in_path, options.input.value_or(""));
  int terminal = -1;
  std::string terminal_path;
  if (options.stderr_terminal) {
    terminal = posix_openpt(O_RDWR | O_NOCTTY);
    EXPECT_GE(terminal, 0);
    if (terminal >= 0 && grantpt(terminal) == 0 && unlockpt(terminal) == 0)
      terminal_path = ptsname(terminal);
    fcntl(terminal, F_SETFL, fcntl(terminal, F_GETFL) | O_NONBLOCK);
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, in_path.c_str(), O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, options.stdout_to.value_or(out_path).c_str(),
                                   O_WRONLY | O_CREAT | O_TRUNC, 0600);
  if (options.stderr_terminal)
    posix_spawn_file_actions_addopen(&actions, 2, terminal_path.c_str(), O_RDWR | O_NOCTTY, 0);
  else
    posix_spawn_file_actions_addopen(&actions, 2, err_path.c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0600);
  std::vector<std::string> argv_text{MVTBOX_CLI};
  argv_text.insert(argv_text.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& a : argv_text) argv.push_back(a.data());
  argv.push_back(nullptr);
  CommandResult result;
  std::string terminal_text;
  // The terminal is read while the command runs: a full one would block it.
  const auto drain = [&] {
    char buffer[4096];
    for (ssize_t got; terminal >= 0 && (got = read(terminal, buffer, sizeof buffer)) > 0;)
      terminal_text.append(buffer, static_cast<std::size_t>(got));
  };
  pid_t pid = 0;
  if (posix_spawn(&pid, MVTBOX_CLI, &actions, nullptr, argv.data(), environ) == 0) {
    int wstatus = 0;
    const auto start = std::chrono::steady_clock::now();
    for (;;) {
      if (waitpid(pid, &wstatus, WNOHANG) == pid) break;
      drain();
      const std::chrono::duration<double> ran = std::chrono::steady_clock::now() - start;
      if (options.stop_after_seconds && ran.count() >= *options.stop_after_seconds) {
        kill(pid, SIGTERM);
        waitpid(pid, &wstatus, 0);
        break;
      }
      usleep(10000);
    }
    drain();
    if (WIFEXITED(wstatus)) result.exit_code = WEXITSTATUS(wstatus);
  }
  posix_spawn_file_actions_destroy(&actions);
  result.out = read_file(out_path);
  result.err = options.stderr_terminal ? terminal_text : read_file(err_path);
  if (terminal >= 0) close(terminal);
  std::remove(in_path.c_str());
  std::remove(out_path.c_str());
  std::remove(err_path.c_str());
  return result;
}

inline CommandResult run_command(const std::vector<std::string>& args,
                                 const std::optional<std::string>& input = std::nullopt,
                                 const std::optional<std::string>& stdout_to = std::nullopt) {
  return run_command_with(args, RunOptions{input, stdout_to, std::nullopt, false});
}

}  // namespace mvtbox::testing

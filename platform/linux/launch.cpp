#include "platform/linux/launch.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "common/plist.h"
#include "common/read_file.h"
#include "platform/app_markers.h"
#include "platform/linux/desktop_entries.h"

extern char** environ;

namespace platform::linux_desktop {
namespace {

namespace fs = std::filesystem;

struct Command {
  std::vector<std::string> argv;  // argv[0] resolved to a path
  std::string workingDirectory;
  bool chromiumBased = false;
};

// A program name looked up in PATH, or the name itself when it holds a "/".
std::optional<std::string> resolveProgram(const std::string& name) {
  if (name.find('/') != std::string::npos) return name;
  const char* path = std::getenv("PATH");
  std::string dirs = path && *path ? path : "/usr/local/bin:/usr/bin:/bin";
  size_t start = 0;
  while (start <= dirs.size()) {
    size_t end = dirs.find(':', start);
    if (end == std::string::npos) end = dirs.size();
    std::string dir = end > start ? dirs.substr(start, end - start) : ".";
    std::string candidate = dir + "/" + name;
    if (access(candidate.c_str(), X_OK) == 0 && !fs::is_directory(candidate)) return candidate;
    start = end + 1;
  }
  return std::nullopt;
}

bool isElf(const fs::path& file) {
  char magic[4] = {};
  std::ifstream(file, std::ios::binary).read(magic, sizeof magic);
  return std::string_view(magic, sizeof magic) == std::string_view(
                                                      "\x7f"
                                                      "ELF",
                                                      4);
}

bool fileExists(const std::string& path) { return access(path.c_str(), F_OK) == 0; }

// Where the files lie that tell what `program` is built on: the directory of the program itself
// (symbolic links followed); for a launcher script, also the directory above it (VS Code's
// bin/code starts ../code) and /usr/lib/NAME (Debian's /usr/bin/chromium starts
// /usr/lib/chromium/chromium).
std::vector<std::string> programDirectories(const std::string& program) {
  std::error_code ec;
  const fs::path target = fs::canonical(program, ec);
  if (ec) return {};
  std::vector<std::string> dirs{target.parent_path().string()};
  if (!isElf(target)) {
    dirs.push_back(target.parent_path().parent_path().string());
    dirs.push_back((fs::path("/usr/lib") / target.filename()).string());
  }
  return dirs;
}

// Chromium-based programs (the browsers of the Chromium family, Electron applications) build the
// accessibility tree of their web content only when started with this flag, and only when
// accessibility was on in the session at their start.
constexpr const char* kRendererAccessibility = "--force-renderer-accessibility";

void addRendererAccessibility(Command* command) {
  for (size_t i = 1; i < command->argv.size(); ++i)
    if (command->argv[i] == kRendererAccessibility) return;
  command->argv.insert(command->argv.begin() + 1, kRendererAccessibility);
}

std::optional<Command> commandFor(const std::string& location, std::string* error) {
  Command command;
  fs::path where(location);
  if (where.extension() == ".desktop") {
    auto entry = readDesktopEntry(location);
    auto args = entry ? execArguments(entry->exec) : std::nullopt;
    if (!args) {
      *error = "The application “" + where.stem().string() + "” has no command to run.";
      return std::nullopt;
    }
    command.argv = *args;
    command.workingDirectory = entry->path;
  } else if (where.extension() == ".app") {
    std::string executable =
        common::plistString(where / "Contents" / "Info.plist", "CFBundleExecutable").value_or("");
    if (executable.empty() || executable.find('/') != std::string::npos)
      executable = where.stem().string();
    command.argv = {(where / "Contents" / "MacOS" / executable).string()};
  } else {
    *error = "The file “" + where.filename().string() + "” is not an application.";
    return std::nullopt;
  }
  auto program = resolveProgram(command.argv[0]);
  if (!program) {
    *error = "The application “" + where.stem().string() +
             "” cannot be opened: " + command.argv[0] + ": " + std::strerror(ENOENT);
    return std::nullopt;
  }
  command.argv[0] = *program;
  command.chromiumBased = isChromiumBased(*program);
  if (command.chromiumBased) addRendererAccessibility(&command);
  return command;
}

// The value of `variable` in another process's environment, or empty.
std::string sessionOf(pid_t pid, const std::string& variable) {
  const std::string env =
      common::readFile("/proc/" + std::to_string(pid) + "/environ").value_or("");
  for (size_t start = 0; start < env.size();) {
    size_t end = env.find('\0', start);
    if (end == std::string::npos) end = env.size();
    const std::string prefix = variable + "=";
    if (env.compare(start, prefix.size(), prefix) == 0)
      return env.substr(start + prefix.size(), end - start - prefix.size());
    start = end + 1;
  }
  return "";
}

// Whether another process has the same values of `variables` as this one.
bool sameSession(pid_t pid, const std::vector<std::string>& variables) {
  for (const std::string& variable : variables) {
    const char* own = std::getenv(variable.c_str());
    if (sessionOf(pid, variable) != (own ? own : "")) return false;
  }
  return true;
}

// A process of this user in this session running `program`; only compiled programs are matched
// (for a script the executable is its interpreter, shared by unrelated processes).
std::optional<pid_t> runningInstance(const std::string& program,
                                     const std::vector<std::string>& variables) {
  std::error_code ec;
  fs::path target = fs::canonical(program, ec);
  if (ec || !isElf(target)) return std::nullopt;
  for (const auto& entry : fs::directory_iterator("/proc", ec)) {
    const std::string name = entry.path().filename().string();
    if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) continue;
    struct stat info;
    if (stat(entry.path().c_str(), &info) != 0 || info.st_uid != getuid()) continue;
    std::error_code linkError;
    if (fs::read_symlink(entry.path() / "exe", linkError) != target) continue;
    pid_t pid = static_cast<pid_t>(std::atol(name.c_str()));
    if (pid != getpid() && sameSession(pid, variables)) return pid;
  }
  return std::nullopt;
}

struct Message {
  char tag;  // 'P' the started pid, 'E' the errno of a failed start
  int value;
};

// Starts `command` detached: an intermediate child starts a new session and forks the program,
// reports its pid and exits, so the program is never our child and never a zombie of ours.
LaunchReport spawnDetached(const Command& command) {
  std::vector<std::string> argStrings = command.argv;
  std::vector<char*> argv;
  for (std::string& s : argStrings) argv.push_back(s.data());
  argv.push_back(nullptr);
  const char* dir = command.workingDirectory.empty() ? nullptr : command.workingDirectory.c_str();

  int pipeFds[2];
  if (pipe2(pipeFds, O_CLOEXEC) != 0) return {std::nullopt, std::strerror(errno)};
  pid_t child = fork();
  if (child < 0) {
    int e = errno;
    close(pipeFds[0]);
    close(pipeFds[1]);
    return {std::nullopt, std::strerror(e)};
  }
  if (child == 0) {
    setsid();
    pid_t grandchild = fork();
    if (grandchild != 0) {
      Message m{grandchild > 0 ? 'P' : 'E', grandchild > 0 ? grandchild : errno};
      (void)!write(pipeFds[1], &m, sizeof m);
      _exit(0);
    }
    int null = open("/dev/null", O_RDWR);
    if (null >= 0) {
      dup2(null, 0);
      dup2(null, 1);
      dup2(null, 2);
    }
    close_range(3, ~0U, CLOSE_RANGE_CLOEXEC);
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    signal(SIGPIPE, SIG_DFL);
    if (dir) (void)!chdir(dir);
    execve(argv[0], argv.data(), environ);
    Message m{'E', errno};
    (void)!write(pipeFds[1], &m, sizeof m);
    _exit(127);
  }
  close(pipeFds[1]);
  while (waitpid(child, nullptr, 0) < 0 && errno == EINTR) {
  }
  LaunchReport report;
  Message m;
  for (;;) {
    ssize_t n = read(pipeFds[0], &m, sizeof m);
    if (n < 0 && errno == EINTR) continue;
    if (n != static_cast<ssize_t>(sizeof m)) break;
    if (m.tag == 'P') report.pid = m.value;
    if (m.tag == 'E') report.error = std::strerror(m.value);
  }
  close(pipeFds[0]);
  if (report.error) {
    report.error =
        "The application could not be launched: " + command.argv[0] + ": " + *report.error;
    report.pid.reset();
  }
  return report;
}

}  // namespace

bool isChromiumBased(const std::string& program) {
  for (const std::string& dir : programDirectories(program))
    if (platform::chromiumBesideExecutable(dir, fileExists)) return true;
  return false;
}

LaunchReport openApplication(const std::string& location, bool activates,
                             const LaunchSession& session) {
  std::string error;
  auto command = commandFor(location, &error);
  if (!command) return {std::nullopt, error};
  if (activates) {
    if (auto running = runningInstance(command->argv[0], session.variables)) {
      if (session.activate) session.activate(*running, NSApplicationActivateIgnoringOtherApps);
      return {*running, std::nullopt};
    }
  }
  if (command->chromiumBased && session.switchAccessibilityOn) session.switchAccessibilityOn();
  return spawnDetached(*command);
}

}  // namespace platform::linux_desktop

// VellocHost: serves /health, /status and /rpc over HTTP on 127.0.0.1 until terminated.
#include <signal.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>

#include "host_port.h"
#include "platform/workspace.h"
#include "routes.h"
#include "server.h"

namespace {

std::optional<std::string> environmentValue(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr) return std::nullopt;
  return std::string(value);
}

}  // namespace

int main(int argc, char** argv) {
  // SIGTERM, SIGINT and SIGHUP are taken through a descriptor by the event loop; blocking them
  // here, before any thread exists, keeps every other thread from receiving them. Children get an
  // empty mask and default dispositions back when they start. Children lead process groups of
  // their own, so a terminal's interrupt or hang-up reaches only the host, which ends them.
  sigset_t stopSignals;
  sigemptyset(&stopSignals);
  sigaddset(&stopSignals, SIGTERM);
  sigaddset(&stopSignals, SIGINT);
  sigaddset(&stopSignals, SIGHUP);
  pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
  signal(SIGPIPE, SIG_IGN);

  host::HostContext context;
  context.port = host::hostPort(environmentValue("VELLOC_HOST_PORT"));
  platform::MainBundle bundle = platform::NSBundleMainBundle();
  context.bundlePath = bundle.bundlePath;
  context.bundleIdentifier = bundle.bundleIdentifier;
  if (argc > 0 && argv[0] != nullptr) context.processPath = std::string(argv[0]);

  if (context.bundleIdentifier) {
    platform::NSLogLine("VellocHost starting (bundle: " + *context.bundleIdentifier +
                        ", port: " + std::to_string(context.port) + ")");
  }

  host::ListenResult listener = host::startServer(context.port);
  if (listener.fd < 0) {
    std::fprintf(stderr, "VellocHost: %s\n", listener.error.c_str());
    return 1;
  }
  int stopFd = signalfd(-1, &stopSignals, SFD_CLOEXEC | SFD_NONBLOCK);
  if (stopFd < 0) {
    std::perror("VellocHost: signalfd");
    return 1;
  }

  host::ServeResult served = host::serveUntilStopped(listener.fd, stopFd, context);
  close(listener.fd);
  close(stopFd);
  if (!served.error.empty()) std::fprintf(stderr, "VellocHost: %s\n", served.error.c_str());
  int status = served.error.empty() ? 0 : 1;
  if (!served.drained) {
    // The report thread still holds the context; leave without running any destructor under it.
    std::fflush(nullptr);
    _exit(status);
  }
  return status;
}

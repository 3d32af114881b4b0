// orvcam-usbsim: serves the simulated camera as a USB device at the usbfs interface (with umockdev) and runs
// a command against it. The command runs as a child with umockdev's preload library, so every libusb call it
// makes reaches the emulated device; the program exits with the child's status.
//
// While the command runs, SIGUSR1 sent to this program presses and releases the camera's button.
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "sim/descriptors.h"
#include "tools/usbsim/testbed.h"
#include "tools/usbsim/usbfs_device.h"
#include "tools/usbsim/usbsim_options.h"

namespace {

constexpr char kPreloadLibrary[] = "libumockdev-preload.so.0";

std::atomic<pid_t> g_child{0};

void ForwardSignal(int signal) {
  const pid_t child = g_child.load();
  if (child > 0) kill(child, signal);
}

// The device descriptor followed by the configuration descriptor, as the sysfs "descriptors" file has them.
std::string DescriptorBytes(const sim::CameraConfig& config) {
  const USB_DEVICE_DESCRIPTOR device = sim::BuildDeviceDescriptor(config);
  // A configuration descriptor given as a fault (config=HEX) is the one the device has.
  const std::vector<UCHAR> configuration = config.faults.configurationDescriptor.empty()
                                               ? sim::BuildConfigurationDescriptor()
                                               : config.faults.configurationDescriptor;
  std::string bytes(reinterpret_cast<const char*>(&device), sizeof device);
  bytes.append(reinterpret_cast<const char*>(configuration.data()), configuration.size());
  return bytes;
}

bool PreloadActive() {
  const char* preload = std::getenv("LD_PRELOAD");
  return preload != nullptr && std::strstr(preload, "libumockdev-preload") != nullptr;
}

// VALUE joined before the variable's present value, as NAME=... text.
std::string Prepended(const char* name, const std::string& value, char separator) {
  const char* old = std::getenv(name);
  return std::string(name) + "=" + (old != nullptr && *old != '\0' ? value + separator + old : value);
}

// The command and its environment, made before the fork: a forked child of this threaded program may only
// make async-signal-safe calls. The preload goes first in LD_PRELOAD (an AddressSanitizer runtime then no
// longer comes first, which it accepts when told not to check); the testbed's UMOCKDEV_DIR is inherited.
struct ChildCommand {
  std::vector<std::string> strings;
  std::vector<char*> argv, envp;

  explicit ChildCommand(const std::vector<std::string>& command) {
    std::vector<std::string> environment;
    for (char** variable = environ; *variable != nullptr; ++variable) {
      const std::string entry = *variable;
      if (entry.rfind("LD_PRELOAD=", 0) != 0 && entry.rfind("ASAN_OPTIONS=", 0) != 0)
        environment.push_back(entry);
    }
    environment.push_back(PreloadActive() ? std::string("LD_PRELOAD=") + std::getenv("LD_PRELOAD")
                                          : Prepended("LD_PRELOAD", kPreloadLibrary, ':'));
    environment.push_back(Prepended("ASAN_OPTIONS", "verify_asan_link_order=0", ':'));
    strings = command;
    strings.insert(strings.end(), environment.begin(), environment.end());
    for (size_t i = 0; i < strings.size(); ++i)
      (i < command.size() ? argv : envp).push_back(strings[i].data());
    argv.push_back(nullptr);
    envp.push_back(nullptr);
  }
};

// In the child: a fine timer slack, which the preload's short sleeps after each ioctl otherwise stretch, and
// the signal mask of a fresh program.
[[noreturn]] void RunChild(const ChildCommand& command, const sigset_t& unblock) {
  prctl(PR_SET_TIMERSLACK, 1UL, 0UL, 0UL, 0UL);
  sigprocmask(SIG_UNBLOCK, &unblock, nullptr);
  execvpe(command.argv[0], command.argv.data(), command.envp.data());
  static const char kFailed[] = "orvcam-usbsim: cannot run the command\n";
  (void)!write(STDERR_FILENO, kFailed, sizeof kFailed - 1);
  _exit(127);
}

int ExitStatusOf(int status) {
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return 1;
}

// This program runs with the preload too: the testbed's "remove" event goes out through libudev, which must
// see the testbed's sysfs as the child does. Without it, the program starts itself again with it.
void RunWithPreload(char** argv) {
  if (PreloadActive()) return;
  setenv("LD_PRELOAD", Prepended("LD_PRELOAD", kPreloadLibrary, ':').substr(sizeof "LD_PRELOAD").c_str(), 1);
  setenv("ASAN_OPTIONS",
         Prepended("ASAN_OPTIONS", "verify_asan_link_order=0", ':').substr(sizeof "ASAN_OPTIONS").c_str(), 1);
  execv("/proc/self/exe", argv);
  std::fprintf(stderr, "orvcam-usbsim: cannot start again with %s (%s); unplug events will not be sent\n",
               kPreloadLibrary, std::strerror(errno));
}

}  // namespace

int main(int argc, char** argv) {
  RunWithPreload(argv);
  usbsim::Options options;
  std::string error;
  if (argc > 1 && (std::strcmp(argv[1], "-h") == 0 || std::strcmp(argv[1], "--help") == 0)) {
    std::fputs(usbsim::UsageText(), stdout);
    return 0;
  }
  if (!usbsim::ParseOptions(argc, argv, &options, &error)) {
    std::fprintf(stderr, "orvcam-usbsim: %s\n%s", error.c_str(), usbsim::UsageText());
    return 2;
  }

  // SIGUSR1 is taken by a waiting thread; every thread started from here on has it blocked.
  sigset_t buttonSignal;
  sigemptyset(&buttonSignal);
  sigaddset(&buttonSignal, SIGUSR1);
  pthread_sigmask(SIG_BLOCK, &buttonSignal, nullptr);

  usbsim::Testbed testbed;
  usbsim::UsbfsDevice device(options.camera, options.faults, [&testbed] { testbed.RemoveDevice(); });
  if (!testbed.Create(DescriptorBytes(options.camera), &device, &error)) {
    std::fprintf(stderr, "orvcam-usbsim: the emulated device could not be set up: %s\n", error.c_str());
    return 1;
  }

  std::atomic<bool> done{false};
  std::thread button([&] {
    const timespec wait{0, 100 * 1000 * 1000};
    while (!done.load()) {
      if (sigtimedwait(&buttonSignal, nullptr, &wait) != SIGUSR1) continue;
      device.Camera().PressButton();
      device.Camera().ReleaseButton();
    }
  });

  struct sigaction forward {};
  forward.sa_handler = ForwardSignal;
  sigaction(SIGINT, &forward, nullptr);
  sigaction(SIGTERM, &forward, nullptr);

  const ChildCommand command(options.command);
  const pid_t child = fork();
  if (child < 0) {
    std::fprintf(stderr, "orvcam-usbsim: cannot start the command: %s\n", std::strerror(errno));
    done = true;
    button.join();
    return 1;
  }
  if (child == 0) RunChild(command, buttonSignal);
  g_child = child;
  int status = 0;
  while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  done = true;
  button.join();
  return ExitStatusOf(status);
}

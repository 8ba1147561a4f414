// kxemu: the adapter emulator daemon.
//
//   kxemu --fixture FILE [--socket PATH] [--host-root DIR] [--max-clients N]
//
// Defaults come from the same settings the library reads (ZOTA_HOST_ROOT,
// ZOTA_EMULATOR_SOCKET). A host root is required, from --host-root or
// ZOTA_HOST_ROOT, and may not be /. Runs in the foreground until SIGTERM or
// SIGINT.
#include "common/settings.h"
#include "emulator/server.h"

#include <cstdio>
#include <cstdlib>
#include <signal.h>
#include <stdexcept>
#include <string>
#include <thread>
#include <unistd.h>

namespace {

constexpr const char* kUsage =
    "usage: kxemu --fixture FILE [--socket PATH] [--host-root DIR] [--max-clients N]\n"
    "Plays the adapter drivers and firmware described by a JSON fixture and\n"
    "serves them on a Unix socket until SIGTERM or SIGINT.\n"
    "  --fixture FILE   the adapters to emulate (emulator/fixtures/*.json)\n"
    "  --socket PATH    where to listen (default: var/run/kxemu.sock in the host root)\n"
    "  --host-root DIR  where to write the host files (default: ZOTA_HOST_ROOT; one of the\n"
    "                   two is required, and it may not be /)\n"
    "  --max-clients N  connections served at once; more are refused (default: 256)\n"
    "  --help           show this text\n"
    "  --version        show the version\n";

// The emulator writes the host's /etc files and its socket: it must never do
// that on the real host by accident.
constexpr const char* kHowToGiveRoot =
    "The emulator writes etc/issue.net, etc/vmware/esx.conf and var/run/kxemu.sock under\n"
    "the host root, so it needs one that is not the real host's /. Give one with\n"
    "--host-root DIR, or set ZOTA_HOST_ROOT=DIR for it and the library alike.\n";

} // namespace

int main(int argc, char** argv) {
    std::string fixture, socket_path;
    const char* env_root = std::getenv("ZOTA_HOST_ROOT");
    bool root_set = env_root && *env_root;
    std::string root = root_set ? zota::host_root() : "";
    bool root_given = false;
    std::size_t max_clients = kxemu::kDefaultMaxClients;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        if (a == "--help" || a == "-h") {
            std::fputs(kUsage, stdout);
            return 0;
        }
        if (a == "--version") {
            std::puts("kxemu " RAVADE_VERSION_TEXT);
            return 0;
        }
        if (i + 1 < argc && a == "--fixture") {
            fixture = argv[++i];
        } else if (i + 1 < argc && a == "--socket") {
            socket_path = argv[++i];
        } else if (i + 1 < argc && a == "--host-root") {
            root = argv[++i];
            root_given = true;
        } else if (i + 1 < argc && a == "--max-clients") {
            char* end = nullptr;
            unsigned long n = std::strtoul(argv[++i], &end, 10);
            if (*argv[i] == '\0' || *end != '\0' || n == 0 || n > 65536) {
                std::fprintf(stderr, "kxemu: --max-clients takes a number 1..65536\n%s", kUsage);
                return 2;
            }
            max_clients = n;
        } else {
            std::fprintf(stderr, "kxemu: unknown or incomplete argument \"%s\"\n%s", a.c_str(),
                         kUsage);
            return 2;
        }
    }
    if (fixture.empty()) {
        std::fprintf(stderr, "kxemu: --fixture is required\n%s", kUsage);
        return 2;
    }
    while (!root.empty() && root.back() == '/')
        root.pop_back();
    if (!root_given && !root_set) {
        std::fprintf(stderr, "kxemu: no host root given.\n%s", kHowToGiveRoot);
        return 2;
    }
    if (root.empty()) {
        std::fprintf(stderr, "kxemu: the host root may not be /.\n%s", kHowToGiveRoot);
        return 2;
    }
    // The socket lives in the host root it serves: an explicit --host-root
    // moves the default socket with it, so the emulator never lands on the
    // real host's /var/run by accident.
    if (socket_path.empty())
        socket_path = root_given ? root + "/var/run/kxemu.sock" : zota::emulator_socket_path();

    // Signals are taken by sigwait on the main thread only.
    sigset_t stop;
    sigemptyset(&stop);
    sigaddset(&stop, SIGTERM);
    sigaddset(&stop, SIGINT);
    sigaddset(&stop, SIGHUP);
    pthread_sigmask(SIG_BLOCK, &stop, nullptr);

    try {
        static kxemu::Firmware fw(kxemu::read_fixture_file(fixture), root);
        if (std::string err = fw.write_host_files(); !err.empty()) throw std::runtime_error(err);
        static zota::UniqueFd listener = kxemu::listen_on(socket_path);
        std::thread([max_clients] { kxemu::serve(listener.get(), fw, max_clients); }).detach();
        std::printf("kxemu: serving %s on %s\n", fixture.c_str(), socket_path.c_str());
        std::fflush(stdout);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "kxemu: %s\n", e.what());
        return 1;
    }
    int sig = 0;
    sigwait(&stop, &sig);
    ::unlink(socket_path.c_str());
    // Connection threads may still be inside a request: leave without running
    // static destructors under their feet.
    std::_Exit(0);
}

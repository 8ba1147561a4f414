// kxemu: the adapter emulator daemon.
//
//   kxemu --fixture FILE [--socket PATH] [--host-root DIR] [--max-clients N]
//
// Defaults come from the same settings the library reads (ZOTA_HOST_ROOT,
// ZOTA_EMULATOR_SOCKET). Runs in the foreground until SIGTERM or SIGINT.
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include "common/settings.h"
#include "emulator/server.h"

namespace {

constexpr const char* kUsage =
    "usage: kxemu --fixture FILE [--socket PATH] [--host-root DIR] [--max-clients N]\n"
    "Plays the adapter drivers and firmware described by a JSON fixture and\n"
    "serves them on a Unix socket until SIGTERM or SIGINT.\n"
    "  --fixture FILE   the adapters to emulate (emulator/fixtures/*.json)\n"
    "  --socket PATH    where to listen (default: var/run/kxemu.sock in the host root)\n"
    "  --host-root DIR  where to write the host files (default: ZOTA_HOST_ROOT or /)\n"
    "  --max-clients N  connections served at once; more are refused (default: 256)\n"
    "  --help           show this text\n";

} // namespace

int main(int argc, char** argv) {
    std::string fixture, socket_path, root = zx::host_root();
    bool root_given = false;
    std::size_t max_clients = kxemu::kDefaultMaxClients;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        if (a == "--help" || a == "-h") {
            std::fputs(kUsage, stdout);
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
    while (root.size() > 1 && root.back() == '/')
        root.pop_back();
    if (root == "/")
        root.clear();
    // The socket lives in the host root it serves: an explicit --host-root
    // moves the default socket with it, so the emulator never lands on the
    // real host's /var/run by accident.
    if (socket_path.empty())
        socket_path = root_given ? root + "/var/run/kxemu.sock" : zx::emulator_socket_path();

    // Signals are taken by sigwait on the main thread only.
    sigset_t stop;
    sigemptyset(&stop);
    sigaddset(&stop, SIGTERM);
    sigaddset(&stop, SIGINT);
    sigaddset(&stop, SIGHUP);
    pthread_sigmask(SIG_BLOCK, &stop, nullptr);

    try {
        static kxemu::Firmware fw(kxemu::read_fixture_file(fixture), root);
        fw.write_host_files();
        static zx::UniqueFd listener = kxemu::listen_on(socket_path);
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

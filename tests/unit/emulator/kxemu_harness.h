// A kxemu process for one test: a mkdtemp host root, the library's settings
// pointed at its socket, the control client, and the enumeration the back
// end's start-up does. Stops the emulator it started, by PID.
//
// Needs KXEMU_PATH, KXEMU_CTL_PATH and KXEMU_FIXTURES defined by the build.
#pragma once

#include "common/settings.h"
#include "zota/core/debug_log.h"
#include "zota/os/devices.h"
#include "zota/os/glob.h"

#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <signal.h>
#include <spawn.h>
#include <sstream>
#include <string>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace kxemu_test {

inline const std::string kFixtures = KXEMU_FIXTURES;

// Starts a program with stdout to out_file and stderr to err_file.
inline pid_t spawn(std::vector<std::string> args, const std::string& err_file = "/dev/null",
                   const std::string& out_file = "/dev/null") {
    std::vector<char*> argv;
    for (auto& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 1, out_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&fa, 2, err_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    pid_t pid = -1;
    int rc = posix_spawn(&pid, argv[0], &fa, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&fa);
    return rc == 0 ? pid : -1;
}

// Runs a program to its end; its exit status, or -1.
inline int run(std::vector<std::string> args, const std::string& err_file = "/dev/null",
               const std::string& out_file = "/dev/null") {
    pid_t pid = spawn(std::move(args), err_file, out_file);
    if (pid < 0) return -1;
    int st = 0;
    ::waitpid(pid, &st, 0);
    return WIFEXITED(st) ? WEXITSTATUS(st) : -1;
}

inline int connect_to(const std::string& path) {
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::strncpy(addr.sun_path, path.c_str(), sizeof(addr.sun_path) - 1);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

class Kxemu {
  public:
    std::string root, socket;
    pid_t pid = -1;

    Kxemu() = default;
    Kxemu(const Kxemu&) = delete;
    Kxemu& operator=(const Kxemu&) = delete;
    ~Kxemu() { stop(); }

    // Starts the emulator on a fixture (a shipped one by name, a generated
    // one by its full path), with more options if given; false if it never
    // answers.
    bool start(const std::string& fixture, const std::vector<std::string>& options = {}) {
        char tmpl[] = "/tmp/kxemu-test-XXXXXX";
        root = ::mkdtemp(tmpl);
        std::filesystem::create_directories(root + "/tmp");
        socket = root + "/var/run/kxemu.sock";
        ::setenv("ZOTA_HOST_ROOT", root.c_str(), 1);
        ::setenv("ZOTA_DRIVER", "emulator", 1);
        ::setenv("ZOTA_EMULATOR_SOCKET", socket.c_str(), 1);
        zota::reload_settings();
        zota_log_open();
        zota_glob = zota_glob_t{};
        std::string path = fixture.starts_with('/') ? fixture : kFixtures + "/" + fixture;
        args_ = {KXEMU_PATH, "--fixture", path};
        args_.insert(args_.end(), options.begin(), options.end());
        pid = spawn(args_);
        return answers();
    }

    // Stops the emulator and starts it again on the same fixture and host
    // root, as a power cycle of the adapters; false if it never answers. The
    // port handles go with the old emulator: enumerate again.
    bool restart() {
        os_put_port_instances(zota_glob.port_instances);
        os_put_nic_port_instances(zota_glob.nic_port_instances);
        halt();
        ::unlink(socket.c_str());
        pid = spawn(args_);
        return answers();
    }

    bool answers() const {
        for (int i = 0; pid > 0 && i < 500; ++i) {
            int fd = connect_to(socket);
            if (fd >= 0) {
                ::close(fd);
                return true;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return false;
    }

    void halt() {
        if (pid > 0) {
            ::kill(pid, SIGTERM);
            int st = 0;
            ::waitpid(pid, &st, 0);
            pid = -1;
        }
    }

    void stop() {
        os_put_port_instances(zota_glob.port_instances);
        os_put_nic_port_instances(zota_glob.nic_port_instances);
        halt();
        zota_log_close();
        if (!root.empty()) std::filesystem::remove_all(root);
        root.clear();
    }

    // One kxemu-ctl command line; its exit status.
    int ctl(const std::string& line) const {
        std::vector<std::string> args = {KXEMU_CTL_PATH, "--socket", socket};
        std::istringstream in(line);
        for (std::string w; in >> w;)
            args.push_back(w);
        return run(args);
    }

    // One kxemu-ctl command line's answer as printed; empty when refused.
    std::string ctl_output(const std::string& line) const {
        std::vector<std::string> args = {KXEMU_CTL_PATH, "--socket", socket};
        std::istringstream in(line);
        for (std::string w; in >> w;)
            args.push_back(w);
        const std::string out = root + "/ctl.out";
        if (run(args, "/dev/null", out) != 0) return {};
        std::ifstream f(out);
        return std::string(std::istreambuf_iterator<char>(f), {});
    }

    // The port tables, as the back end's start-up fills them.
    static void enumerate() {
        zota_glob.valid_hba = os_get_port_instances(zota_glob.port_instances);
        zota_glob.nic_valid_hba = os_get_nic_port_instances(zota_glob.nic_port_instances);
        os_put_nic_port_instances(zota_glob.nic_port_instances);
    }

  private:
    std::vector<std::string> args_;
};

} // namespace kxemu_test

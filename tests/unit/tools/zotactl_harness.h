// zotactl as a user runs it, against a kxemu in a private host root, through
// the real shared library: each run is a process of its own with the
// library's settings in its environment. Stops what it started, by PID.
//
// Needs ZOTACTL_PATH, KXEMU_PATH and KXEMU_FIXTURES from the build.
#pragma once

#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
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

namespace zotactl_test {

struct Result {
    int exit = -1;
    std::string out, err;
};

inline std::string slurp(const std::string& path) {
    std::ifstream in(path);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

class Host : public ::testing::Test {
  protected:
    std::string root, socket;
    pid_t emulator = -1;

    void SetUp() override {
        char tmpl[] = "/tmp/zotactl-test-XXXXXX";
        root = ::mkdtemp(tmpl);
        std::filesystem::create_directories(root + "/tmp");
        socket = root + "/var/run/kxemu.sock";
        ::setenv("ZOTA_HOST_ROOT", root.c_str(), 1);
        ::setenv("ZOTA_DRIVER", "emulator", 1);
        ::setenv("ZOTA_EMULATOR_SOCKET", socket.c_str(), 1);
        start_emulator("two_adapters.json");
    }

    void TearDown() override {
        stop_emulator();
        std::filesystem::remove_all(root);
    }

    // A kxemu on this host's socket with one of the shipped fixtures.
    void start_emulator(const std::string& fixture) {
        emulator = spawn({KXEMU_PATH, "--fixture", std::string(KXEMU_FIXTURES) + "/" + fixture},
                         "/dev/null", "/dev/null");
        ASSERT_GT(emulator, 0);
        for (int i = 0; i < 500 && !answers(); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        ASSERT_TRUE(answers()) << "kxemu did not come up";
    }

    void stop_emulator() {
        if (emulator > 0) {
            ::kill(emulator, SIGTERM);
            ::waitpid(emulator, nullptr, 0);
        }
        emulator = -1;
    }

    bool answers() const {
        int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        std::strncpy(addr.sun_path, socket.c_str(), sizeof(addr.sun_path) - 1);
        bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) == 0;
        ::close(fd);
        return ok;
    }

    static pid_t spawn(std::vector<std::string> args, const std::string& out,
                       const std::string& err, int stdin_fd = -1) {
        std::vector<char*> argv;
        for (auto& a : args)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        posix_spawn_file_actions_t fa;
        posix_spawn_file_actions_init(&fa);
        if (stdin_fd >= 0)
            posix_spawn_file_actions_adddup2(&fa, stdin_fd, 0);
        else
            posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_addopen(&fa, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        posix_spawn_file_actions_addopen(&fa, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        pid_t pid = -1;
        int rc = posix_spawn(&pid, argv[0], &fa, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&fa);
        return rc == 0 ? pid : -1;
    }

    // Runs zotactl with args; while it runs, during(pid) may look at it (it
    // gets the write end of zotactl's standard input, and must close it).
    Result zotactl(std::vector<std::string> args,
                   const std::function<void(pid_t, int)>& during = nullptr) {
        args.insert(args.begin(), ZOTACTL_PATH);
        std::string out = root + "/zotactl.out", err = root + "/zotactl.err";
        int in[2] = {-1, -1};
        if (during) {
            EXPECT_EQ(::pipe2(in, O_CLOEXEC), 0);
        }
        pid_t pid = spawn(args, out, err, during ? in[0] : -1);
        if (during) {
            ::close(in[0]);
            during(pid, in[1]);
        }
        int st = 0;
        ::waitpid(pid, &st, 0);
        return Result{WIFEXITED(st) ? WEXITSTATUS(st) : -1, slurp(out), slurp(err)};
    }
};

} // namespace zotactl_test

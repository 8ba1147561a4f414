// A driver that records every request and answers through a test's
// callback, so the exact bytes the transport hands to a driver can be read.
#pragma once

#include "zota/os/driver_seam.h"
#include "zota/os/wire/command_wire.h"
#include "zota/os/wire/driver_wire.h"

#include <cerrno>
#include <cstdint>
#include <functional>
#include <set>
#include <span>
#include <string>
#include <vector>

struct FakeRequest {
    int handle;
    unsigned long number;
    std::vector<std::uint8_t> bytes; // as sent
};

class FakeDriver : public zota::os::Driver {
  public:
    // Nodes that open; each open gets handle 100 + position in opened.
    std::set<std::string> nodes;
    std::vector<std::string> opened;
    std::vector<int> closed;
    std::vector<FakeRequest> requests;
    // Answers a request in place; returns the driver result, sets *err. By
    // default a pass-through command succeeds with an empty answer.
    std::function<int(unsigned long, std::span<std::uint8_t>, int*)> answer =
        [](unsigned long n, std::span<std::uint8_t> b, int*) {
            if (n == zota::wire::kReqIscsiPassThrough)
                zota::wire::put_response(b, {});
            else if (n == zota::wire::kReqNicPassThrough)
                zota::wire::put_response(b.subspan(zota::wire::kEnvCommand), {});
            return 0;
        };

    FakeDriver() { zota::os::set_driver(this); }
    ~FakeDriver() override { zota::os::set_driver(nullptr); }

    int open_node(std::string_view node) override {
        if (!nodes.count(std::string(node))) {
            errno = ENOENT;
            return -1;
        }
        opened.emplace_back(node);
        return 100 + static_cast<int>(opened.size()) - 1;
    }
    void close_node(int handle) override { closed.push_back(handle); }
    int request(int handle, unsigned long number, std::span<std::uint8_t> buffer,
                int* err) override {
        requests.push_back({handle, number, {buffer.begin(), buffer.end()}});
        *err = 0;
        return answer(number, buffer, err);
    }
};

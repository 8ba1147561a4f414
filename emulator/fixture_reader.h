// Field-by-field reading of one fixture object: every field checked for
// type and range, every field the reader did not read refused, and every
// error naming the field's path in the document.
#pragma once

#include "emulator/fixture_error.h"
#include "emulator/iscsi_model.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <limits>
#include <nlohmann/json.hpp>
#include <set>
#include <string>

namespace kxemu {

// Reads the fields of one JSON object, each checked for type and range.
// Every read marks its key; done() then refuses any key nobody read, so a
// misspelt key, or one the reader no longer uses, cannot silently become a
// default value. The set of known keys is what the reading code reads, not
// a second list beside it that could drift.
class Obj {
  public:
    Obj(const nlohmann::json& j, std::string path) : j_(j), path_(std::move(path)) {
        if (!j_.is_object()) fail(path_, "must be an object");
    }
    Obj(const Obj&) = delete;
    Obj& operator=(const Obj&) = delete;

    // A reader that returns without done() has skipped the check for every
    // field of its object: that is a fault of the reader, found on the first
    // fixture that reaches it.
    ~Obj() {
        if (!done_ && std::uncaught_exceptions() == 0) {
            std::fprintf(stderr, "fixture reader of %s ended without checking its fields\n",
                         path_.c_str());
            std::abort();
        }
    }

    // Refuses the first field that no reader took.
    void done() {
        done_ = true;
        for (auto it = j_.begin(); it != j_.end(); ++it)
            if (!read_.count(it.key())) fail(at(it.key().c_str()), "is not a known field");
    }

    // A field accepted and deliberately left unread (free-form notes).
    void ignore(const char* key) { read_.insert(key); }

    // A field of a kind the helpers below do not cover; the caller checks it.
    const nlohmann::json* value(const char* key, bool required = false) {
        return find(key, required);
    }

    template <typename T> void num(const char* key, T& out, bool required = false) {
        const nlohmann::json* v = find(key, required);
        if (!v) return;
        // A document built in code holds small literals as signed numbers.
        bool whole =
            v->is_number_unsigned() || (v->is_number_integer() && v->get<std::int64_t>() >= 0);
        if (!whole || v->get<std::uint64_t>() > std::numeric_limits<T>::max())
            fail(at(key), "must be an unsigned number not above " +
                              std::to_string(std::numeric_limits<T>::max()));
        out = static_cast<T>(v->get<std::uint64_t>());
    }

    // Hexadecimal text ("0x0712") or a plain number.
    void id16(const char* key, std::uint16_t& out, bool required = false) {
        const nlohmann::json* v = find(key, required);
        if (!v) return;
        if (v->is_string()) {
            const std::string s = v->get<std::string>();
            char* end = nullptr;
            unsigned long n = std::strtoul(s.c_str(), &end, 16);
            if (s.empty() || *end != '\0' || n > 0xFFFF)
                fail(at(key), "must be a 16-bit hexadecimal ID such as \"0x0712\"");
            out = static_cast<std::uint16_t>(n);
            return;
        }
        num(key, out, required);
    }

    void text(const char* key, std::string& out, std::size_t max, bool required = false) {
        const nlohmann::json* v = find(key, required);
        if (!v) return;
        if (!v->is_string() || v->get<std::string>().size() > max)
            fail(at(key), "must be text of at most " + std::to_string(max) + " characters");
        out = v->get<std::string>();
    }

    void flag(const char* key, bool& out) {
        if (const nlohmann::json* v = find(key, false)) {
            if (!v->is_boolean()) fail(at(key), "must be true or false");
            out = v->get<bool>();
        }
    }

    void mac(const char* key, Mac& out, bool required = false) {
        const nlohmann::json* v = find(key, required);
        if (!v) return;
        unsigned b[6];
        char extra;
        if (!v->is_string() ||
            std::sscanf(v->get<std::string>().c_str(), "%2x:%2x:%2x:%2x:%2x:%2x%c", &b[0], &b[1],
                        &b[2], &b[3], &b[4], &b[5], &extra) != 6)
            fail(at(key), "must be a MAC address such as \"00:0e:1e:00:00:01\"");
        for (int i = 0; i < 6; ++i)
            out[i] = static_cast<std::uint8_t>(b[i]);
    }

    // Dotted-quad IPv4 text, each part 0..255 without a leading sign or space.
    void ipv4(const char* key, Ipv4& out, bool required = false) {
        const nlohmann::json* v = find(key, required);
        if (!v) return;
        if (!v->is_string() || !parse_ipv4(v->get<std::string>(), out))
            fail(at(key), "must be an IPv4 address such as \"192.168.1.20\"");
    }

    static bool parse_ipv4(const std::string& s, Ipv4& out) {
        std::size_t part = 0, digits = 0;
        unsigned value = 0;
        for (std::size_t i = 0; i <= s.size(); ++i) {
            if (i == s.size() || s[i] == '.') {
                if (digits == 0 || value > 255 || part > 3) return false;
                out[part++] = static_cast<std::uint8_t>(value);
                digits = value = 0;
            } else if (s[i] >= '0' && s[i] <= '9' && digits < 3) {
                value = value * 10 + static_cast<unsigned>(s[i] - '0');
                ++digits;
            } else {
                return false;
            }
        }
        return part == 4;
    }

    // Calls f(element, path) for each element of an optional array of at most
    // max elements.
    template <typename F> void each(const char* key, std::size_t max, F f) {
        const nlohmann::json* arr = array(key);
        if (!arr) return;
        if (arr->size() > max) fail(at(key), "holds more than " + std::to_string(max) + " entries");
        for (std::size_t i = 0; i < arr->size(); ++i)
            f((*arr)[i], at(key) + "[" + std::to_string(i) + "]");
    }

    const nlohmann::json* array(const char* key) {
        const nlohmann::json* v = find(key, false);
        if (v && !v->is_array()) fail(at(key), "must be an array");
        return v;
    }

    const nlohmann::json* object(const char* key) {
        const nlohmann::json* v = find(key, false);
        if (v && !v->is_object()) fail(at(key), "must be an object");
        return v;
    }

    bool has(const char* key) const { return j_.contains(key); }

    std::string at(const char* key) const { return path_ + "." + key; }

    [[noreturn]] static void fail(const std::string& where, const std::string& what) {
        throw FixtureError("fixture field " + where + " " + what);
    }

  private:
    const nlohmann::json* find(const char* key, bool required) {
        read_.insert(key);
        auto it = j_.find(key);
        if (it == j_.end()) {
            if (required) fail(at(key), "is missing");
            return nullptr;
        }
        return &*it;
    }
    const nlohmann::json& j_;
    std::string path_;
    std::set<std::string> read_;
    bool done_ = false;
};

// The dotted-quad text that Obj::parse_ipv4 reads back.
inline std::string ipv4_text(const Ipv4& a) {
    return std::to_string(a[0]) + "." + std::to_string(a[1]) + "." + std::to_string(a[2]) + "." +
           std::to_string(a[3]);
}

} // namespace kxemu

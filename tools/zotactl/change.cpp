// The commands that read values or change the adapters: get, set, refresh
// and do.
#include "tools/zotactl/commands.h"
#include "tools/zotactl/library.h"
#include "tools/zotactl/output.h"
#include "tools/zotactl/params.h"
#include "tools/zotactl/progress.h"
#include "tools/zotactl/secret.h"
#include "tools/zotactl/selectors.h"

#include <chrono>
#include <cstdio>
#include <future>
#include <strings.h>
#include <unistd.h>

namespace zotactl {
namespace {

using namespace std::chrono_literals;

// A path that must name one kind of node.
std::optional<Node> resolve_kind(const Options& o, const std::string& path, Kind kind, int* exit) {
    std::string why;
    auto node = resolve(path, &why);
    if (!node) {
        *exit = report_path(o, path, why);
        return std::nullopt;
    }
    if (node->kind != kind) {
        *exit = report_path(o, node->path, "is " + a_kind(node->kind) + ", not " + a_kind(kind));
        return std::nullopt;
    }
    return node;
}

struct Outcome {
    ZOTA_STATUS status = ZOTA_SUCCESS;
    Status last; // read on the thread that made the call: the status is per thread
};

// Runs the action; on a terminal, or with --json, on a thread of its own
// while this one shows how far it has got (a firmware update or a core dump
// takes minutes).
Outcome run_action(const Options& o, const Node& action, const ParamBlock& block,
                   std::uint32_t* new_tags) {
    auto call = [&] {
        Outcome out;
        out.status = ZOTA_do_action(action.group, action.tag, block.data(), new_tags);
        out.last = last_status();
        return out;
    };
    const bool terminal = ::isatty(STDERR_FILENO) != 0;
    if (!terminal && !o.json) return call();
    std::future<Outcome> running = std::async(std::launch::async, call);
    ProgressView view(action.name, terminal && !o.json, o.json);
    while (running.wait_for(200ms) != std::future_status::ready)
        view.poll();
    view.finish();
    return running.get();
}

// The value given for a parameter ("" when not given).
std::string given_value(const std::vector<std::string>& given, std::string_view name) {
    for (const std::string& g : given) {
        std::size_t eq = g.find('=');
        if (eq != std::string::npos && ::strncasecmp(g.c_str(), name.data(), name.size()) == 0 &&
            eq == name.size())
            return g.substr(eq + 1);
    }
    return {};
}

// "Login to iqn.… at 10.0.0.5:3260: logged in, session 2"; other actions
// "ACTION on GROUP: done".
std::string done_line(const Node& action, const std::vector<std::string>& given,
                      const std::vector<std::string>& created) {
    std::string group = shown_path(path_of(action.group));
    auto target_name = [&] {
        std::string why;
        auto name = resolve(group + "/TargetISCSIName", &why);
        auto v = name ? read_property(*name) : std::nullopt;
        return v && !v->empty() ? *v : group;
    };
    if (::strcasecmp(action.name.c_str(), "Login") == 0) {
        std::string line = "Login to " + target_name();
        std::string ip = given_value(given, "IPAddress"), port = given_value(given, "PortNumber");
        if (!ip.empty()) line += " at " + ip + ":" + (port.empty() ? "3260" : port);
        line += ": logged in";
        for (const std::string& c : created) {
            std::size_t at = c.rfind("/Session");
            if (at != std::string::npos) line += ", session " + c.substr(at + 8);
        }
        return line;
    }
    if (::strcasecmp(action.name.c_str(), "Logout") == 0)
        return "Logout from " + target_name() + ": logged out";
    return action.name + " on " + group + ": done";
}

// A value the library refused, told as do tells a refused parameter: what
// the property takes beside the library's own words.
int refused_set(const Options& o, const Node& property, const Status& status) {
    const std::uint32_t code = status.code;
    auto d = describe(property.tag);
    if (!d || (code != ZOTA_INVALID_VALUE_STATUS && code != ZOTA_VALUE_OUT_OF_RANGE &&
               code != ZOTA_INVALID_NUMBER_OF_CHARACTERS))
        return report_library(o, property.path, status);
    std::string why = status.message;
    while (!why.empty() && why.back() == '.')
        why.pop_back();
    return report(o, property.path,
                  why + "; it takes " + accepted(d->type, d->min, d->max, d->valid_values), code,
                  kExitUsage);
}

} // namespace

int cmd_get(const Options& o, const std::vector<std::string>& args) {
    if (args.empty()) return usage_error("get takes one or more PATHs");
    struct Row {
        std::string path, stable, value;
    };
    std::vector<Row> rows;
    Json doc = Json::array();
    int exit = kExitOk;
    // Errors always go to stderr; with --json they also join the one
    // document, beside the values that could be read.
    const Options text_only{};
    auto failed = [&](const std::string& path, const std::string& message, std::uint32_t code) {
        report(text_only, path, message, code, kExitFailed);
        if (o.json)
            doc.push_back(
                Json{{"path", shown_path(path)},
                     {"error", error_object(shown_path(path), message, code, kExitFailed)}});
        exit = kExitFailed;
    };
    for (const std::string& arg : args) {
        std::string why;
        auto node = resolve(arg, &why);
        if (!node) {
            failed(arg, why, kStatusFailed);
            continue;
        }
        if (node->kind != Kind::Property) {
            failed(node->path, "is " + a_kind(node->kind) + ", not a property", kStatusFailed);
            continue;
        }
        auto value = read_property(*node);
        if (!value) {
            Status s = last_status();
            failed(node->path, s.message.empty() ? "Failed" : s.message,
                   s.code != 0 ? s.code : kStatusFailed);
            continue;
        }
        std::string shown = is_secret(node->name) ? masked(*value) : *value;
        std::string stable = stable_path(node->path);
        if (o.json) {
            Json row{{"path", node->path}};
            if (!stable.empty()) row["stable_path"] = stable;
            row["value"] = shown;
            doc.push_back(std::move(row));
        }
        rows.push_back(Row{node->path, stable, shown});
    }
    if (o.json) {
        print_json(doc);
        return exit;
    }
    if (args.size() == 1) {
        if (!rows.empty()) std::printf("%s\n", printable(rows[0].value).c_str());
        return exit;
    }
    // The positional path, then the stable one where the objects on the way
    // have stable names.
    auto column = [](const Row& r) {
        return r.stable.empty() ? r.path : r.path + " (" + r.stable + ")";
    };
    std::size_t width = 0;
    for (const Row& r : rows)
        width = std::max(width, column(r).size());
    for (const Row& r : rows)
        std::printf("%s  %s\n", pad(column(r), width).c_str(), printable(r.value).c_str());
    return exit;
}

int cmd_set(const Options& o, const std::vector<std::string>& args) {
    if (args.size() != 2) return usage_error("set takes PATH VALUE");
    int exit = kExitOk;
    auto node = resolve_kind(o, args[0], Kind::Property, &exit);
    if (!node) return exit;
    std::string value = args[1];
    if (is_secret(node->name)) {
        if (value != "-")
            return usage_error(node->path + ": a secret is never taken from the command line; give"
                                            " - and type it, or pipe it to standard input");
        auto secret = read_secret(node->name);
        if (!secret)
            return report(o, node->path, "no secret on standard input", kStatusFailed, kExitUsage);
        value = std::move(*secret);
    }
    if (value.size() >= ZOTA_VALUE_BYTES) {
        forget(value);
        return report(o, node->path,
                      "Number of characters should be at most " +
                          std::to_string(ZOTA_VALUE_BYTES - 1),
                      ZOTA_INVALID_NUMBER_OF_CHARACTERS, kExitUsage);
    }
    ZOTA_STATUS s = ZOTA_set_property_val(node->group, node->tag, value.c_str(),
                                          static_cast<std::uint32_t>(value.size() + 1));
    const bool secret = is_secret(node->name);
    std::string shown = secret ? masked(value) : value;
    forget(value);
    if (s != ZOTA_SUCCESS) return refused_set(o, *node, last_status());
    if (o.json)
        print_json(Json{{"path", node->path}, {"status", kStatusOk}});
    else if (!o.quiet && ::isatty(STDOUT_FILENO) == 1)
        std::printf("%s set to %s\n", node->path.c_str(), printable(shown).c_str());
    return kExitOk;
}

int cmd_refresh(const Options& o, const std::vector<std::string>& args) {
    if (args.size() != 1) return usage_error("refresh takes one PATH");
    int exit = kExitOk;
    auto node = resolve_kind(o, args[0], Kind::Group, &exit);
    if (!node) return exit;
    if (ZOTA_refresh_group(node->tag) != ZOTA_SUCCESS)
        return report_library(o, node->path, last_status());
    if (o.json) print_json(Json{{"path", shown_path(node->path)}, {"status", kStatusOk}});
    return kExitOk;
}

int cmd_do(const Options& o, const std::vector<std::string>& args) {
    if (args.empty()) return usage_error("do takes PATH/ACTION [Name=Value...]");
    int exit = kExitOk;
    auto action = resolve_kind(o, args[0], Kind::Action, &exit);
    if (!action) return exit;
    auto params = parameters(action->tag);
    if (!params) return report_library(o, action->path, last_status());

    ParamBlock block;
    std::vector<std::string> given(args.begin() + 1, args.end());
    if (auto error = fill_params(*params, given, block)) {
        if (error->code == 0)
            return report(o, action->path, error->message, kStatusFailed, kExitUsage);
        return report(o, action->path, error->message, error->code, kExitUsage);
    }
    // Zeroed first: the library writes no count, and tag 0 (ROOT) is never new.
    std::vector<std::uint32_t> new_tags(ZOTA_NEW_TAGS_MAX, 0);
    Outcome out = run_action(o, *action, block, new_tags.data());
    if (out.status != ZOTA_SUCCESS) return report_library(o, action->path, out.last);

    std::vector<std::string> created;
    for (std::uint32_t tag : new_tags) {
        if (tag == 0) break;
        created.push_back(path_of(tag));
    }
    // A success may carry the action's answer as its message: a dump's text,
    // "reboot to activate", "already configured".
    const bool told = out.last.code != ZOTA_SUCCESS && !out.last.message.empty();
    if (o.json) {
        Json doc{{"path", action->path}, {"status", kStatusOk}, {"created", created}};
        if (told) doc["message"] = Json{{"status", out.last.code}, {"text", out.last.message}};
        print_json(doc);
        return kExitOk;
    }
    // What the action did, for a person at a terminal; a script reading the
    // output gets only the action's own answer.
    if (!o.quiet && ::isatty(STDOUT_FILENO) == 1)
        std::printf("%s\n", done_line(*action, given, created).c_str());
    if (!o.quiet)
        for (const std::string& c : created)
            std::printf("created %s\n", c.c_str());
    if (told) std::printf("%s\n", printable(out.last.message, true).c_str());
    return kExitOk;
}

} // namespace zotactl

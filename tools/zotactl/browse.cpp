// The commands that look without changing anything: tree, describe and the
// completion helper.
#include "tools/zotactl/commands.h"
#include "tools/zotactl/library.h"
#include "tools/zotactl/output.h"
#include "tools/zotactl/params.h"
#include "tools/zotactl/secret.h"
#include "tools/zotactl/selectors.h"

#include <algorithm>
#include <cstdio>
#include <strings.h>

namespace zotactl {
namespace {

const char* access_of(const Node& property) {
    return is_read_only(property) ? "ro" : "rw";
}

// What a tree or describe shows for a value: the value, a secret masked, or
// the library's explanation when it cannot be read.
std::string shown_value(const Node& property) {
    // On a failed read, the library's last status message is shown, or "Failed" when it gave none.
    // Secrets are masked by property name.
    auto v = read_property(property);
    if (!v) {
        Status s = last_status();
        return "<unreadable: " + (s.message.empty() ? std::string("Failed") : s.message) + ">";
    }
    return is_secret(property.name) ? masked(*v) : *v;
}

// Builds the action's text form, with optional parameters in brackets. For example, a required A
// and an optional B give "Name(A [B])". If the parameters cannot be read, it gives "Name()".
std::string signature(const Node& action) {
    std::string out = action.name + "(";
    auto params = parameters(action.tag);
    bool first = true;
    for (const Param& p : params.value_or(std::vector<Param>{})) {
        out += (first ? "" : " ") + (p.required ? p.name : "[" + p.name + "]");
        first = false;
    }
    return out + ")";
}

// valid_values appears only for lists, and min and max only for strings and integers, matching the
// bounds that describe prints.
Json param_json(const Param& p) {
    Json j{{"name", p.name},
           {"required", p.required},
           {"type", type_name(p.type)},
           {"accepts", accepted(p.type, p.min, p.max, p.valid_values)},
           {"secret", is_secret(p.name)}};
    if (p.type == kList) j["valid_values"] = p.valid_values;
    if (p.type == kString || p.type == kInteger) {
        j["min"] = p.min;
        j["max"] = p.max;
    }
    j["description"] = p.description;
    return j;
}

struct TreeWalk {
    const Options& o;

    // A group's name and path, with the selector that names it when its
    // kind has one.
    static Json named(const Node& group) {
        Json j{{"name", group.name}, {"path", group.path}};
        if (std::string sel = selector_of(group); !sel.empty()) j["selector"] = sel;
        return j;
    }

    // Builds a group's properties, actions and child groups. When a depth limit is set, groups at
    // or beyond it are shown only by name, path and selector. Trace with --depth 1: json(start,0)
    // expands each child at depth 1, and those children's own groups become stubs.
    Json json(const Node& group, int depth) const {
        Json j = named(group);
        Json props = Json::array();
        for (const Node& p : children(group, Kind::Property)) {
            // If describe fails, the type is looked up as -1.
            auto d = describe(p.tag);
            Json pj{{"name", p.name},
                    {"access", access_of(p)},
                    {"type", type_name(d ? d->type : -1)},
                    {"secret", is_secret(p.name)}};
            // Values are read only with the values option, and each goes through shown_value, so
            // unreadable ones and secrets are handled.
            if (o.values) pj["value"] = shown_value(p);
            props.push_back(std::move(pj));
        }
        Json acts = Json::array();
        for (const Node& a : children(group, Kind::Action)) {
            Json params = Json::array();
            // An action whose parameters cannot be read gets an empty parameter list.
            for (const Param& p : parameters(a.tag).value_or(std::vector<Param>{}))
                params.push_back(
                    Json{{"name", p.name}, {"required", p.required}, {"type", type_name(p.type)}});
            acts.push_back(Json{{"name", a.name}, {"parameters", std::move(params)}});
        }
        Json groups = Json::array();
        for (const Node& g : children(group, Kind::Group)) {
            if (o.depth && depth >= *o.depth)
                groups.push_back(named(g));
            else
                groups.push_back(json(g, depth + 1));
        }
        j["properties"] = std::move(props);
        j["actions"] = std::move(acts);
        j["groups"] = std::move(groups);
        return j;
    }

    // Property names are padded to the widest name in this group so the access and type columns
    // line up.
    void text(const Node& group, int depth, const std::string& indent) const {
        auto props = children(group, Kind::Property);
        std::size_t width = 0;
        for (const Node& p : props)
            width = std::max(width, p.name.size());
        for (const Node& p : props) {
            auto d = describe(p.tag);
            std::string line = indent + pad(p.name, width) + "  " + access_of(p) + "  " +
                               type_name(d ? d->type : -1);
            // With values, the type is padded to 10 so the value column lines up too.
            if (o.values)
                line = indent + pad(p.name, width) + "  " + access_of(p) + "  " +
                       pad(type_name(d ? d->type : -1), 10) + "  " + printable(shown_value(p));
            std::printf("%s\n", line.c_str());
        }
        for (const Node& a : children(group, Kind::Action))
            std::printf("%s%s\n", indent.c_str(), signature(a).c_str());
        for (const Node& g : children(group, Kind::Group)) {
            const std::string sel = selector_of(g);
            std::printf("%s%s/%s\n", indent.c_str(), g.name.c_str(),
                        sel.empty() ? "" : ("  [" + sel + "]").c_str());
            // Follows the same depth rule as json: a group's name is printed, but its contents
            // only while depth is below the limit. Each level adds two spaces of indent.
            if (!o.depth || depth < *o.depth) text(g, depth + 1, indent + "  ");
        }
    }
};

} // namespace

int cmd_tree(const Options& o, const std::vector<std::string>& args) {
    if (args.size() > 1) return usage_error("tree takes at most one PATH");
    std::string why;
    // With no argument, an empty path is resolved. A path that fails to resolve, or names a
    // non-group, is reported through report_path.
    auto start = resolve(args.empty() ? "" : args[0], &why);
    if (!start) return report_path(o, args.empty() ? "" : args[0], why);
    if (start->kind != Kind::Group)
        return report_path(o, start->path, "is " + a_kind(start->kind) + ", not a group");
    if (o.json) {
        print_json(TreeWalk{o}.json(*start, 0));
    } else {
        // Text output starts with the chosen group's path and a trailing slash; its contents
        // follow indented.
        std::printf("%s/\n", shown_path(start->path).c_str());
        TreeWalk{o}.text(*start, 0, "  ");
    }
    return kExitOk;
}

int cmd_describe(const Options& o, const std::vector<std::string>& args) {
    if (args.size() != 1) return usage_error("describe takes one PATH");
    std::string why;
    auto node = resolve(args[0], &why);
    if (!node) return report_path(o, args[0], why);
    auto d = describe(node->tag);
    if (!d) return report_library(o, node->path, last_status());

    // The JSON object and the text head are built side by side; the output option picks one at the
    // end.
    Json j{{"path", shown_path(node->path)},
           {"kind", kind_name(node->kind)},
           {"description", d->text}};
    std::string head = shown_path(node->path) + " (" + kind_name(node->kind);
    std::vector<std::string> lines;
    if (node->kind == Kind::Property) {
        const char* access = access_of(*node);
        j["access"] = access;
        j["type"] = type_name(d->type);
        j["secret"] = is_secret(node->name);
        head += std::string(", ") + access + ", " + type_name(d->type);
        if (d->type == kString || d->type == kInteger) {
            j["min"] = d->min;
            j["max"] = d->max;
            // For strings and integers the head gains the bounds. For example, a string with 1 and
            // 64 gives ", 1 to 64 characters".
            head += ", " + std::to_string(d->min) + " to " + std::to_string(d->max) +
                    (d->type == kString ? " characters" : "");
        }
    } else if (node->kind == Kind::Action) {
        auto params = parameters(node->tag);
        // A failed parameter read is reported rather than describing the action without its
        // parameters.
        if (!params) return report_library(o, node->path, last_status());
        Json pj = Json::array();
        std::size_t width = 0;
        for (const Param& p : *params)
            width = std::max(width, p.name.size());
        for (const Param& p : *params) {
            pj.push_back(param_json(p));
            lines.push_back(pad(p.name, width) + "  " + (p.required ? "required" : "optional") +
                            "  " + accepted(p.type, p.min, p.max, p.valid_values) +
                            (is_secret(p.name) ? " (secret: give " + p.name + "=-)" : ""));
            // A description goes on its own line, padded so it sits under the parameter's columns.
            if (!p.description.empty()) lines.push_back(pad("", width) + "  " + p.description);
        }
        j["parameters"] = std::move(pj);
    } else if (node->kind == Kind::Group) {
        // The counts cover only direct children, not the whole subtree.
        std::size_t props = children(*node, Kind::Property).size();
        std::size_t acts = children(*node, Kind::Action).size();
        std::size_t groups = children(*node, Kind::Group).size();
        j["properties"] = props;
        j["actions"] = acts;
        j["groups"] = groups;
        head += ", " + std::to_string(props) + " properties, " + std::to_string(acts) +
                " actions, " + std::to_string(groups) + " groups";
    }
    if (o.json) {
        print_json(j);
        return kExitOk;
    }
    // The head was left open after the kind so the extra details could be added; it is closed
    // here.
    std::printf("%s)\n", head.c_str());
    if (!d->text.empty()) std::printf("  %s\n", d->text.c_str());
    if (!lines.empty()) std::printf("  parameters:\n");
    for (const std::string& l : lines)
        std::printf("    %s\n", l.c_str());
    return kExitOk;
}

// Candidates for the word being completed: the children of the group the
// word names so far, whose names start with its last part (case ignored);
// groups end in '/'. With an action path as second argument, the word is a
// parameter and the candidates are "Name=".
int cmd_complete(const Options&, const std::vector<std::string>& args) {
    if (args.empty() || args.size() > 2) return usage_error("complete takes WORD [ACTION]");
    const std::string& word = args[0];
    // Case-insensitive prefix test. An empty prefix matches every name.
    auto starts = [](const std::string& name, const std::string& prefix) {
        return name.size() >= prefix.size() &&
               ::strncasecmp(name.c_str(), prefix.c_str(), prefix.size()) == 0;
    };
    std::string why;
    if (args.size() == 2) {
        auto action = resolve(args[1], &why);
        // An unresolvable or non-action second argument gives no candidates and still succeeds, so
        // completion stays quiet instead of failing.
        if (!action || action->kind != Kind::Action) return kExitOk;
        for (const Param& p : parameters(action->tag).value_or(std::vector<Param>{}))
            if (starts(p.name, word)) std::printf("%s=\n", p.name.c_str());
        return kExitOk;
    }
    // Splits the word at its last slash. "A/Bc" gives dir "A/" and part "Bc"; a word without a
    // slash gives an empty dir and the whole word as part.
    std::size_t slash = word.rfind('/');
    std::string dir = slash == std::string::npos ? "" : word.substr(0, slash + 1);
    std::string part = slash == std::string::npos ? word : word.substr(slash + 1);
    auto group = resolve(dir, &why);
    if (!group || group->kind != Kind::Group) return kExitOk;
    // Groups are listed first, then properties, then actions. Each candidate is prefixed with dir
    // so it can replace the whole word.
    for (Kind k : {Kind::Group, Kind::Property, Kind::Action})
        for (const Node& c : children(*group, k))
            if (starts(c.name, part))
                std::printf("%s%s%s\n", dir.c_str(), c.name.c_str(), k == Kind::Group ? "/" : "");
    return kExitOk;
}

} // namespace zotactl

// Developer tool: builds one instance of every group of the catalogue under a
// synthetic controller and prints the resulting tree, one line per node in
// child order, so the catalogue can be reviewed at a glance and diffed after
// a change.
//
//   G <path> max=<instances> "<description>"
//   P <path> <RO|RW> <type> default="<text>" <bounds> handler=<name>
//   A <path> handler=<name> (<param>: <required|optional> <type> <bounds>)...
//
// With --summary it prints only the number of groups (below ROOT),
// properties and actions it built.
#include "zota/core/hierarchy.h"
#include "zota/core/lock.h"
#include "zota/core/property.h"
#include "zota/core/zota.h"
#include "zota/schema/binding.h"
#include "zota/schema/builders.h"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

namespace {

using zota::schema::group_desc;

int shown_groups = 0;
int shown_properties = 0;
int shown_actions = 0;

// ROOT's properties belong to the library, not to the catalogue.
const char* library_handler_name(zota_prop_handler h) {
    if (h == handle_internal_property) return "handle_internal_property";
    if (h == handle_ZOTADebugLevel) return "handle_ZOTADebugLevel";
    return "?";
}

const char* type_name(std::int8_t t) {
    switch (t) {
    case VAL_STRING:
        return "string";
    case VAL_INTEGER:
        return "integer";
    case VAL_IPADDR:
        return "ipaddr";
    case VAL_SUBNETMASK:
        return "mask";
    case VAL_LIST:
        return "list";
    default:
        return "any";
    }
}

// Gives the bounds column for a P or A line. A list shows its valid-values text, an address or
// mask shows "-", a string shows length=min..max and every other type shows range=min..max. For
// example, an integer with min 1 and max 8 prints "range=1..8".
std::string bounds(std::int8_t type, std::int32_t min, std::int32_t max, const char* valid) {
    if (type == VAL_LIST) return std::string("valid=\"") + valid + "\"";
    if (type == VAL_IPADDR || type == VAL_SUBNETMASK) return "-";
    return (type == VAL_STRING ? "length=" : "range=") + std::to_string(min) + ".." +
           std::to_string(max);
}

// The first instance (or the static group) at a catalogue path.
zota_node* first_at(std::string_view path) {
    // Walks down from node 0 one path part at a time. Each part is taken as the first instance of
    // a dynamic group when one exists, otherwise as a static group of that name. A missing part
    // yields null.
    zota_node* n = get_node(0);
    while (n && !path.empty()) {
        auto slash = path.find('/');
        std::string name(path.substr(0, slash));
        // With no slash left, the rest becomes empty, so the loop ends after this part.
        path = slash == std::string_view::npos ? std::string_view{} : path.substr(slash + 1);
        zota_node* next = get_first_instance(n, name.c_str());
        n = next ? next : internal_get_node(n, name.c_str(), NODE_GROUP);
    }
    return n;
}

// One instance of every dynamic group, parents first.
std::uint32_t build_everything() {
    for (const group_desc* g : zota::schema::all_groups()) {
        // Groups with max_instances 0 are not built here. first_at still reaches them through the
        // static-group lookup.
        if (g->max_instances == 0) continue;
        std::string_view path = g->path;
        // The parent is everything before the last slash, found through first_at. A path without a
        // slash hangs directly under node 0. This lookup works only if the parent was built
        // earlier in this loop or is static.
        auto slash = path.rfind('/');
        zota_node* parent =
            slash == std::string_view::npos ? get_node(0) : first_at(path.substr(0, slash));
        // A missing parent or a failed build stops the whole build and returns nonzero. The groups
        // that follow are not attempted.
        if (!parent || !zota::schema::build_group(path, parent, nullptr, nullptr, nullptr)) {
            std::fprintf(stderr, "cannot build %s\n", g->path);
            return 1;
        }
    }
    return 0;
}

// Walks a group's children as a ring: each child's next leads on, and the walk ends when it comes
// back to the group itself. The catalogue entry is looked up once per group and used to name
// property and action handlers.
void print_tree(zota_node* group, const std::string& at) {
    zota_group* g = zota_group_of(group);
    std::string spath = zota::schema::schema_path(group);
    const group_desc* entry = zota::schema::find_group(spath);
    for (zota_node* c = g->first_child; c != group; c = c->next) {
        char shown[kNameBytes];
        zota_display_name(c, shown, sizeof shown);
        // Paths use display names, so instance names appear in the output, not catalogue names.
        std::string path = at.empty() ? shown : at + "/" + shown;
        if (c->type == NODE_GROUP) {
            const group_desc* cs = zota::schema::find_group(zota::schema::schema_path(c));
            // A child group missing from the catalogue prints max=0.
            std::printf("G %s max=%u \"%s\"\n", path.c_str(), cs ? cs->max_instances : 0,
                        zota_node_description(c));
            ++shown_groups;
            // Recursing right after printing the group's own line gives depth-first output: each
            // group is followed by its contents.
            print_tree(c, path);
        } else if (c->type == NODE_PROPERTY) {
            const zota_property* p = zota_property_of(c);
            const auto* ps = entry ? zota::schema::find_property(*entry, c->name) : nullptr;
            std::printf(
                "P %s %s %s default=\"%s\" %s handler=%s\n", path.c_str(),
                (p->desc->flags & PROP_READONLY) ? "RO" : "RW", type_name(p->desc->value_type),
                p->value(),
                bounds(p->desc->value_type, p->desc->min, p->desc->max, zota_valid_values(p))
                    .c_str(),
                ps ? ps->handler : library_handler_name(p->desc->handler));
            ++shown_properties;
        } else if (c->type == NODE_ACTION) {
            const zota_action* a = zota_action_of(c);
            const auto* as = entry ? zota::schema::find_action(*entry, c->name) : nullptr;
            // The line stays open so each parameter can be appended; the newline comes after the
            // loop.
            std::printf("A %s handler=%s", path.c_str(), as ? as->handler : "?");
            ++shown_actions;
            for (std::uint32_t i = 0; i < a->param_count; ++i) {
                const zota_param& p = a->params[i];
                std::printf(" (%s: %s %s %s)", p.name, p.required ? "required" : "optional",
                            type_name(p.value_type),
                            bounds(p.value_type, p.min, p.max, p.valid_values).c_str());
            }
            std::printf("\n");
        }
    }
}

} // namespace

constexpr const char* kUsage =
    "usage: zota-schema-dump [--summary]\n"
    "Builds one instance of every group of the library's schema and prints the\n"
    "tree, one line per node (G group, P property, A action).\n"
    "  --summary   print only the numbers of groups, properties and actions\n"
    "  --help      show this text\n";

int main(int argc, char** argv) {
    bool summary = false;
    for (int i = 1; i < argc; ++i) {
        std::string_view a = argv[i];
        if (a == "--help" || a == "-h") {
            std::fputs(kUsage, stdout);
            return 0;
        }
        if (a != "--summary") {
            std::fprintf(stderr, "zota-schema-dump: unknown argument \"%s\"\n%s", argv[i], kUsage);
            return 2;
        }
        summary = true;
    }
    // With --summary the tree is still walked, so the counters fill, but stdout goes to /dev/null.
    // Only the stderr counts line remains.
    if (summary && !std::freopen("/dev/null", "w", stdout)) return 1;
    zota_schema_install();
    // build_everything is registered as the backend before ZOTA_init is called.
    zota_schema_set_backend(build_everything, nullptr);
    if (ZOTA_init() != 0) {
        std::fprintf(stderr, "the library did not open\n");
        return 1;
    }
    {
        // The tree is read under the library mutex; the guard's scope releases it before
        // ZOTA_exit.
        zota_lock_guard lock(zota_library_mutex());
        zota_node* root = get_node(0);
        // The ROOT line is printed here and is not counted in shown_groups.
        std::printf("G ROOT max=0 \"%s\"\n", zota_node_description(root));
        print_tree(root, "ROOT");
    }
    ZOTA_exit();
    if (summary)
        std::fprintf(stderr, "groups=%d properties=%d actions=%d\n", shown_groups, shown_properties,
                     shown_actions);
    return 0;
}

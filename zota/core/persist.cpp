#include "zota/core/persist.h"

#include "zota/core/alloc.h"
#include "zota/core/debug_log.h"
#include "zota/core/lock.h"
#include "zota/core/property.h"
#include "zota/core/unread.h"

#include <algorithm>
#include <cstring>
#include <string_view>

namespace {

constexpr char kSep = '|';
constexpr std::size_t kFirstLineBytes = 250;
// No line the library writes comes near this; anything longer is refused
// rather than read into an ever-growing buffer.
constexpr std::size_t kMaxLineBytes = 64 * 1024;
constexpr int kMaxFields = 4 + static_cast<int>(kParamCount);

// The format has no quoting: a field holding the separator or a line break
// would write a broken or forged line.
bool writable_field(std::string_view field) {
    return field.find_first_of("|\r\n") == std::string_view::npos;
}

bool all_writable(std::initializer_list<std::string_view> fields) {
    for (std::string_view f : fields)
        if (!writable_field(f)) return false;
    return true;
}

std::uint32_t refuse_to_write(const char* what, const char* path) {
    pdebug(ZOTA_LOG_CORE, ZOTA_ERROR, "Not saving %s %s: a field holds '|' or a line break", what,
           path);
    return 1;
}

bool is_dynamic_instance(const zota_node* n) {
    return zota_instance_of(n) != nullptr;
}

} // namespace

std::uint32_t get_full_path(const zota_node* node, char* buffer) {
    if (node == nullptr || buffer == nullptr) return 1;
    const zota_node* chain[64];
    std::size_t depth = 0;
    for (const zota_node* n = node; n != nullptr && n->parent != nullptr; n = n->parent) {
        if (depth == std::size(chain)) return 1;
        chain[depth++] = n;
    }
    std::size_t used = std::snprintf(buffer, kPathBytes, "ROOT");
    while (depth > 0) {
        char name[kNameBytes];
        if (!zota_display_name(chain[--depth], name, sizeof name)) return 1;
        int n = std::snprintf(buffer + used, kPathBytes - used, "/%s", name);
        if (n < 0 || used + static_cast<std::size_t>(n) >= kPathBytes)
            return 1; // buffer holds the cut path, NUL-terminated
        used += static_cast<std::size_t>(n);
    }
    return 0;
}

zota_node* internal_get_node_path(const char* path, std::uint32_t type) {
    if (path == nullptr || strnlen(path, kPathBytes) >= kPathBytes) return nullptr;
    zota_node* node = hm_get_root(zota_current_hierarchy);
    if (std::strcmp(path, "ROOT") == 0) return node;
    std::string_view rest(path);
    std::size_t slash = rest.find('/');
    if (slash == std::string_view::npos) return nullptr;
    rest.remove_prefix(slash + 1); // the first component names the root, whatever it says
    while (node != nullptr) {
        slash = rest.find('/');
        std::string_view part = rest.substr(0, slash);
        if (part.size() >= kNameBytes) return nullptr;
        char name[kNameBytes];
        std::memcpy(name, part.data(), part.size());
        name[part.size()] = '\0';
        bool last = slash == std::string_view::npos;
        node = internal_get_node(node, name, last ? type : NODE_GROUP);
        if (last) return node;
        rest.remove_prefix(slash + 1);
    }
    return nullptr;
}

void enumerate_nodes(zota_node** slots, std::size_t size, zota_node* start) {
    if (slots == nullptr || start == nullptr) return;
    std::uint32_t priority = 0;
    if (const zota_group* g = zota_group_of(start))
        priority = g->persist_priority;
    else if (const zota_link* l = zota_link_of(start))
        priority = l->persist_priority;
    if (priority != 0 && priority - 1 < size) slots[priority - 1] = start;
    if (const zota_group* g = zota_group_of(start))
        for (zota_node* c = g->first_child; c != start; c = c->next)
            enumerate_nodes(slots, size, c);
}

std::uint32_t dump_properties(zota_node* group, std::FILE* stream, std::uint32_t mask) {
    zota_group* g = zota_group_of(group);
    if (g == nullptr) return 1;
    // Never read from the adapter: its values are defaults, and a replay of
    // them would overwrite what the adapter holds.
    if (zota_unread_reason(group) != nullptr) return 0;
    std::uint32_t result = 0;
    for (zota_node* c = g->first_child; c != group; c = c->next) {
        zota_property* p = zota_property_of(c);
        if (p == nullptr || (p->desc->flags & mask) == 0) continue;
        char value[kValueBytes] = {};
        if (zota_read_property(c, value) != 0) continue; // unreadable now: nothing to save
        char path[kPathBytes];
        if (get_full_path(c, path) != 0) {
            result = 1;
            continue;
        }
        if (!all_writable({path, value})) {
            result = refuse_to_write("property", path);
            continue;
        }
        std::fprintf(stream, "PROPERTY%c%s%c%s\n", kSep, path, kSep, value);
    }
    return result;
}

std::uint32_t dump_group(zota_node* group, std::FILE* stream) {
    zota_group* g = zota_group_of(group);
    if (g == nullptr) return 1;
    zota_node* creator_group = zota_deref(g->creator_group);
    zota_node* creator_action = zota_deref(g->creator_action);
    if (creator_group == nullptr || creator_action == nullptr) return 1;
    char path[kPathBytes], creator[kPathBytes], action[kPathBytes];
    if (get_full_path(group, path) != 0 || get_full_path(creator_group, creator) != 0 ||
        get_full_path(creator_action, action) != 0)
        return refuse_to_write("group", path);
    // Every slot up to the last one given: a slot left empty in the middle
    // (one-way CHAP has no initiator name) is written as an empty field, so
    // the slots after it are replayed in their places.
    std::size_t count = 0;
    for (std::size_t i = 0; i < kParamCount; ++i) {
        const char* param = zota_creation_param(g, i);
        if (strnlen(param, kParamBytes) == kParamBytes) break;
        if (param[0] != '\0') count = i + 1;
    }
    bool ok = all_writable({path, creator, action});
    for (std::size_t i = 0; i < count; ++i)
        ok = ok && writable_field(zota_creation_param(g, i));
    if (!ok) return refuse_to_write("group", path);
    std::fprintf(stream, "GROUP%c%s%c%s%c%s", kSep, path, kSep, creator, kSep, action);
    for (std::size_t i = 0; i < count; ++i)
        std::fprintf(stream, "%c%s", kSep, zota_creation_param(g, i));
    std::fputc('\n', stream);
    return 0;
}

std::uint32_t dump_node(zota_node* node, std::FILE* stream, std::uint32_t mask) {
    if (zota_link* l = zota_link_of(node)) {
        char parent[kPathBytes], target[kPathBytes];
        if (get_full_path(node->parent, parent) != 0 || get_full_path(l->target, target) != 0 ||
            !all_writable({node->name, parent, target}))
            return refuse_to_write("link", node->name);
        std::fprintf(stream, "SYMLINK%c%s%c%s%c%s\n", kSep, node->name, kSep, parent, kSep, target);
        return 0;
    }
    const zota_group* g = zota_group_of(node);
    if (g == nullptr) return 1;
    // A group recorded only for its place in the replay order has no action
    // to run again, and neither has one whose creator has since been deleted
    // (a target found through a SendTargets portal that is gone): its values
    // are all there is to save.
    if (zota_deref(g->creator_action) == nullptr || zota_deref(g->creator_group) == nullptr)
        return dump_properties(node, stream, mask);
    // A dynamic instance must exist again before its values can be set; a
    // static group already exists, and its action may depend on its values.
    if (is_dynamic_instance(node)) {
        std::uint32_t r = dump_group(node, stream);
        return dump_properties(node, stream, mask) | r;
    }
    std::uint32_t r = dump_properties(node, stream, mask);
    return dump_group(node, stream) | r;
}

std::uint32_t dump_static_groups(zota_node* group, std::FILE* stream, std::uint32_t mask) {
    zota_group* g = zota_group_of(group);
    if (g == nullptr) return 0;
    std::uint32_t result = 0;
    if (g->persist_priority == 0) result |= dump_properties(group, stream, mask);
    for (zota_node* c = g->first_child; c != group; c = c->next) {
        zota_group* cg = zota_group_of(c);
        if (cg != nullptr && !zota_action_created(cg))
            result |= dump_static_groups(c, stream, mask);
    }
    return result;
}

std::uint32_t save_node(zota_node* start, std::FILE* stream, std::uint32_t mask) {
    if (stream == nullptr) return 1;
    zota_lock_guard lock(zota_library_mutex());
    zota_node* root = hm_get_root(zota_current_hierarchy);
    if (root == nullptr || start == nullptr) return 1;
    std::size_t size = persistency_priority > 0 ? persistency_priority - 1 : 0;
    auto** by_priority = static_cast<zota_node**>(zota_dmalloc((size + 1) * sizeof(zota_node*)));
    if (by_priority == nullptr) return 1;
    std::memset(by_priority, 0, (size + 1) * sizeof(zota_node*));
    enumerate_nodes(by_priority, size, root);
    std::uint32_t result = 0;
    for (std::size_t i = 0; i < size; ++i)
        if (by_priority[i] != nullptr) result |= dump_node(by_priority[i], stream, mask);
    zota_dfree(by_priority);
    result |= dump_static_groups(start, stream, mask);
    std::fflush(stream);
    return result;
}

namespace {

// Drops the line end: the newline and a carriage return before it, so a
// file written with CRLF line ends restores the same values.
void cut_line_end(char* line, std::size_t& length) {
    line[--length] = '\0';
    if (length > 0 && line[length - 1] == '\r') line[--length] = '\0';
}

} // namespace

int zota_get_line(std::FILE* stream, char* buffer, std::size_t size) {
    if (stream == nullptr || buffer == nullptr || size < 2) return 0;
    long start = std::ftell(stream);
    std::size_t length = 0;
    int c = EOF;
    while (length + 1 < size && (c = std::getc(stream)) != EOF) {
        buffer[length++] = static_cast<char>(c);
        if (c == '\n') break;
    }
    buffer[length] = '\0';
    if (length > 0 && buffer[length - 1] == '\n') {
        cut_line_end(buffer, length);
        return 1;
    }
    if (c == EOF) return 0; // a last line without newline is not replayed
    // Only a stream that can seek can be read again from the line's start;
    // restore_hm reads with a growing buffer instead and never needs this.
    if (start < 0 || std::fseek(stream, start, SEEK_SET) != 0) return 0;
    return 2;
}

int zota_split(char* text, char separator) {
    if (text == nullptr) return 0;
    int fields = 1;
    for (char* p = text; *p; ++p) {
        if (*p == separator) {
            *p = '\0';
            ++fields;
        }
    }
    return fields;
}

namespace {

// Replays one split line; false if it was malformed and refused.
bool replay(char* line) {
    int count = zota_split(line, kSep);
    if (count < 1) return false;
    // Fields past the last one any record has are never read.
    const char* f[kMaxFields] = {};
    const char* p = line;
    for (int i = 0; i < count && i < kMaxFields; ++i) {
        f[i] = p;
        p += std::strlen(p) + 1;
    }
    auto too_long = [&](int from, int to, std::size_t bytes) {
        for (int i = from; i < to; ++i)
            if (std::strlen(f[i]) >= bytes) return true;
        return false;
    };

    if (std::strcmp(f[0], "GROUP") == 0) {
        if (count < 4) return false;
        if (count > kMaxFields)
            pdebug(ZOTA_LOG_CORE, ZOTA_WARNING,
                   "A saved GROUP line holds %d parameters; keeping the first %zu", count - 4,
                   kParamCount);
        const int used = std::min(count, kMaxFields);
        if (too_long(1, used, kPathBytes)) return false;
        zota_node* group = internal_get_node_path(f[2], NODE_GROUP);
        zota_node* action = internal_get_node_path(f[3], NODE_ACTION);
        if (group == nullptr || action == nullptr) return true; // that part of the tree has gone
        zota_params block = {};
        for (int i = 4; i < used; ++i)
            std::memcpy(block[i - 4], f[i], std::strlen(f[i]));
        group = zota_resolve_link(group);
        action = zota_resolve_link(action);
        const zota_action* a = zota_action_of(action);
        if (a != nullptr && a->handler != nullptr)
            a->handler(group, action, block); // a failure here is not the file's fault
        return true;
    }
    if (std::strcmp(f[0], "PROPERTY") == 0) {
        if (count != 3 || too_long(1, count, kPathBytes)) return false;
        zota_node* prop = zota_resolve_link(internal_get_node_path(f[1], NODE_PROPERTY));
        zota_property* pr = zota_property_of(prop);
        if (pr != nullptr && pr->desc->handler != nullptr) {
            char value[kValueBytes] = {};
            std::memcpy(value, f[2], std::strlen(f[2]));
            pr->desc->handler(prop, value, ZOTA_PROP_SET);
        }
        return true;
    }
    if (std::strcmp(f[0], "SYMLINK") == 0) {
        if (count != 4 || std::strlen(f[1]) >= kNameBytes || too_long(2, count, kPathBytes))
            return false;
        zota_node* parent = internal_get_node_path(f[2], NODE_GROUP);
        zota_node* target = internal_get_node_path(f[3], NODE_GROUP);
        // The target path may name a link (it resolves like its target); a
        // link to a link is never made.
        if (target != nullptr && target->type == NODE_LINK) return false;
        if (parent != nullptr && target != nullptr)
            create_link(parent, f[1], target, nullptr, nullptr, nullptr);
        return true;
    }
    return true; // other lines are not ours to judge
}

enum class Line { Read, TooLong, NoMemory, End };

// The read buffer of restore_hm: one line at a time, of any length up to
// kMaxLineBytes, grown in place while the line is read. Nothing is read
// twice, so the stream may be a pipe or a socket.
class LineReader {
  public:
    explicit LineReader(std::FILE* stream) : stream_(stream) {}
    ~LineReader() { zota_dfree(buffer_); }
    LineReader(const LineReader&) = delete;
    LineReader& operator=(const LineReader&) = delete;

    bool ready() {
        if (buffer_ == nullptr) buffer_ = static_cast<char*>(zota_dmalloc(size_));
        return buffer_ != nullptr;
    }
    char* line() { return buffer_; }
    std::size_t length() const { return length_; }
    std::size_t capacity() const { return size_; }

    Line next() {
        std::memset(buffer_, 0, size_);
        length_ = 0;
        int c;
        while ((c = std::getc(stream_)) != EOF) {
            if (length_ + 1 == size_) {
                if (size_ * 2 > kMaxLineBytes) {
                    skip_line(c);
                    return Line::TooLong;
                }
                if (!grow()) return Line::NoMemory;
            }
            buffer_[length_++] = static_cast<char>(c);
            if (c == '\n') {
                cut_line_end(buffer_, length_);
                return Line::Read;
            }
        }
        return Line::End; // a last line without newline is not replayed
    }

  private:
    bool grow() {
        auto* bigger = static_cast<char*>(zota_dmalloc(size_ * 2));
        if (bigger == nullptr) return false;
        std::memset(bigger, 0, size_ * 2);
        std::memcpy(bigger, buffer_, length_);
        zota_dfree(buffer_);
        buffer_ = bigger;
        size_ *= 2;
        return true;
    }
    void skip_line(int c) {
        while (c != EOF && c != '\n')
            c = std::getc(stream_);
    }

    std::FILE* stream_;
    std::size_t size_ = kFirstLineBytes;
    std::size_t length_ = 0;
    char* buffer_ = nullptr;
};

} // namespace

std::uint32_t restore_hm(std::FILE* stream) {
    if (stream == nullptr) return 1;
    LineReader reader(stream);
    if (!reader.ready()) return 1;
    std::uint32_t result = 0;
    for (Line got; (got = reader.next()) != Line::End;) {
        if (got == Line::NoMemory) {
            // The rest of the file is not replayed: that is a failure.
            pdebug(ZOTA_LOG_CORE, ZOTA_ERROR, "Out of memory for a saved line of %zu bytes",
                   reader.capacity() * 2);
            result = 1;
            break;
        }
        if (got == Line::TooLong) {
            pdebug(ZOTA_LOG_CORE, ZOTA_ERROR, "Refusing a saved line of %zu bytes or more",
                   reader.capacity());
            result = 1;
            continue;
        }
        // A NUL would end the line's text early and silently drop the
        // fields after it.
        if (std::memchr(reader.line(), '\0', reader.length()) != nullptr) {
            pdebug(ZOTA_LOG_CORE, ZOTA_ERROR, "Refusing a saved line holding a NUL byte");
            result = 1;
            continue;
        }
        // A carriage return left inside the line (only one before the line
        // feed is a line end) would restore a value that no save can write:
        // the first save after it would drop that value.
        if (std::memchr(reader.line(), '\r', reader.length()) != nullptr) {
            pdebug(ZOTA_LOG_CORE, ZOTA_ERROR, "Refusing a saved line holding a carriage return");
            result = 1;
            continue;
        }
        if (!replay(reader.line())) {
            pdebug(ZOTA_LOG_CORE, ZOTA_ERROR, "Refusing a malformed saved line");
            result = 1;
        }
    }
    return result;
}

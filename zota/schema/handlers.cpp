/*
 * Keeps three name-to-function tables, for property, action and refresh handlers, filled by the
 * register functions and read by the find functions. Each table is a function-local static built
 * on first use and guarded by its own mutex, so registration and look-up can run on different
 * threads.
 */
#include "zota/schema/handlers.h"

#include <map>
#include <mutex>
#include <string>

namespace {

template <typename Fn> struct Registry {
    std::mutex mutex;
    // std::less<> lets find take a string_view without building a std::string.
    std::map<std::string, Fn, std::less<>> fns;

    void put(std::string_view name, Fn fn) {
        std::lock_guard lock(mutex);
        // Registering a name again replaces the earlier function, so the last call wins.
        fns[std::string(name)] = fn;
    }
    Fn get(std::string_view name) {
        std::lock_guard lock(mutex);
        auto it = fns.find(name);
        // Unknown names yield nullptr, where operator[] would have inserted an empty entry.
        return it == fns.end() ? nullptr : it->second;
    }
    void clear() {
        std::lock_guard lock(mutex);
        fns.clear();
    }
};

Registry<zota_prop_handler>& properties() {
    static Registry<zota_prop_handler> r;
    return r;
}
Registry<zota_action_handler>& actions() {
    static Registry<zota_action_handler> r;
    return r;
}
Registry<zota_refresh_handler>& refreshes() {
    static Registry<zota_refresh_handler> r;
    return r;
}

} // namespace

void zota_register_property_handler(std::string_view name, zota_prop_handler fn) {
    properties().put(name, fn);
}
void zota_register_action_handler(std::string_view name, zota_action_handler fn) {
    actions().put(name, fn);
}

void zota_register_property_handlers(std::span<const zota_named_property> table) {
    // Entries register in table order, so a later duplicate name overrides an earlier one.
    for (const zota_named_property& n : table)
        zota_register_property_handler(n.name, n.fn);
}

void zota_register_action_handlers(std::span<const zota_named_action> table) {
    for (const zota_named_action& n : table)
        zota_register_action_handler(n.name, n.fn);
}
void zota_register_refresh_handler(std::string_view name, zota_refresh_handler fn) {
    refreshes().put(name, fn);
}

zota_prop_handler zota_find_property_handler(std::string_view name) {
    // The library's own handler needs no registration.
    if (name == "handle_internal_property") return handle_internal_property;
    // The check above runs first, so a registration under that name is never returned and clearing
    // never removes it.
    return properties().get(name);
}
zota_action_handler zota_find_action_handler(std::string_view name) {
    return actions().get(name);
}
zota_refresh_handler zota_find_refresh_handler(std::string_view name) {
    return refreshes().get(name);
}

void zota_clear_registered_handlers() {
    // Each table clears under its own lock, one after another.
    properties().clear();
    actions().clear();
    refreshes().clear();
}

// One engine for every command wrapper: the catalogue line says how to frame
// the command and which function it may take; the wrappers only gather their
// arguments.
#include "zota/os/commands.h"

#include "zota/core/debug_log.h"
#include "zota/os/glob.h"
#include "zota/os/transport.h"
#include "zota/os/wire/command_wire.h"

#include <array>
#include <cstring>
#include <span>

namespace wire = zota::wire;

namespace zota::os {
namespace {

// These macros turn a catalogue line's tokens into CommandRow fields, so one length token fills
// both length and length_kind: L(n) gives n with Fixed, ZEROED(n) gives n with Zeroed, and CALLER
// gives 0 with Caller because the caller supplies the length at run time.
#define ZOTA_LENROW_L(n) n, Length::Fixed
#define ZOTA_LENROW_ZEROED(n) n, Length::Zeroed
#define ZOTA_LENROW_CALLER 0, Length::Caller
#define ZOTA_LENROW_CALLER_PLUS(n) n, Length::CallerPlus
#define ZOTA_DIR_READ Direction::Read
#define ZOTA_DIR_WRITE Direction::Write
#define ZOTA_DIR_BOTH Direction::Both
#define ZOTA_DIR_SIZE Direction::Size
#define ZOTA_FN_ARG Function::Arg
#define ZOTA_FN_ADAPTER Function::Adapter
#define ZOTA_FN_ISCSI Function::Iscsi
#define ZOTA_FN_NIC Function::Nic
#define ZOTA_FN_SIGN Function::Sign
#define ZOTA_FN_PCIE Function::Pcie
#define ZOTA_FN_DIRECT Function::Direct
#define ZOTA_FN_FLASH Function::Flash

// There is one row for each ZOTA_COMMAND line in commands.def, in file order; CommandId expands
// the same lines in the same order, so a CommandId indexes this array directly.
constexpr CommandRow kCatalogue[] = {
#define ZOTA_COMMAND(name, sub, op, len, dir, form, ver)                                           \
    {#name, sub, op, ZOTA_LENROW_##len, ZOTA_DIR_##dir, ZOTA_FN_##form, ver},
#include "zota/os/commands.def"
#undef ZOTA_COMMAND
};
// The catalogue and the CommandId enumeration come from separate expansions of commands.def, and
// this check stops the build if their counts ever differ.
static_assert(std::size(kCatalogue) == static_cast<std::size_t>(CommandId::count_));

// Call holds what a wrapper collects. length is 0 for Fixed and Zeroed rows, size is null except
// for Size rows, and selector is 0 for the Iscsi form.
struct Call {
    std::uint32_t port;
    std::span<std::uint8_t> payload;
    std::uint32_t length; // the caller's, for Caller and CallerPlus rows
    std::uint16_t* size;  // size queries
    std::uint32_t domain;
    std::uint32_t port_number;
    std::uint32_t selector; // protocol or adapter instance
};

// Which function carries the command, or a final status when none may.
struct Route {
    // When done is true, status is the final answer and protocol is unused; otherwise protocol is
    // the function to send on.
    std::uint32_t protocol = 0;
    bool done = false;
    std::uint32_t status = 0;
};

// The protocol is chosen by the row's function. Arg, Direct and Flash take the selector as given,
// and Adapter and Sign ask get_the_protocol for the adapter's. Iscsi always uses iSCSI, while Nic
// and Pcie accept the selector only when it is NIC or iSCSI respectively. For example, a Pcie row
// called with the NIC protocol gets 0 and ends with kZotaStatusFailed.
Route route(const CommandRow& row, std::uint32_t selector) {
    auto finish = [](std::uint32_t s) { return Route{0, true, s}; };
    std::uint32_t p = 0;
    switch (row.function) {
    case Function::Arg:
    case Function::Direct:
    case Function::Flash:
        p = selector;
        break;
    case Function::Adapter:
        p = get_the_protocol(selector);
        break;
    case Function::Iscsi:
        p = wire::kProtocolIscsi;
        break;
    case Function::Nic:
        p = selector == wire::kProtocolNic ? selector : 0;
        break;
    case Function::Pcie:
        p = selector == wire::kProtocolIscsi ? selector : 0;
        break;
    case Function::Sign:
        // An adapter seen only through its NIC function keeps no signature:
        // there is nothing to read or write, and that is not a failure.
        p = get_the_protocol(selector);
        // A finished route with status 0 makes run_command return success without sending
        // anything.
        if (p == wire::kProtocolNic) return finish(0);
        p = p == wire::kProtocolIscsi ? p : 0;
        break;
    }
    // Anything other than the two known protocols, including the 0 set above, ends the command
    // without sending.
    if (p != wire::kProtocolIscsi && p != wire::kProtocolNic) return finish(kZotaStatusFailed);
    return {p, false, 0};
}

// The personality queries hand over a whole command buffer.
std::uint32_t run_direct(const CommandRow& row, const Call& c, std::uint32_t protocol) {
    // For the NIC protocol, direct_handle succeeds but leaves the handle as kNoHandle.
    std::uint32_t handle = wire::kNoHandle;
    if (!direct_handle(c.port, protocol, &handle)) return kZotaStatusFailed;
    // The header and the row's bytes go over as one buffer, and the firmware's response header is
    // read back from that same buffer.
    std::span<std::uint8_t> buffer = c.payload.first(wire::kHeaderBytes + row.length);
    std::uint32_t t = IssueIOCTL(
        handle, row.opcode, row.subsystem, row.length, buffer, static_cast<std::uint8_t>(c.domain),
        static_cast<std::uint8_t>(c.port_number), protocol, c.port, row.version);
    // A nonzero result here is a transport status. Only after a clean transport does the firmware
    // status in the response decide the result.
    if (t != 0) return ZotaStatusFromHBAStatus(t);
    wire::ResponseHeader r = wire::get_response(buffer);
    if (r.status == wire::kFwOk) return 0;
    pdebug(ZOTA_LOG_BACKEND, ZOTA_ERROR,
           "The IOCTL with opcode:0x%x subsystem:0x%x failed with status 0x%x\n", row.opcode,
           row.subsystem, r.status);
    pdebug(ZOTA_LOG_BACKEND, ZOTA_ERROR, "ioctl_%s: actual response length is %d\n", row.name,
           static_cast<int>(r.actual_length));
    pdebug(ZOTA_LOG_BACKEND, ZOTA_ERROR, "additional status is:0x%x\n", r.additional_status);
    return ZotaStatusFromIOCTLResponse(r.status, r.additional_status, row.opcode, row.subsystem);
}

// The payload bytes the command sends or reads back: what the caller's
// buffer must hold.
std::uint64_t payload_bytes(const CommandRow& row, const Call& c) {
    // The sum is widened to 64 bits so that it cannot wrap. For example, a CallerPlus row with 8
    // added bytes and a caller length of 100 needs 108 bytes.
    switch (row.length_kind) {
    case Length::Caller:
        return c.length;
    case Length::CallerPlus:
        return std::uint64_t{c.length} + row.length;
    case Length::Zeroed:
        return row.length;
    case Length::Fixed:
        break;
    }
    // Fixed Direct rows count the header too, because run_direct hands over the header and the
    // payload as one buffer.
    return row.function == Function::Direct ? wire::kHeaderBytes + row.length : row.length;
}

// The steps run in this order: buffer size check, route, the Direct branch, the length limit, and
// then the transport call chosen by protocol and direction.
std::uint32_t run_command(CommandId id, const Call& c) {
    const CommandRow& row = command_row(id);
    const std::uint64_t length = payload_bytes(row, c);
    // A zeroed payload is the wrapper's own; every other one is the caller's
    // buffer, and a short one would be read or written past its end.
    if (row.length_kind != Length::Zeroed && c.payload.size() < length) {
        pdebug(ZOTA_LOG_BACKEND, ZOTA_ERROR,
               "ioctl_%s: a buffer of %zu bytes cannot hold the %llu-byte payload\n", row.name,
               c.payload.size(), static_cast<unsigned long long>(length));
        return kZotaStatusFailed;
    }
    // Routing comes after the size check, so even a command that route answers at once still needs
    // a large enough buffer.
    Route rt = route(row, c.selector);
    if (rt.done) return rt.status;
    // Direct rows skip the length limit below and go through run_direct.
    if (row.function == Function::Direct) return run_direct(row, c, rt.protocol);
    // The limit is checked before the 16-bit casts below.
    if (length + wire::kHeaderBytes > wire::kMaxCommandBytes) {
        pdebug(ZOTA_LOG_BACKEND, ZOTA_ERROR, "ioctl_%s: payload of %llu bytes is too long\n",
               row.name, static_cast<unsigned long long>(length));
        return kZotaStatusFailed;
    }
    // len is the payload alone and total adds the header. For example, a 100-byte payload is sent
    // with a total of 100 plus kHeaderBytes.
    auto len = static_cast<std::uint16_t>(length);
    auto total = static_cast<std::uint16_t>(length + wire::kHeaderBytes);
    // Zeroed rows and empty buffers pass null, so the transport is given no caller memory.
    std::uint8_t* payload =
        row.length_kind == Length::Zeroed || c.payload.empty() ? nullptr : c.payload.data();
    auto domain = static_cast<std::uint8_t>(c.domain);
    auto pn = static_cast<std::uint8_t>(c.port_number);
    // The NIC protocol selects the NIC transport entry points, and iSCSI selects the plain ones.
    bool nic = rt.protocol == wire::kProtocolNic;
    // Size rows return the payload size through the caller's size pointer instead of moving data.
    if (row.direction == Direction::Size)
        return nic ? GetNICIOCTLPayLoadSize(c.port, row.opcode, row.subsystem, len, total, payload,
                                            c.size, domain, pn, row.version)
                   : GetIOCTLPayLoadSize(c.port, row.opcode, row.subsystem, len, total, payload,
                                         c.size, domain, pn, row.version);
    // The direction goes over as its numeric value: Read 1, Write 2 or Both 3.
    auto dir = static_cast<std::uint8_t>(row.direction);
    return nic ? IssueNICIOCTLWithPayLoad(c.port, row.opcode, row.subsystem, len, total, payload,
                                          dir, domain, pn, row.version)
               : IssueIOCTLWithPayLoad(c.port, row.opcode, row.subsystem, len, total, payload, dir,
                                       domain, pn, row.version);
}

} // namespace

// There is no range check, so id must be below CommandId::count_.
const CommandRow& command_row(CommandId id) {
    return kCatalogue[static_cast<std::size_t>(id)];
}

// An iSCSI port is 1-based, so port 1 maps to port_instances slot 0. Ports outside
// 1..kMaxPortInstances and any protocol other than NIC or iSCSI return false.
bool direct_handle(std::uint32_t port, std::uint32_t protocol, std::uint32_t* handle) {
    *handle = wire::kNoHandle;
    if (protocol == wire::kProtocolNic) return true;
    if (protocol != wire::kProtocolIscsi || port < 1 || port > wire::kMaxPortInstances)
        return false;
    *handle = zota_glob.port_instances[port - 1];
    return true;
}

// This is a linear search with strcmp. The first match wins, and name must not be null.
const CommandRow* find_command(const char* name) {
    for (const CommandRow& r : kCatalogue)
        if (std::strcmp(r.name, name) == 0) return &r;
    return nullptr;
}

} // namespace zota::os

// ---- The wrappers ----
#define ZOTA_LENVAL_L(n) 0
// The length passed into Call is 0 for fixed and zeroed rows and the wrapper's own length
// parameter for caller rows.
#define ZOTA_LENVAL_ZEROED(n) 0
#define ZOTA_LENVAL_CALLER length
#define ZOTA_LENVAL_CALLER_PLUS(n) length
// Only Size rows pass the wrapper's size pointer; every other direction passes null.
#define ZOTA_SIZEVAL_READ nullptr
#define ZOTA_SIZEVAL_WRITE nullptr
#define ZOTA_SIZEVAL_BOTH nullptr
#define ZOTA_SIZEVAL_SIZE size
// These pick which wrapper parameter becomes the selector. The Iscsi form has none and passes 0,
// which route ignores because it forces iSCSI.
#define ZOTA_SELVAL_ARG protocol
#define ZOTA_SELVAL_NIC protocol
#define ZOTA_SELVAL_PCIE protocol
#define ZOTA_SELVAL_DIRECT protocol
#define ZOTA_SELVAL_ADAPTER adapter
#define ZOTA_SELVAL_SIGN adapter
#define ZOTA_SELVAL_ISCSI 0

// Each wrapper uses the same signature macro as its declaration in commands.h, and its braces fill
// Call in field order: port, payload, length, size, domain, port_number, selector.
#define ZOTA_DEFINE(name, len, dir, form)                                                          \
    ZOTA_WRAPPER_SIGNATURE(name, len, dir, form) {                                                 \
        return zota::os::run_command(zota::os::CommandId::name,                                    \
                                     {port, payload, ZOTA_LENVAL_##len, ZOTA_SIZEVAL_##dir,        \
                                      domain, port_number, ZOTA_SELVAL_##form});                   \
    }
#define ZOTA_DEFINE_ARG(name, len, dir) ZOTA_DEFINE(name, len, dir, ARG)
#define ZOTA_DEFINE_NIC(name, len, dir) ZOTA_DEFINE(name, len, dir, NIC)
#define ZOTA_DEFINE_PCIE(name, len, dir) ZOTA_DEFINE(name, len, dir, PCIE)
#define ZOTA_DEFINE_DIRECT(name, len, dir) ZOTA_DEFINE(name, len, dir, DIRECT)
#define ZOTA_DEFINE_ADAPTER(name, len, dir) ZOTA_DEFINE(name, len, dir, ADAPTER)
#define ZOTA_DEFINE_SIGN(name, len, dir) ZOTA_DEFINE(name, len, dir, SIGN)
#define ZOTA_DEFINE_ISCSI(name, len, dir) ZOTA_DEFINE(name, len, dir, ISCSI)
// Flash rows get no wrapper here; their functions frame their own buffers, as commands.h declares.
#define ZOTA_DEFINE_FLASH(name, len, dir)

// Each commands.def line becomes one wrapper definition, chosen by its form column.
#define ZOTA_COMMAND(name, sub, op, len, dir, form, ver) ZOTA_DEFINE_##form(name, len, dir)
#include "zota/os/commands.def"
#undef ZOTA_COMMAND

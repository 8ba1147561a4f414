// The UpgradeFlashROM action: the image is read once into memory, checked
// whole against the controller, and written from those bytes under the
// host-wide flash lock, with the process's termination signals held back
// while the adapter's flash is being written.
#include "zota/backend/maintenance/flash_update.h"

#include "common/le.h"
#include "zota/backend/adapter/controller_family.h"
#include "zota/backend/maintenance/maint_files.h"
#include "zota/backend/maintenance/maint_status.h"
#include "zota/backend/shared/iscsi_walk.h"
#include "zota/backend/shared/node_address.h"
#include "zota/core/debug_log.h"
#include "zota/core/fail.h"
#include "zota/core/progress.h"
#include "zota/core/signal_hold.h"
#include "zota/core/status.h"
#include "zota/core/zota.h"
#include "zota/os/commands.h"
#include "zota/os/glob.h"
#include "zota/os/host_facts.h"
#include "zota/os/wire/driver_wire.h"

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace wire = zota::wire;
namespace le = zota::le;
namespace st = zota::status;
using zota::flash::Bytes;

namespace {

// Where an image named without a directory is looked for as well.
constexpr const char* kImageDirectory = "/opt/Zantrix/Ovalink/";

// Holds the flash lock for the life of the object.
class FlashLock {
  public:
    FlashLock() : fd_(check_for_zota_pid()), err_(fd_ < 0 ? errno : 0) {}
    ~FlashLock() {
        if (fd_ >= 0) release_zota_pid(fd_);
    }
    FlashLock(const FlashLock&) = delete;
    FlashLock& operator=(const FlashLock&) = delete;
    bool held() const { return fd_ >= 0; }
    // Another process holds it (rather than the lock file failing).
    bool busy() const { return err_ == EWOULDBLOCK; }
    int error() const { return err_; }

  private:
    int fd_;
    int err_;
};

// Reads the image named by the parameter, looking in the image directory
// when the name itself is not there. A Refused path is explained in refusal.
zota::maint::FileError read_image(const char* name, std::vector<std::uint8_t>* image,
                                  std::string* refusal) {
    std::string path;
    zota::maint::FileError e = zota::maint::FileError::BadName;
    if (zota::maint::resolve_host_file(name, &path))
        e = zota::maint::read_whole_file(path, zota::flash::kImageMaxBytes, image, refusal);
    if (e == zota::maint::FileError::Missing || e == zota::maint::FileError::BadName) {
        std::string fallback = std::string(kImageDirectory) + name;
        if (name[0] != '/' && zota::maint::resolve_host_file(fallback.c_str(), &path))
            e = zota::maint::read_whole_file(path, zota::flash::kImageMaxBytes, image, refusal);
    }
    return e;
}

// The ASIC revision from the firmware configuration; false on failure.
bool asic_revision(const zota_flash_target& t, std::uint32_t* revision) {
    std::array<std::uint8_t, wire::kFwConfigBytes> config{};
    if (ioctl_get_fw_config(t.port, config, t.domain, t.physical_port,
                            get_kx_instance(t.adapter)) != 0)
        return false;
    *revision = le::u32(config, wire::kFwConfigAsicRevision);
    pdebug(ZOTA_LOG_BACKEND, ZOTA_INFO, "%s:fw_config.asic_revision = 0x%x\n", __func__, *revision);
    return true;
}

// Checks a KFP image against the controller; the layout to write, or a
// recorded failure.
std::optional<zota::flash::KfpLayout> check_kfp(const zota_flash_target& t, Bytes image,
                                                std::uint32_t family) {
    std::uint32_t subtype = 0;
    std::uint32_t type = zota::flash::kfp_type(image, family, &subtype);
    pdebug(ZOTA_LOG_BACKEND, ZOTA_INFO, "%s:kfp_type = %d,kx_type = %d flash_kfp_type = %d\n",
           __func__, type, family, subtype);
    if (type == zota::flash::kImageUnknown || type != family) {
        fail_because(st::kKfpIncompatible);
        return std::nullopt;
    }
    std::uint32_t revision = 0;
    if (!asic_revision(t, &revision)) {
        fail_because(st::kFlashFailed,
                     "Failed to read the firmware configuration of the controller.");
        return std::nullopt;
    }
    if (revision > wire::kAsicRevisionLowMax && subtype != wire::kKfpSubtypeHighAsic) {
        fail_because(st::kKfpIncompatible);
        return std::nullopt;
    }
    std::string why;
    auto layout = family == zota::flash::kImageKx2 ? zota::flash::check_kx2_image(image, &why)
                                                   : zota::flash::check_kx3_image(image, &why);
    if (!layout) {
        pdebug(ZOTA_LOG_BACKEND, ZOTA_ERROR, "%s:%s\n", __func__, why.c_str());
        fail_because(st::kInvalidKfp);
    }
    return layout;
}

// What an update may write, for its progress: every component of the image
// (once for each flashed image of a KX3 file), or the Tamrin object.
// Components the adapter turns out not to need come off as they are met.
std::pair<std::uint32_t, std::uint64_t>
update_size(Bytes image, const std::optional<zota::flash::KfpLayout>& l) {
    if (!l) return {1, image.size()};
    std::uint64_t bytes = 0;
    for (const wire::ImageComponent& c : l->components)
        bytes += c.size;
    const std::uint32_t times = l->flashed_images > 1 ? l->flashed_images : 1;
    return {static_cast<std::uint32_t>(l->components.size()) * times, bytes * times};
}

} // namespace

std::uint32_t do_UpgradeFlashROM(zota_node* adapter, zota_node* action, zota_params& params) {
    if (vm_flag == 1) {
        pdebug(ZOTA_LOG_BACKEND, ZOTA_ERROR,
               "%s:Failed to Update Firmware on SR-IOV related virtual function.\n", __func__);
        return fail_because(st::kFlashOnVf);
    }
    zota_flash_target t;
    t.adapter = adapter;
    auto ports = zota::walk::instances(adapter, "iSCSIPhysicalHBA");
    if (ports.empty()) ports = zota::walk::instances(adapter, "NICPhysicalHBA");
    if (ports.empty()) return fail_because(st::kNoController);
    t.port = get_port_number(ports.front());
    t.domain = get_domain_id(action);
    t.physical_port = get_phba_port_number(action);
    t.protocol = get_the_protocol(get_kx_instance(adapter));

    const std::uint32_t family = get_kx_type(adapter);
    if (family == kKxTypeUnknown) return st::kFailed;
    if (family == kKxTypeOther) return fail_because(st::kKfpIncompatible);

    // One read: what is checked below is what is written, whatever happens
    // to the file meanwhile.
    std::vector<std::uint8_t> image;
    std::string refusal;
    if (zota::maint::FileError e = read_image(params[0], &image, &refusal);
        e != zota::maint::FileError::None) {
        pdebug(ZOTA_LOG_BACKEND, ZOTA_ERROR, "%s:image %s: %s\n", __func__, params[0],
               zota::maint::file_error_text(e));
        if (e == zota::maint::FileError::Refused)
            return fail_because(ZOTA_PATH_REFUSED, refusal.c_str());
        return fail_because(e == zota::maint::FileError::TooLarge ||
                                    e == zota::maint::FileError::Short
                                ? st::kInvalidKfp
                                : st::kCannotOpenKfp);
    }

    std::optional<zota::flash::KfpLayout> layout;
    if (family == kKxTypeTamrin) {
        std::string why;
        auto header = zota::flash::process_obj_file(image, &why);
        if (!header) {
            pdebug(ZOTA_LOG_BACKEND, ZOTA_ERROR, "%s: %s\n", __func__, why.c_str());
            pdebug(ZOTA_LOG_BACKEND, ZOTA_ERROR, "%s: Failed to process obj file\n", __func__);
            return fail_because(st::kInvalidObjFile);
        }
        pdebug(ZOTA_LOG_BACKEND, ZOTA_INFO, "%s: filesize = %d (0x%x)bytes\n", __func__,
               header->file_size, header->file_size);
        pdebug(ZOTA_LOG_BACKEND, ZOTA_INFO, "%s: revname = %s\n", __func__,
               header->revision_name.c_str());
        pdebug(ZOTA_LOG_BACKEND, ZOTA_INFO, "%s: date = %s\n", __func__, header->date.c_str());
        pdebug(ZOTA_LOG_BACKEND, ZOTA_INFO, "%s: revision = %-32s\n", __func__,
               header->revision.c_str());
    } else {
        layout = check_kfp(t, image, family);
        if (!layout) return st::kFailed;
    }

    FlashLock lock;
    if (!lock.held()) {
        if (lock.busy()) return fail_because(st::kFlashBusy);
        const std::string text =
            std::string("Cannot take the flash lock (/var/run/zotaflash.pid): ") +
            std::strerror(lock.error()) + ".";
        return fail_because(st::kFailed, text.c_str());
    }
    std::uint32_t result = 0;
    {
        // From here the flash is being changed: a signal to the process waits
        // until the image is written whole.
        zota::TerminationHold hold;
        const auto [parts, bytes] = update_size(image, layout);
        zota::progress::Scope progress("UpgradeFlashROM", parts, bytes);
        if (family == kKxTypeTamrin)
            result = flash_tamrin_image(t, image);
        else if (family == kKxTypeKx3)
            result = flash_kx3(t, image, *layout);
        else
            result = flash_kx2(t, image, *layout);
    }
    // A Tamrin whose firmware took the object without asking for a reboot
    // runs it already; every other update tells the operator to reboot.
    if (family == kKxTypeTamrin && result == kFlashWriteOk) return st::kOk;
    if (result == kFlashWriteOk || result == kFlashWriteRebootDue) {
        zota_set_last_status(st::kFirmwareUpdated, nullptr);
        return st::kOk;
    }
    if (family == kKxTypeTamrin)
        pdebug(ZOTA_LOG_BACKEND, ZOTA_ERROR, "%s: Failed to flash obj file\n", __func__);
    // The firmware's status was logged by the writer; the caller gets the
    // library's own failure, never a raw firmware byte.
    return fail_because(st::kFlashFailed);
}

// Named statuses of the NIC, port and DCB side: catalogue codes (15 +
// message index) these paths record and the driver statuses they react to.
// One meaning per name.
#pragma once

#include "zota/core/status_codes.h"

#include <cstdint>

namespace zota::nic_status {

inline constexpr std::uint32_t kRebootNow = 54;    // driver: a NIC erase needs a reboot at once
inline constexpr std::uint32_t kPortStateGet = 71; // "Failed to get port status. ..."
inline constexpr std::uint32_t kPortStateSet = 72; // "Failed to set port status. ..."
inline constexpr std::uint32_t kPortNameGet = 74;  // "Failed to get port name. ..."
inline constexpr std::uint32_t kNicParams = 92; // "Failed to obtain NIC configuration params. ..."
inline constexpr std::uint32_t kPhysicalPort = 93;   // "Failed to get physical port. ..."
inline constexpr std::uint32_t kEventLogRead = 111;  // "Failed to retrieve event log entries. ..."
inline constexpr std::uint32_t kEventLogClear = 112; // "Failed to clear event log entries. ..."
inline constexpr std::uint32_t kPersonalityGet =
    139; // "Cannot get the personality of the adapter. ..."
inline constexpr std::uint32_t kNcsiDisabled =
    144; // "Cannot set the property as NCSI status is Disabled."
inline constexpr std::uint32_t kErased = 183;
inline constexpr std::uint32_t kVnicStatus = 184; // "Failed to get vNIC status. ..."
inline constexpr std::uint32_t kVnicConfig =
    185; // "Failed to get vNIC config data. ..." // "Erased the Configuration. Please reboot ..."
inline constexpr std::uint32_t kErasePortFailed = 186;
inline constexpr std::uint32_t kEraseNicFailed = 187;
inline constexpr std::uint32_t kExtFatGet = 199;      // "Failed to get EXTFAT properties. ..."
inline constexpr std::uint32_t kExtFatCapsGet = 200;  // "... get EXTFAT Capabilities properties."
inline constexpr std::uint32_t kExtFatSet = 201;      // "Failed to set EXTFAT properties. ..."
inline constexpr std::uint32_t kExtFatCapsSet = 202;  // "... set EXTFAT Capabilities properties."
inline constexpr std::uint32_t kExtFatSnapshot = 203; // "Failed to Configure Snapshot. ..."
inline constexpr std::uint32_t kExtFatEmpty = 204; // "There is no ExtFat Data to be retreived. ..."
inline constexpr std::uint32_t kExtFatRetrieve = 205; // "Failed to RetrieveExtFAT Data. ..."
inline constexpr std::uint32_t kExtFatStrings = 206;  // "Failed to Read ExtFat String Table. ..."
inline constexpr std::uint32_t kExtFatEnable =
    210; // "Failed to Perform EnableLoggingOnAllModules."
inline constexpr std::uint32_t kExtFatDisable = 211; // "... DisableLoggingOnAllModules. ..."
inline constexpr std::uint32_t kNotSupported =
    status::kInvalidOpcode; // the firmware lacks the command
inline constexpr std::uint32_t kNcsiSetFailed = 218;
inline constexpr std::uint32_t kPhyDetails = 227;
inline constexpr std::uint32_t kLinkSpeedProps = 229;
inline constexpr std::uint32_t kRebootImmediately =
    238; // "The operation completed successfully. ..."
inline constexpr std::uint32_t kSriovGet = 240;
inline constexpr std::uint32_t kSriovSet = 241;
inline constexpr std::uint32_t kSriovKx2 = 246;
inline constexpr std::uint32_t kSriovChanged = 251;
inline constexpr std::uint32_t kUmcEnabled = status::kUmcEnabled; // driver status and message alike
inline constexpr std::uint32_t kSriovAlreadyDisabled = 253;
inline constexpr std::uint32_t kSriovAlreadyEnabled = 254;
inline constexpr std::uint32_t kVirtualFunction =
    255; // "... not supported on a SR-IOV virtual function."
inline constexpr std::uint32_t kNotThisController =
    258; // "This operation is not supported on this controller."
inline constexpr std::uint32_t kMultiChannelGet = 275;
inline constexpr std::uint32_t kMultiChannelSet = 276;
inline constexpr std::uint32_t kTamrinProfile =
    280; // a Tamrin adapter: the profile path is not used

} // namespace zota::nic_status

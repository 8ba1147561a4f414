/*
 * Turns numeric status codes into printable messages and keeps, per thread, the status of that
 * thread's most recent call. zota_status_text looks a code up in a fixed order: the library's
 * table for codes below 15, then four named codes with their own text, then the back end's
 * catalogue offset by 15, and finally the catalogue's closing catch-all entry.
 * zota_set_last_status records a code with its text, taking the looked-up message when no usable
 * text is given. zota_get_last_status copies that record out, and zota_clear_last_status resets
 * it. The only shared state is a thread_local record, so callers need no lock and no particular
 * order of calls.
 */
#include "zota/core/status.h"

#include "zota/core/zota.h"

#include <array>
#include <cstring>
#include <string_view>

namespace {

// The library's own codes, 0 to 14 (14 only marks the end of them).
// clang-format off
constexpr std::array<const char*, 15> kLibraryMessages = {
    "Success",
    "Failed",
    "Version mismatch",
    "Not Implemented",
    "Resource Busy",
    "Unknown Error",
    "Invalid Value",
    "Value out of range",
    "Invalid number of characters",
    "Parameter Missing",
    "Read only property",
    "Array length small",
    "Hierarchy Not initialised",
    "The IPAddress for the \"lo\" interface should be \"127.0.0.1\" for ZOTA daemon to start.",
    "Last Error",
};

// The back end's messages: entry i is code 15 + i. Unassigned codes stay in
// the table as null so that every other entry keeps its index.
constexpr const char* kCatalogue[] = {
    /* 15 */ "Memory allocation failed. Please check for low memory conditions.",
    /* 16 */ "Invalid value. Please use valid value.",
    /* 17 */ "System has no controller.",
    /* 18 */ "Target not found. Application internal error occurred. Please check zota2d.log file for more information.",
    /* 19 */ "Invalid instance number. Please use valid instance number.",
    /* 20 */ "Cannot add duplicate target entry as a target already exists with same target name. Please provide different target name to add another target.",
    /* 21 */ "There already exists a send target portal entry with the given IP address and port number. Please provide different ipaddress or port number to add another send target portal entry.",
    /* 22 */ "TCP Connect Failure. Please make sure that the target is enabled and operational.",
    /* 23 */ "Initiator error. Please make sure your initiator is configured and enabled at the target.",
    /* 24 */ "Authentication failure. Please make sure your initiator is properly enabled for authentication at the target.",
    /* 25 */ "Authorization failure. Please make sure you are using the correct CHAP username and secret.",
    /* 26 */ "Session already opened.",
    /* 27 */ "This Session is no longer valid.",
    /* 28 */ "Portal not found.",
    /* 29 */ "Invalid iSCSI name. Please use valid iSCSI name as per RFC 3722.",
    /* 30 */ "Insufficient buffer space obtained for the operation. Application internal error occurred. Please check zota2d.log file for more information.",
    /* 31 */ "Destination host not reachable. Please check cable and network connections and make sure IP address is valid. For more information, see Troubleshooting section in Korvex documentation.",
    /* 32 */ "An error occurred changing the DHCP setting. Please check the configuration on the network and the DHCP server.",
    /* 33 */ "Cannot delete iSCSI target with a session that is logged in. Please perform an OEMPLLogOut for the iSCSI session and the target can then be deleted.",
    /* 34 */ "Failed to get session related info, because session is in closed state.",
    /* 35 */ "Socket communication error. Could not connect to ZOTA. Please check if ZOTA service is running.",
    /* 36 */ "Invalid Secret Length. Please make sure that the secret is over 12 characters and less than 16 characters in length.",
    /* 37 */ "Initiator CHAP secret is same as target CHAP secret. Please set a different initiator CHAP secret from the target CHAP secret.",
    /* 38 */ "Cannot open the specified KFP file. Please make sure the KFP file is present in the specified path.",
    /* 39 */ "Invalid KFP file format. Please use valid KFP file.",
    /* 40 */ "Active session(s) present. Please log out of all sessions before clearing configuration. For systems booting from an iSCSI target, configuration can only be cleared using the iSCSI Prism Utility.",
    /* 41 */ "No session available to this target.",
    /* 42 */ "Failed to change IP address/Gateway settings as DHCP is Enabled. Please disable DHCP to make any changes to IP address/Gateway settings.",
    /* 43 */ "The IP address settings for the Korvex iSCSI initiator cannot be modified when there is an active iSCSI boot session. Please use the iSCSIPrism configuration utility to modify the IP address settings. No configuration changes were made to the Korvex iSCSI initiator.",
    /* 44 */ "The Korvex iSCSI initiator TCP/IP settings are not configured. Please configure the TCP/IP settings before issuing this command.",
    /* 45 */ "iSCSI is not enabled for this LogicalHBA. Please enable iSCSI before issuing this command.",
    /* 46 */ "LogicalHBA0 is always enabled. It cannot be disabled.",
    /* 47 */ "This property is non settable as there is only one NIC PCI function for this port. Currently, the entire bandwidth is allocated for this interface.",
    /* 48 */ "Cannot set the default gateway as DHCP is enabled. Please disable DHCP before setting the default gateway.",
    /* 49 */ "Gateway cannot be set as the value is not in same subnet with the IP Address.",
    /* 50 */ "Cannot set bandwidth as total bandwidth exceeds 100 percent.",
    /* 51 */ "The Link Status is Down. Please check the cable.",
    /* 52 */ "Ping failed. Please check cable and network connections and make sure that the IP address is valid. For more information, see the Troubleshooting section in Korvex documentation.",
    /* 53 */ "Backend last Error",
    /* 54 */ "Korvex firmware has been updated. Please reboot your system for the changes to take effect.",
    /* 55 */ "The IP address settings match the existing configuration. No changes have been made to the configuration.",
    /* 56 */ "The DHCP settings are already configured. No changes have been made to the existing configuration.",
    /* 57 */ "Target is logged in successfully but setting Extended Timeout (ETO) has failed. Error recovery to this session may not work as expected. Please check zota2d.log file for more information.",
    /* 58 */ "Target is logged-in successfully, but failed to rescan LUNs. Please do a manual rescan of LUNs to see all the LUNs.",
    /* 59 */ "Dump of page data in hexadecimal format.",
    /* 60 */ "Dump of PCI configuration space in hexadecimal format.",
    /* 61 */ "Failed to perform loop back test. Application internal error occurred. Please check zota2d.log file for more information.",
    /* 62 */ "Failed to perform DDR DMA test. Application internal error occurred. Please check zota2d.log file for more information.",
    /* 63 */ "Failed to dump transceiver data. Application internal error occurred. Please check zota2d.log file for more information.",
    /* 64 */ "Unable to retrieve FAT data. Application internal error occurred. Please check zota2d.log file for more information.",
    /* 65 */ "Invalid FAT file name. Please use valid FAT file name.",
    /* 66 */ "Source port number and destination port number should be same for MAC loopback, PHY loopback and one port loopback.",
    /* 67 */ "Source port number and destination port number should be different for two port loopback.",
    /* 68 */ "Duplicate IP address detected. Please check that the IP address given is not conflicting with an existing IP address in the subnet. Choose a unique IP address.",
    /* 69 */ "Setting this property is not supported in this OS.",
    /* 70 */ "A session already exists with the given ISID Qualifier. Please provide a different ISID Qualifier.",
    /* 71 */ "Failed to get port status. Application internal error occurred. Please check zota2d.log file for more information.",
    /* 72 */ "Failed to set port status. Application internal error occurred. Please check zota2d.log file for more information.",
    /* 73 */ "Failed to obtain OEM attributes. Application internal error occurred. Please check zota2d.log file for more information.",
    /* 74 */ "Failed to get port name. Application internal error occurred. Please check zota2d.log file for more information.",
    /* 75 */ "Failed to get permanent MAC address. Application internal error occurred. Please check zota2d.log file for more information.",
    /* 76 */ "There is no FAT data to be retrieved.",
    /* 77 */ "Invalid pattern value. Please provide a valid hexadecimal value.",
    /* 78 */ "Some SendTargetsPortals have failed to discover targets. Please check if all the SendTargetsPortals are available.",
    /* 79 */ "Failed to get discovery params. Application internal error occurred. Please check zota2d.log file for more information.",
    /* 80 */ "Failed to set discovery params. Application internal error occurred. Please check zota2d.log file for more information.",
    /* 81 */ "Failed to get target IDs. Application internal error occurred. Please check zota2d.log file for more information.",
    /* 82 */ "Failed to get a target. Application internal error occurred. Please check zota2d.log file for more information.",
    /* 83 */ "Failed to get the active session IDs. Application internal error occurred. Please check zota2d.log file for more information.",
    /* 84 */ "Failed to get a session. Application internal error occurred. Please check zota2d.log file for more information.",
    /* 85 */ "Cannot get session config params. Application internal error occurred. Please check zota2d.log file for more information.",
    /* 86 */ "Cannot set session config params. Application internal error occurred. Please check zota2d.log file for more information.",
    /* 87 */ "Failed to get persistent logins.",
    /* 88 */ "Invalid partition type found in the given KFP file. KFP file given may be corrupted. Please check zota2d.log file for more information.",
    /* 89 */ "Failed to get LUN info. Application internal error occurred. Please check zota2d.log file for more information.",
    /* 90 */ "Cannot get node attribute params. Application internal error occurred. Please check zota2d.log file for more information.",
    /* 91 */ "Failed to obtain session attribute params. Application internal error occurred. Please check zota2d.log file for more information.",
    /* 92 */ "Failed to obtain NIC configuration params. Application internal error occurred. Please check zota2d.log file for more information.",
    /* 93 */ "Failed to get physical port. Application internal error occurred. Please check zota2d.log file for more information.",
    /* 94 */ "Failed to obtain initiator statistics params. Application internal error occurred. Please check zota2d.log file for more information.",
    /* 95 */ "Failed to obtain initiator login statistics params. Application internal error occurred. Please check zota2d.log file for more information.",
    /* 96 */ "Cannot retrieve ARP table entries. Application internal error occurred. Please check zota2d.log file for more information.",
    /* 97 */ "Failed to retrieve interface ids. Application internal error occurred. Please check zota2d.log file for more information.",
    /* 98 */ "Cannot obtain interface info. Application internal error occurred. Please check zota2d.log file for more information.",
    /* 99 */ "Cannot retrieve route table entries. Application internal error occurred. Please check zota2d.log file for more information.",
    /* 100 */ "Cannot obtain DCBX properties. Application internal error occurred. Please check zota2d.log file for more information.",
    /* 101 */ "Cannot set DCBX properites. Application internal error occurred. Please check zota2d.log file for more information.",
    /* 102 */ "Cannot get DCBX mode. Application internal error occurred. Please check zota2d.log file for more information.",
    /* 103 */ "Cannot set DCBX mode. Application internal error occurred. Please check zota2d.log file for more information.",
    /* 104 */ "Cannot obtain LLDP properites. Application internal error occurred. Please check zota2d.log file for more information.",
    /* 105 */ "Cannot set LLDP properites. Application internal error occurred. Please check zota2d.log file for more information.",
    /* 106 */ "Cannot obtain LLDP statistics properties. Application internal error occurred. Please check zota2d.log file for more information.",
    /* 107 */ "Cannot obtain DCBX MIB params. Application internal error occurred. Please check zota2d.log file for more information.",
    /* 108 */ "Failed to obtain controller attributes. Application internal error occurred. Please check zota2d.log file for more information.",
    /* 109 */ "Failed to obtain initiator name and initiator alias. Application internal error occurred. Please check zota2d.log file for more information.",
    /* 110 */ "Failed to set initiator name and initiator alias. Application internal error occurred. Please check zota2d.log file for more information.",
    /* 111 */ "Failed to retrieve event log entries. Application internal error occurred. Please check zota2d.log file for more information.",
    /* 112 */ "Failed to clear event log entries. Application internal error occurred. Please check zota2d.log file for more information.",
    /* 113 */ "Failed to get iSCSI QoS properties. Application internal error occurred. Please check zota2d.log file for more information.",
    /* 114 */ "Failed to set iSCSI QoS properties. Application internal error occurred. Please check zota2d.log file for more information.",
    /* 115 */ "Application internal error occurred. Please check zota2d.log file for more information.",
    /* 116 */ "The target logout request did not complete because IOs were pending. Please quiesce IO to the device and re-attempt the logout.",
    /* 117 */ "Exceeded the max Session count.",
    /* 118 */ "Failed to enable/disable beacon.",
    /* 119 */ "Failed to get beacon state.",
    /* 120 */ "Cannot dump the config region for the given offset.",
    /* 121 */ "Cannot modify the ipaddress record.",
    /* 122 */ "Unable to disable DHCP.",
    /* 123 */ "Cannot set VLAN priority.",
    /* 124 */ "Unable to obtain whether target is having boot session.",
    /* 125 */ "Cannot logout the session as it is an active boot session. Please use the iSCSIPrism configuration utility to logout the session.",
    /* 126 */ "Failed to delete persistency of the session.",
    /* 127 */ "Failed to make a persistent session.",
    /* 128 */ "Cannot add/delete route table entry.",
    /* 129 */ "Cannot add/delete ARP table entry.",
    /* 130 */ "Unable to discover targets for the sendtargetportal.",
    /* 131 */ "Cannot set the Default Gateway. Application internal error occurred. Please check zota2d.log file for more information.",
    /* 132 */ "Cannot get the Default Gateway. Application internal error occurred. Please check zota2d.log file for more information.",
    /* 133 */ "BeaconDuration or StatusDuration parameter is missing. Please provide the parameter value while enabling the beacon state.",
    /* 134 */ "Firmware failed to enable DHCP.",
    /* 135 */ "Unable to flash the firmware image as there is a CRC mismatch.",
    /* 136 */ "InitiatorCHAPName and InitiatorSecret are not required in case of One way CHAP authentication method. Ignoring the values.",
    /* 137 */ "InitiatorCHAPName and InitiatorSecret are required in case of Mutual CHAP authentication method. Either InitiatorCHAPName and InitiatorSecret are not provided or invalid values are given to them. Please provide valid values for InitiatorCHAPName and InitiatorSecret.",
    /* 138 */ "Failed to change the personality of the adapter. Application internal error occurred. Please check zota2d.log file for more information.",
    /* 139 */ "Cannot get the personality of the adapter. Application internal error occurred. Please check zota2d.log file for more information.",
    /* 140 */ "Unable to obtain boot status. Application internal error occurred. Please check zota2d.log file for more information.",
    /* 141 */ "Cannot set boot status. Application internal error occurred. Please check zota2d.log file for more information.",
    /* 142 */ "Korvex personality has been changed. Please reboot your system for the changes to take effect.",
    /* 143 */ "The requested target does not exist at this address.",
    /* 144 */ "Cannot set the property as NCSI status is Disabled.",
    /* 145 */ "Invalid Value. Valid values are 0, 10 to 1000.",
    /* 146 */ "NCSI Image not Found.",
    /* 147 */ "Already Same Version Exists.",
    /* 148 */ "This Operation is not supported.",
    /* 149 */ "Beaconing is not supported on this model of Korvex controller.",
    /* 150 */ "The Personality Change attempted is not supported on this Korvex controller.",
    /* 151 */ "DCBX mode has changed. Please, reboot the system for the new mode to take effect.",
    /* 152 */ "This LoopBack type is not supported on this Korvex controller.",
    /* 153 */ "The given port is already in loopback state, only after exiting this loopback mode, a new loopback type can be applied.",
    /* 154 */ "This loopback mode is not set. Please set loopback mode using EnterLoopBackMode command before running this test.",
    /* 155 */ "Failed to add a target. Max targets are reached.",
    /* 156 */ "Failed to set permanent MAC address. Application internal error occurred. Please check zota2d.log file for more information.",
    /* 157 */ "Failed to add ApplicationTLV. Max ApplicationTLV's are reached.",
    /* 158 */ "Failed to retrieve the factory default MAC address for the given function. Application internal error occurred. Please check zota2d.log file for more information.",
    /* 159 */ "Failed to get MACAddress. Application internal error occurred. Please check zota2d.log file for more information.",
    /* 160 */ "Failed to set MACAddress. Application internal error occurred. Please check zota2d.log file for more information.",
    /* 161 */ "The KFP file given is not compatible with this controller.",
    /* 162 */ "Failed to get the controller type.",
    /* 163 */ "Login Service not available. Please make sure that the target is operational.",
    /* 164 */ "Failed to configure IP address controller has one or more iSCSI sessions open.",
    /* 165 */ "Failed to upgrade the firmware.",
    /* 166 */ "Maximum ByteCount supported for MACLoopBack is 4056.",
    /* 167 */ "PhyLoopBack is not supported on this controller.",
    /* 168 */ "Failed to disable DHCP as there are one or more iSCSI sessions open.",
    /* 169 */ "Failed to get PhysicalHBA for the given SourcePortNumber.",
    /* 170 */ "No LoopBack Mode is set on this port.",
    /* 171 */ "The specified LoopBack mode is already set.",
    /* 172 */ "UpgradeFlash is already running in some other application.",
    /* 173 */ "No active sessions are present to logout the target.",
    /* 174 */ "The Target count exceeded the configured maximum limit.",
    /* 175 */ "Failed to get the available personalities for the controller. Please check zota2d.log file for more information.",
    /* 176 */ "Failed to get the configured personality for the controller. Please check zota2d.log file for more information.",
    nullptr, // 177: unassigned
    nullptr, // 178: unassigned
    nullptr, // 179: unassigned
    nullptr, // 180: unassigned
    nullptr, // 181: unassigned
    /* 182 */ "Failed to get the adapter id. Please check zota2d.log file for more information.",
    /* 183 */ "Erased the Configuration. Please reboot your system for the changes to take effect.",
    /* 184 */ "Failed to get vNIC status. Please check zota2d.log file for more information.",
    /* 185 */ "Failed to get vNIC config data. Please check zota2d.log file for more information.",
    /* 186 */ "Failed to erase port and discovery configuration. Please check zota2d.log file for more information.",
    /* 187 */ "Failed to erase nic settings. Please check zota2d.log file for more information.",
    nullptr, // 188: unassigned
    nullptr, // 189: unassigned
    /* 190 */ "DumpTransceiverData is not supported on this model of Korvex controller.",
    /* 191 */ "Failed to obtain additional controller attributes. Application internal error occurred. Please check zota2d.log file for more information.",
    /* 192 */ "Cannot set the digest level to Preferred when the digest is default value.",
    /* 193 */ "Cannot set the digest to default when level is set to Preferred.",
    /* 194 */ "IOCTL is not supported with the current privilege level.",
    /* 195 */ "IOCTL is not supported for the VF at all.",
    /* 196 */ "Cannot delete the TargetPortal with session that is logged-in. Please perform an OEMPLLogOut for the iSCSI session and the TargetPortal can then be deleted.",
    /* 197 */ "Loopback test failed because module is not inserted for loopback test.",
    /* 198 */ "Failed to get PCI properties. Please check zota2d.log file for more information.",
    /* 199 */ "Failed to get EXTFAT properties. Please check zota2d.log file for more information.",
    /* 200 */ "Failed to get EXTFAT Capabilities properties. Please check zota2d.log file for more information.",
    /* 201 */ "Failed to set EXTFAT properties. Please check zota2d.log file for more information.",
    /* 202 */ "Failed to set EXTFAT Capabilities properties. Please check zota2d.log file for more information.",
    /* 203 */ "Failed to Configure Snapshot.Please check zota2d.log file for more information.",
    /* 204 */ "There is no ExtFat Data to be retreived. Because number of log entries are Zero.",
    /* 205 */ "Failed to RetrieveExtFAT Data. Please check zota2d.log file for more information.",
    /* 206 */ "Failed to Read ExtFat String Table. Please check zota2d.log file for more information.",
    /* 207 */ "Failed to get TXThrottel property. Please check zota2d.log file for more information.",
    /* 208 */ "Failed to set TXThrottel property. Please check zota2d.log file for more information.",
    /* 209 */ "Setting TXThrottel is not Supported on this type of adapter.",
    /* 210 */ "Failed to Perform EnableLoggingOnAllModules. Please check zota2d.log file for more information.",
    /* 211 */ "Failed to Perform DisableLoggingOnAllModules. Please check zota2d.log file for more information.",
    /* 212 */ "IOCTL Failed with Invalid Opcode. Please check zota2d.log file for more information.",
    /* 213 */ "Given TargetPortal already exist. Please given another Target IPaddress and PortNumber",
    /* 214 */ "Failed to get 10BaseT Stats. Please check zota2d.log file for more information.",
    /* 215 */ "TargetCable should be given when TestType is CrossTalk.",
    /* 216 */ "Failed to run 10BaseT SelfTest. Please check zota2d.log file for more information.",
    /* 217 */ "Failed to run RunTDR test. Please check zota2d.log file for more information.",
    /* 218 */ "Failed to set NCSI Dynamic Configuration properties. Please check zota2d.log file for more information.",
    /* 219 */ "Failed to get 10BaseT NVPValue. Please check zota2d.log file for more information.",
    /* 220 */ "Failed to Set 10BaseT NVPValue. Please check zota2d.log file for more information.",
    /* 221 */ "Failed to SetPortSpeed. Please check zota2d.log file for more information.",
    /* 222 */ "Failed to SetPortSpeed. When Mode is Force, valid speed values are 1Gb or 10Gb.",
    /* 223 */ "Failed to SetPortSpeed. DAC Cable Length is required when mode is Force.",
    /* 224 */ "Failed to SetPortSpeed. Speed is requried when Mode is Force or Auto-Negotiate.",
    /* 225 */ "Failed to SetPortSpeed. This command is not Supported on KX2 controller.",
    /* 226 */ "Failed to get LogicalLinkStatus.Please check zota2d.log file for more information.",
    /* 227 */ "Failed to get PHY Detail properties. Please check zota2d.log file for more information.",
    /* 228 */ "Failed to SetPortSpeed. Please check ANSpeedsSupported and ForceSpeedsSupported properties for supported PortSpeed values on existing PHY.",
    /* 229 */ "Failed to get link speed properties. Please check zota2d.log file for more information.",
    /* 230 */ "There is no PhysicalHBA for the given SourcePortNumber.",
    /* 231 */ "Enter LoopBack Mode failed. Please check zota2d.log file for more information.",
    /* 232 */ "Exit LoopBack Mode failed. Please check zota2d.log file for more information.",
    /* 233 */ "Failed to get LoopBack Mode. Please check zota2d.log file for more information.",
    /* 234 */ "Firmware update cannot be performed on a SR-IOV virtual function.",
    /* 235 */ "Failed set Beacon. Beacon operation is already in active state.",
    /* 236 */ "Login command failed. Please check zota2d.log file for more information.",
    nullptr, // 237: unassigned
    /* 238 */ "The operation completed successfully. Please reboot the machine immediately in order to avoid inconsistent behaviour.",
    /* 239 */ "Given port speed settings are already configured. No changes done.",
    /* 240 */ "Failed to get SRIOV state for the interface. Please check zota2d.log file for more information.",
    /* 241 */ "Failed to set SRIOV state for the interface. Please check zota2d.log file for more information.",
    /* 242 */ "Failed to login due to mismatch in CRC Configuration.",
    /* 243 */ "Beacon is already in disabled state.",
    /* 244 */ "Failed to add route entries. Exceed maximum manual route entries.",
    /* 245 */ "Failed to get current MACAddress. Please check zota2d.log file for more information.",
    /* 246 */ "Failed to change the SRIOVState. This operation is not supported on QR55120 controller.",
    /* 247 */ "Failed to perform loop back test. An error occurred in the transmit path of the loopback test.",
    /* 248 */ "Failed to perform loop back test. An error occurred in the receive path of the loopback test.",
    /* 249 */ "Failed to perform loop back test. Data integrity failure in the transmitted vs received packet.",
    /* 250 */ "Failed to perform loop back test. Timed out on loopback test.",
    /* 251 */ "Changed the SRIOV state successfully. Please reboot the machine for changes to take effect.",
    /* 252 */ "Enabling SRIOV is not supported when UMC is enabled.",
    /* 253 */ "SRIOV is already in disabled state. No changes done.",
    /* 254 */ "SRIOV is already in enabled state. No changes done.",
    /* 255 */ "Performed operation is not supported on a SR-IOV virtual function.",
    /* 256 */ "Invalid file name given. Please provide valid file name.",
    /* 257 */ "Failed to set this session as boot target. Please check zota2d.log file for more information.",
    /* 258 */ "This operation is not supported on this controller.",
    /* 259 */ "When vNIC is Enabled 1GB port speed is not supported.",
    /* 260 */ "Failed to set the property. Setting specified VF property is not supported.",
    /* 261 */ "The image is incompatibale for the controller.",
    /* 262 */ "Invalid file format. Please use the valid file and check zota2d.log file for more information.",
    /* 263 */ "Firmware download completed but failed to get ActiveFirmwareVersion and FirmwareVersionOnFlash properties. Please check zota2d.log file for more information.",
    /* 264 */ "Failed to get core dump properties. Please check zota2d.log file for more information.",
    /* 265 */ "Failed to get core dump component properties. Please check zota2d.log file for more information.",
    /* 266 */ "Failed to get core dump segment properties. Please check zota2d.log file for more information.",
    /* 267 */ "There are no components to retrieve core dump. Please check zota2d.log file for more information.",
    /* 268 */ "Failed to get core dump segment. Please check zota2d.log file for more information.",
    /* 269 */ "Failed to create core dump file. Please check zota2d.log file for more information.",
    /* 270 */ "No data avaialable to read.",
    /* 271 */ "Configuring Network boot is not supported on this function.",
    /* 272 */ "Give Network Boot method is not supported.",
    /* 273 */ "Failed to configure NetworkBoot. When NetworkBootState is enabled, need to provide valid NetworkBootMethod.",
    /* 274 */ "MultiChannel state change. Please reboot your system for the changes to take effect.",
    /* 275 */ "Failed to get multi channel state. Please check zota2d.log file for more information.",
    /* 276 */ "Failed to set multi channel state. Please check zota2d.log file for more information.",
    /* 277 */ "Configuring channel parameter is not supported when LogicalLinkState is disabled.",
    /* 278 */ "Configuring LPVID is not supported for Storage functions.",
    /* 279 */ "Failed to configure QoS.Min Bandwidth is greater then Max Bandwidth.",
    /* 280 */ "Failed to get CurrentPersonality. Try old Profile Config IOCTL.",
    /* 281 */ "Configuring Multi Channel is not supported on given adapter.",
    /* 282 */ "ARM pass through IOCTL failed, because ARM timedout.",
    /* 283 */ "Failed to get capabilities. Please check zota2d.log file for more information.",
    /* 284 */ "Failed to get reset needed. Please check zota2d.log file for more information.",
    /* 285 */ "Failed to execute command. Please specify ChannelType.",
    /* 286 */ "Failed to execute command. Given channel type is not supported.",
    /* 287 */ "Error",
};
// clang-format on

constexpr std::uint32_t kFirstCatalogueCode = 15;
// Counts the entries of the C array from its byte size, so the count follows the table as lines
// are added or removed. Here it comes to 273: codes 15 through 287 inclusive, with the null
// placeholders included.
constexpr std::size_t kCatalogueSize = sizeof(kCatalogue) / sizeof(kCatalogue[0]);
// Fails the build if an entry is added or dropped without the table still ending at code 287.
// Because lookups compute the index by subtracting 15, one missing line would shift every later
// code onto its neighbour's message. For example, code 287 would no longer reach "Error" at index
// 272. The assertion catches this at compile time instead of giving wrong text at run time.
static_assert(kCatalogueSize == 287 - kFirstCatalogueCode + 1, "catalogue ends at code 287");

// What an unassigned or out-of-range code answers: the catalogue's own
// catch-all text, so a caller always has something printable under the code
// it was given.
constexpr const char* kGenericText = kCatalogue[kCatalogueSize - 1];

// The last status belongs to the thread that failed, as errno does: a client
// reads the explanation of its own call, never another thread's. Handlers run
// on their caller's thread, so what they record reaches that caller.
struct LastStatus {
    // The code last recorded on this thread. It starts at 0 on every new thread, so a thread that
    // has recorded nothing reads as success.
    std::uint32_t code = 0;
    // The message recorded with the code, always NUL-terminated within the array. It starts
    // all-zero, so a fresh thread reads an empty string. Messages longer than the array, minus its
    // terminator, are cut to fit when stored.
    char text[kLastStatusBytes] = {};
};

// Hands out the calling thread's own record. Every set, get and clear goes through here, so each
// thread sees only its own status.
LastStatus& last_status() {
    // A function-local thread_local is created the first time each thread calls this function and
    // lives until that thread ends. Two threads calling set at the same time write two separate
    // records, which is why no mutex guards it.
    thread_local LastStatus s;
    return s;
}

} // namespace

// Never returns null, for any 32-bit code. Every branch ends in a string literal or a non-null
// table entry. Null catalogue slots and codes beyond 287 fall through to the catch-all text, so
// callers can print the result directly without checking it.
const char* zota_status_text(std::uint32_t code) {
    // Codes 0 to 14 index the library table directly, since its size is 15. For example, code 6
    // gives "Invalid Value" and code 12 gives "Hierarchy Not initialised". This check runs first,
    // so none of the later branches ever sees a code below 15.
    if (code < kLibraryMessages.size()) return kLibraryMessages[code];
    // The four named codes are tested only after the library range, so any of them below 15 would
    // be answered by the library table instead of by its text here. These four are also checked
    // before the catalogue, so their text wins over any catalogue entry at the same number.
    if (code == ZOTA_PORTS_CHANGED)
        return "The adapter's NIC ports changed. The command was not sent; retry once the "
               "adapter list has been read again.";
    // Returns the text for ZOTA_PATH_REFUSED. Like the branch before it, this is a literal with
    // static storage, so the returned pointer stays valid for the life of the program.
    if (code == ZOTA_PATH_REFUSED)
        return "The file path was refused: it leads outside the host root or through a symbolic "
               "link that another user could have planted.";
    // Returns the text for ZOTA_NOT_READ. The message tells the caller that the library reads the
    // adapter or port again at the next refresh.
    if (code == ZOTA_NOT_READ)
        return "This adapter or port could not be read from the adapter. The library reads it "
               "again at the next refresh.";
    // Returns the text for ZOTA_APPLIED_NOT_READ_BACK. The message tells the caller that the
    // change was applied even though it could not be read back, so the caller should read the
    // settings again.
    if (code == ZOTA_APPLIED_NOT_READ_BACK)
        return "The change was applied, but the adapter's settings could not be read back. Read "
               "them again to see what the adapter holds now.";
    // Here the code is at least 15, because smaller codes returned above. So the unsigned
    // subtraction cannot wrap, and index is simply the position in the catalogue. For example,
    // code 20 gives index 5, the duplicate-target message, and code 177 gives index 162, a null
    // placeholder.
    std::size_t index = code - kFirstCatalogueCode;
    // Two cases fall through to the catch-all: an index at or beyond 273 (any code from 288 up)
    // and a null placeholder (codes 177 to 181, 188, 189 and 237). Both answer the same generic
    // text instead of returning null.
    if (index < kCatalogueSize && kCatalogue[index] != nullptr) return kCatalogue[index];
    return kGenericText;
}

// Stores the code and its message in the calling thread's record, replacing whatever was there. A
// caller may pass its own text to explain a specific failure, or pass null and let the catalogue
// supply the standard wording. The text is copied, so the caller's buffer may be freed or reused
// right after this returns.
void zota_set_last_status(std::uint32_t code, const char* text) {
    // A failure always carries a message: no text, or an empty one, takes
    // the code's own from the catalogue.
    const bool given = text != nullptr && (*text != '\0' || code == 0);
    // The message comes from one of two places. Given text is used when it is non-null and either
    // non-empty or paired with code 0. Otherwise the code's own text is looked up. For example,
    // (7, "") stores "Value out of range", (0, "") stores an empty message, and (0, nullptr)
    // stores "Success".
    std::string_view msg =
        given ? std::string_view(text) : std::string_view(zota_status_text(code));
    // Cuts the message to at most kLastStatusBytes - 1 bytes, so the terminator written below
    // always fits inside the array. For example, a 300-byte message into a 256-byte record keeps
    // its first 255 bytes. Shorter messages pass through unchanged.
    if (msg.size() > kLastStatusBytes - 1) msg = msg.substr(0, kLastStatusBytes - 1);
    // Looks up the record only after the message has been chosen and trimmed. The lookup by
    // zota_status_text touches no per-thread state, so the order of these steps does not matter to
    // it.
    LastStatus& s = last_status();
    // Stores the code as given, even when the text came from elsewhere. A reader therefore always
    // gets back the exact number that was passed in, including unassigned codes that show the
    // generic text.
    s.code = code;
    // Copies exactly the trimmed length. The bytes come from the caller's text or from static
    // catalogue storage, never from a pointer kept for later, so the record does not depend on the
    // caller's buffer once this returns.
    std::memcpy(s.text, msg.data(), msg.size());
    // Terminates right after the copied bytes. Because of the trim above, msg.size() is at most
    // kLastStatusBytes - 1, so this index stays inside the array even for the longest message.
    s.text[msg.size()] = '\0';
}

// Reads the calling thread's record. Either output may be null to skip it, so a caller wanting
// only the code can pass a null buffer. What it returns is what this thread last set, or code 0
// with empty text if the thread never set anything or last cleared.
void zota_get_last_status(std::uint32_t* code, char* buffer) {
    // Uses the same per-thread record that set and clear use. A status recorded on another thread
    // is never visible here.
    LastStatus& s = last_status();
    // Writes the code only when the caller asked for it.
    if (code) *code = s.code;
    // Copies the full kLastStatusBytes every time, not just up to the terminator. The caller's
    // buffer must therefore hold at least that many bytes, however short the message is. The
    // terminated message is always within those bytes, so the result reads as a normal C string.
    if (buffer) std::memcpy(buffer, s.text, kLastStatusBytes);
}

// Resets this thread's record to code 0 with an empty message. This differs from
// zota_set_last_status(0, nullptr), which would store the text "Success" instead of leaving the
// message empty.
void zota_clear_last_status() {
    // Touches only the calling thread's record, so clearing here leaves other threads' pending
    // statuses intact.
    LastStatus& s = last_status();
    // Clearing only the first byte is enough to make the stored text read as empty, since readers
    // stop at the terminator. Bytes after it keep their old contents until a later set overwrites
    // them.
    s.code = 0;
    s.text[0] = '\0';
}

// The controls module's data: the GUIDs of the driver's own property sets and the two writable globals.
#include "controls/hy_ctrl.h"

const GUID PROPSETID_VENDOR_CONTROL = {
    0x0590d4c0, 0xb6d6, 0x11d2, {0x9d, 0x67, 0x00, 0xa0, 0xcc, 0x24, 0x24, 0x99}};
const GUID PROPSETID_HEI_CONTROL = {
    0x3e655a40, 0xcc08, 0x11d2, {0x9d, 0x67, 0x00, 0xa0, 0xcc, 0x24, 0x24, 0x99}};
const GUID PROPSETID_CAMERACONTROL_0 = {
    0xcfa88121, 0xffc6, 0x11d2, {0x9d, 0x68, 0x00, 0x10, 0x4b, 0x6d, 0xc9, 0xc2}};
const GUID PROPSETID_PROCAMP_0 = {
    0xcfa88120, 0xffc6, 0x11d2, {0x9d, 0x68, 0x00, 0x10, 0x4b, 0x6d, 0xc9, 0xc2}};
const GUID PROPSETID_CAMERACONTROL_1 = {
    0xf5ab755e, 0x1c3e, 0x424d, {0xa0, 0xe6, 0xd3, 0xa2, 0xbc, 0x62, 0x27, 0x9d}};
const GUID PROPSETID_PROCAMP_1 = {
    0x77b0efd3, 0x9b3e, 0x4d1d, {0xb6, 0x91, 0x9b, 0x14, 0x9c, 0x6a, 0x85, 0xd7}};

namespace {
constexpr LONG kTransferInterfaceAtLoad = 1;
constexpr KSPROPERTY_STEPPING_LONG kCompressionRangeAtLoad = {1, 0, {0, 1}};
}  // namespace

// Written by a transfer-interface set of -1 with a valid DefaultInterface; read by every such set.
LONG TransferInterfaceDefault = kTransferInterfaceAtLoad;
// Maximum written by VideoCompression::SetCamera; read through the quality item's table by the stream class.
KSPROPERTY_STEPPING_LONG CompressionRangeAndStep = kCompressionRangeAtLoad;

void ResetControlsModuleData() {
  TransferInterfaceDefault = kTransferInterfaceAtLoad;
  CompressionRangeAndStep = kCompressionRangeAtLoad;
}

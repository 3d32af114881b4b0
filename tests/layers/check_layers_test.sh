#!/usr/bin/env bash
# Runs the layer check on a tree of empty modules with one include added per case, and compares its exit
# status (0 clean, 1 wrong-way include) and whether it warns (nothing warns now: every rule is an error).
set -uo pipefail
check=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# file, the header it includes, expected exit status, expected warning (1: yes)
cases=(
  "stream/a.cpp adapter/usbvc_adapter.h 1 0"
  "stream/a.cpp controls/hy_ctrl.h 1 0"
  "controls/a.cpp stream/usbvc_stream.h 1 0"
  "camdevice/a.cpp adapter/usbvc_adapter.h 1 0"
  "camdevice/a.h stream/usbvc_stream.h 1 0"
  "adapter/a.cpp driver/usb_vcap.h 1 0"
  "isp/a.cpp camdevice/usbvc_camdevice.h 1 0"
  "platform/kernel/a.cpp isp/clr_conv.h 1 0"
  "platform/usb/a.cpp sim/sim_camera.h 1 0"
  "sim/a.cpp isp/tessel_bits.h 1 0"
  "sim/a.cpp camdevice/usbvc_camdevice.h 1 0"
  "sim/a.cpp tools/cli.h 1 0"
  "driver/a.cpp adapter/usbvc_adapter.h 0 0"
  "driver/a.cpp isp/clr_conv.h 0 0"
  "adapter/a.cpp stream/usbvc_stream.h 0 0"
  "adapter/a.cpp controls/hy_ctrl.h 0 0"
  "stream/a.cpp camdevice/device_context.h 0 0"
  "controls/a.cpp camdevice/usbvc_camdevice.h 0 0"
  "camdevice/a.cpp isp/clr_conv.h 0 0"
  "isp/a.cpp platform/kernel/types.h 0 0"
  "sim/a.cpp isp/clr_conv.h 0 0"
  "sim/a.cpp isp/jpeg_bayer_tables.h 0 0"
  "sim/a.cpp platform/usb/backend.h 0 0"
  "stream/a.cpp gtest/gtest.h 0 0"
  "tools/a.cpp adapter/usbvc_adapter.h 1 0"
  "tools/a.cpp sim/sim_camera.h 1 0"
  "tools/a.cpp platform/streamclass/stream_device.h 1 0"
  "tools/a.cpp include/orvcam/properties.h 0 0"
  "lib/camera/a.cpp driver/usb_vcap.h 0 0"
  "lib/camera/a.cpp sim/sim_camera.h 0 0"
  "platform/kernel/a.h include/orvcam/status.h 0 0"
  "include/orvcam/a.h isp/clr_conv.h 1 0"
  "testkit/a.cpp driver/usb_vcap.h 0 0"
  "testkit/a.cpp lib/camera/driver_load.h 0 0"
  "testkit/a.cpp sim/sim_camera.h 0 0"
  "testkit/a.cpp platform/usb/backend.h 0 0"
  "testkit/a.cpp tools/cli.h 1 0"
  "driver/a.cpp testkit/testkit.h 1 0"
  "isp/a.cpp testkit/scripted_backend.h 1 0"
  "platform/kernel/a.cpp testkit/driver_loading.h 1 0"
  "sim/a.cpp testkit/scripted_backend.h 1 0"
  "lib/camera/a.cpp testkit/testkit.h 1 0"
  "tools/a.cpp testkit/testkit.h 1 0"
)

failures=0
for entry in "${cases[@]}"; do
  read -r file header status warns <<<"$entry"
  tree="$work/tree"
  rm -rf "$tree"
  for dir in driver adapter stream controls camdevice isp platform/kernel platform/usb sim tools lib/camera include/orvcam testkit; do
    mkdir -p "$tree/$dir"
  done
  printf '#include <atomic>\n#include "%s"\n' "$header" >"$tree/$file"
  output=$("$check" "$tree" 2>&1)
  got=$?
  warned=0
  grep -q '^warning:' <<<"$output" && warned=1
  if [[ $got != "$status" || $warned != "$warns" ]]; then
    echo "FAIL: $file including $header: exit $got (expected $status), warning $warned (expected $warns)"
    echo "$output"
    failures=$((failures + 1))
  fi
done

echo "${#cases[@]} cases, $failures failed"
((failures == 0))

#!/usr/bin/env bash
# Runs the layer check on a small tree (one header per layer, every folder the check knows) with one include
# added per case, and compares its exit status: 0 clean, 1 a wrong-way include (or a folder without a rule).
set -uo pipefail
check=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# The headers every tree holds: what the cases' includes can name.
headers=(
  driver/usb_vcap.h adapter/usbvc_adapter.h stream/usbvc_stream.h controls/hy_ctrl.h
  camdevice/usbvc_camdevice.h camdevice/device_context.h isp/clr_conv.h isp/tessel_bits.h
  isp/jpeg_bayer_tables.h platform/kernel/types.h platform/usb/backend.h
  platform/streamclass/stream_device.h sim/sim_camera.h include/orvcam/orvcam.h include/orvcam/camera.hpp
  include/orvcam/properties.h include/orvcam/status.h lib/camera/camera.h lib/camera/driver_camera.h
  tools/cli.h tools/text.h tools/output/frame_sink.h tools/usbsim/testbed.h tests/support/fixtures.h
  testkit/testkit.h lib/camera/driver_load.h
)

# file, the include as written (quoted when it carries no <> or ""), expected exit status
cases=(
  # The test kit reaches everything beneath the programs; only tests, benchmarks and fuzz targets include it.
  "testkit/a.cpp driver/usb_vcap.h 0"
  "testkit/a.cpp lib/camera/driver_load.h 0"
  "testkit/a.cpp sim/sim_camera.h 0"
  "testkit/a.cpp tools/cli.h 1"
  "driver/a.cpp testkit/testkit.h 1"
  "sim/a.cpp testkit/testkit.h 1"
  "lib/camera/a.cpp testkit/testkit.h 1"
  "tools/a.cpp testkit/testkit.h 1"
  "tests/a.cpp testkit/testkit.h 0"
  # The driver's stack.
  "stream/a.cpp adapter/usbvc_adapter.h 1"
  "stream/a.cpp controls/hy_ctrl.h 1"
  "controls/a.cpp stream/usbvc_stream.h 1"
  "camdevice/a.cpp adapter/usbvc_adapter.h 1"
  "camdevice/a.h stream/usbvc_stream.h 1"
  "adapter/a.cpp driver/usb_vcap.h 1"
  "isp/a.cpp camdevice/usbvc_camdevice.h 1"
  "platform/kernel/a.cpp isp/clr_conv.h 1"
  "platform/usb/a.cpp sim/sim_camera.h 1"
  "driver/a.cpp lib/camera/camera.h 1"
  "driver/a.cpp adapter/usbvc_adapter.h 0"
  "driver/a.cpp isp/clr_conv.h 0"
  "adapter/a.cpp stream/usbvc_stream.h 0"
  "adapter/a.cpp controls/hy_ctrl.h 0"
  "stream/a.cpp camdevice/device_context.h 0"
  "controls/a.cpp camdevice/usbvc_camdevice.h 0"
  "camdevice/a.cpp isp/clr_conv.h 0"
  "isp/a.cpp platform/kernel/types.h 0"
  "stream/a.cpp usbvc_stream.h 0"
  "stream/a.cpp <gtest/gtest.h> 0"
  "platform/kernel/a.h include/orvcam/status.h 0"
  # The simulator.
  "sim/a.cpp isp/tessel_bits.h 1"
  "sim/a.cpp camdevice/usbvc_camdevice.h 1"
  "sim/a.cpp tools/cli.h 1"
  "sim/a.cpp isp/clr_conv.h 0"
  "sim/a.cpp isp/jpeg_bayer_tables.h 0"
  "sim/a.cpp platform/usb/backend.h 0"
  # The library reaches everything beneath the programs.
  "lib/camera/a.cpp driver/usb_vcap.h 0"
  "lib/camera/a.cpp sim/sim_camera.h 0"
  "lib/camera/a.cpp platform/usb/backend.h 0"
  "lib/camera/a.cpp include/orvcam/orvcam.h 0"
  "lib/camera/a.cpp camera.h 0"
  "lib/camera/a.cpp tools/cli.h 1"
  # The public headers; the installed API includes only itself.
  "include/orvcam/a.h isp/clr_conv.h 1"
  "include/orvcam/a.h status.h 0"
  "include/orvcam/camera.hpp orvcam.h 0"
  "include/orvcam/camera.hpp status.h 1"
  "include/orvcam/orvcam.h include/orvcam/properties.h 1"
  # The program: the installed API however spelled, and its own headers.
  "tools/a.cpp include/orvcam/orvcam.h 0"
  "tools/a.cpp include/orvcam/camera.hpp 0"
  "tools/a.cpp orvcam/orvcam.h 0"
  "tools/a.cpp <orvcam/camera.hpp> 0"
  "tools/a.cpp cli.h 0"
  "tools/a.cpp output/frame_sink.h 0"
  "tools/output/a.cpp tools/text.h 0"
  "tools/output/a.cpp ../cli.h 0"
  "tools/output/a.cpp frame_sink.h 0"
  "tools/a.cpp <png.h> 0"
  "tools/a.cpp adapter/usbvc_adapter.h 1"
  "tools/a.cpp sim/sim_camera.h 1"
  "tools/a.cpp platform/streamclass/stream_device.h 1"
  "tools/a.cpp include/orvcam/properties.h 1"
  "tools/a.cpp include/orvcam/status.h 1"
  "tools/a.cpp lib/camera/camera.h 1"
  "tools/a.cpp camera/camera.h 1"
  "tools/a.cpp <camera/camera.h> 1"
  "tools/output/a.cpp ../../lib/camera/camera.h 1"
  "tools/a.cpp tools/usbsim/testbed.h 1"
  "tools/a.cpp tests/support/fixtures.h 1"
  # orvcam-usbsim: the installed API, the simulated camera and its own headers.
  "tools/usbsim/a.cpp include/orvcam/orvcam.h 0"
  "tools/usbsim/a.cpp sim/sim_camera.h 0"
  "tools/usbsim/a.cpp testbed.h 0"
  "tools/usbsim/a.cpp tools/usbsim/testbed.h 0"
  "tools/usbsim/a.cpp platform/usb/backend.h 1"
  "tools/usbsim/a.cpp lib/camera/driver_camera.h 1"
  "tools/usbsim/a.cpp tools/cli.h 1"
  "tools/usbsim/a.cpp include/orvcam/status.h 1"
  # The examples build against the installed API alone.
  "examples/a.cpp <orvcam/camera.hpp> 0"
  "examples/a.c orvcam/orvcam.h 0"
  "examples/a.cpp sim/sim_camera.h 1"
  "examples/a.cpp lib/camera/camera.h 1"
  # Tests, benchmarks and fuzz targets reach everything.
  "tests/a.cpp lib/camera/camera.h 0"
  "tests/tools/a.cpp tools/cli.h 0"
  "bench/a.cpp driver/usb_vcap.h 0"
  "fuzz/a.cpp tools/cli.h 0"
  # No folder is exempt: one without a rule fails.
  "plugins/a.cpp include/orvcam/orvcam.h 1"
)

tree="$work/tree"
for header in "${headers[@]}"; do
  mkdir -p "$tree/$(dirname "$header")"
  : >"$tree/$header"
done

failures=0
for entry in "${cases[@]}"; do
  read -r file include status <<<"$entry"
  [[ $include == \<* || $include == \"* ]] || include="\"$include\""
  mkdir -p "$tree/$(dirname "$file")"
  printf '#include <atomic>\n#include %s\n' "$include" >"$tree/$file"
  output=$("$check" "$tree" 2>&1)
  got=$?
  # The tree as it was for the next case: a standard header emptied again, any other file removed.
  if [[ " ${headers[*]} " == *" $file "* ]]; then : >"$tree/$file"; else rm -f "$tree/$file"; fi
  if [[ $got != "$status" ]]; then
    echo "FAIL: $file including $include: exit $got (expected $status)"
    echo "$output"
    failures=$((failures + 1))
  fi
done

echo "${#cases[@]} cases, $failures failed"
((failures == 0))

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/render/render_device.h"
#include "render/frame/device_changes.h"

namespace engine::testing {
namespace {

class RecordingHost : public DeviceChangeHost {
 public:
  void RestoreWindow() override { calls.push_back("restore"); }
  bool WindowExclusive() const override { return exclusive; }
  void SuspendDeviceUsers() override { calls.push_back("suspend"); }
  void ResumeDeviceUsers() override { calls.push_back("resume"); }
  void DeviceChanged() override { calls.push_back("changed"); }
  void DisplayUpdate() override { calls.push_back("display"); }
  void RecreateOutput() override { calls.push_back("recreate"); }
  bool exclusive = false;
  std::vector<std::string> calls;
};

using Calls = std::vector<std::string>;

TEST(DeviceChangesTest, EveryRequestRunsInTheFixedOrderAndNotifiesOnce) {
  platform::RenderDevice device{640, 360};
  RecordingHost host;
  DeviceChangeRequests r;
  r.restorePending = r.resetPending = r.modePending = r.syncCheckPending = 1;
  r.presentationCapability = false;  // wanted mode 1 differs: a resize follows in the same call
  r.outputWidth = 800;
  r.outputHeight = 600;
  ApplyDeviceChanges(&device, r, host);
  EXPECT_EQ(host.calls, (Calls{"restore", "suspend", "resume", "restore", "suspend", "resume", "suspend",
                               "resume", "changed"}));
  EXPECT_EQ(device.OutputWidth(), 800);
  EXPECT_EQ(r.presentationMode, 1);
  EXPECT_EQ(r.restorePending, 1) << "a resize restores the window at the next call";
  EXPECT_EQ(r.resizePending + r.resetPending + r.modePending + r.syncCheckPending + r.deviceChanged, 0);
  EXPECT_FALSE(device.RenderLock()->IsHeld());
}

TEST(DeviceChangesTest, AnExclusiveWindowKeepsTheDeviceButStillNotifiesAndFailedResetsAreDropped) {
  platform::RenderDevice device{640, 360};
  RecordingHost host;
  host.exclusive = true;
  DeviceChangeRequests r;
  r.resetPending = 1;
  r.modePending = 1;
  ApplyDeviceChanges(&device, r, host);
  EXPECT_EQ(host.calls, (Calls{"suspend", "resume", "changed"}));
  EXPECT_EQ(device.OutputWidth(), 640);

  host.calls.clear();
  host.exclusive = false;
  r.resizePending = 1;
  r.outputWidth = 0;  // refused by the device
  ApplyDeviceChanges(&device, r, host);
  EXPECT_TRUE(host.calls.empty());
  EXPECT_EQ(r.resizePending, 0) << "not retried unless asked again";
  EXPECT_EQ(r.restorePending, 0);
}

TEST(DeviceChangesTest, CheckBeforeTheFrameReportsPendingRequests) {
  platform::RenderDevice device{640, 360};
  RecordingHost host;
  DeviceChangeRequests r;
  EXPECT_FALSE(CheckDeviceEvents(&device, r, host));
  r.recreatePending = 1;
  r.displayChangePending = 1;
  EXPECT_TRUE(CheckDeviceEvents(&device, r, host));
  EXPECT_EQ(host.calls, (Calls{"suspend", "recreate", "resume", "display"}));
  EXPECT_EQ(r.restorePending, 1);
  EXPECT_EQ(r.recreatePending + r.displayChangePending, 0);
}

}  // namespace
}  // namespace engine::testing

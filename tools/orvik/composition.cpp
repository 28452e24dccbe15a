/*
 * Puts the command line together: the full command registry under its help headings, the demo's
 * roads in order, and the functions that start what a run brings up beside the app. Each beginArea
 * call applies only to the commands added after it. A command added later under the same name
 * replaces the earlier one in place, so the order of the Add calls decides both how `help` lists
 * the commands and which handler a name ends up with.
 */
#include "tools/orvik/composition.h"

#include "platform/net/loopback_server.h"
#include "tools/orvik/analytics_commands.h"
#include "tools/orvik/app_commands.h"
#include "tools/orvik/app_demo.h"
#include "tools/orvik/cloud_commands.h"
#include "tools/orvik/demo.h"
#include "tools/orvik/device_commands.h"
#include "tools/orvik/file_commands.h"
#include "tools/orvik/im_commands.h"
#include "tools/orvik/lifecycle_commands.h"
#include "tools/orvik/object_commands.h"
#include "tools/orvik/peer_commands.h"
#include "tools/orvik/push_commands.h"
#include "tools/orvik/qqreport_commands.h"
#include "tools/orvik/query_commands.h"
#include "tools/orvik/screen_commands.h"
#include "tools/orvik/share_demo.h"
#include "tools/orvik/weibo_commands.h"

namespace orvik::cli {

namespace {

// Serves the folder's files from a loopback server. The folder is set before the server starts,
// and a failure at either step comes back as the error instead of a server.
platform::Result<std::shared_ptr<platform::LoopbackServer>> ServeSite(
    const std::filesystem::path& folder) {
  auto server = std::make_shared<platform::LoopbackServer>();
  if (auto s = server->serveDirectory(folder.string()); !s.ok()) return s.error();
  if (auto s = server->start(); !s.ok()) return s.error();
  return server;
}

}  // namespace

CommandRegistry DefaultCommands() {
  CommandRegistry registry;
  registry.beginArea("The device");
  AddDeviceCommands(registry);
  registry.beginArea("The app");
  // After the device's: the app's `wait` and `show` take their places.
  AddAppCommands(registry);
  // Each heading covers every Add call up to the next beginArea, so the several calls under one
  // heading are listed together.
  registry.beginArea("Life cycle and push");
  AddLifecycleCommands(registry);
  AddPushCommands(registry);
  registry.beginArea("Peer apps");
  AddPeerCommands(registry);
  AddWeiboCommands(registry);
  registry.beginArea("The cloud");
  AddCloudCommands(registry);
  AddObjectCommands(registry);
  AddQueryCommands(registry);
  AddFileCommands(registry);
  AddImCommands(registry);
  registry.beginArea("Analytics and crashes");
  AddAnalyticsCommands(registry);
  registry.beginArea("QQ usage reporting");
  AddQQReportCommands(registry);
  registry.beginArea("Pictures of the screen");
  AddScreenCommands(registry);
  registry.beginArea("The run");
  AddGeneralCommands(registry);
  return registry;
}

// Each part function is called once, and its roads are appended in the order of this list, which
// is the order the demo runs them in.
std::vector<DemoRoad> DemoRoads() {
  std::vector<DemoRoad> roads;
  // The Weibo road without the Weibo app runs before the share roads install
  // the simulated Weibo app.
  for (auto part : {DeviceDemoRoads, CloudDemoRoads, QueryDemoRoads, FileDemoRoads, AppDemoRoads,
                    ScreenDemoRoads, WeiboWebDemoRoads, ShareDemoRoads, QQReportDemoRoads,
                    PushDemoRoads, AnalyticsDemoRoads, ImDemoRoads})
    for (auto& road : part()) roads.push_back(std::move(road));
  return roads;
}

// The two sets of web services start in order; if the first fails, its status is returned and the
// second is never started.
ServiceStarters DefaultServiceStarters() {
  ServiceStarters starters;
  starters.peers = {{"wechat", StartWeChatPeer}, {"qq", StartQQPeer}, {"weibo", StartWeiboPeer}};
  starters.webServices = [](RunContext& context) {
    if (auto s = StartTencentWebServices(context); !s.ok()) return s;
    return StartWeiboWebServices(context);
  };
  // The starters are plain function values, so a run that never asks for a service never calls its
  // starter.
  starters.embeddedCloud = StartEmbeddedCloud;
  starters.serveSite = ServeSite;
  // Started by the first picture of the screen only: a run that takes none
  // never waits for a browser.
  starters.pagePainter = StartPagePainter;
  return starters;
}

}  // namespace orvik::cli

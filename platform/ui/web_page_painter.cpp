/*
 * Gives painters a default read that always fails, and keeps one weak slot per device, reached
 * through the device's host context, for the painter that web views read pages with. The mutex
 * guards only the slot; painter() returns a strong pointer or null once the painter has ended.
 */
#include "platform/ui/web_page_painter.h"

#include "platform/device/app_context.h"
#include "platform/device/device.h"

namespace platform {

Result<WebPageReading> WebPagePainter::read(const WebPagePaintRequest& /*request*/) {
  return Error::WithMessage("OrvikWebPagePainterErrorDomain", 1,
                            "this page painter does not read pages");
}

std::shared_ptr<DevicePagePainter> DevicePagePainter::ofDevice(Device& device) {
  return device.hostContext()->get<DevicePagePainter>();
}

std::shared_ptr<DevicePagePainter> DevicePagePainter::current() {
  auto device = Device::current();
  return device ? ofDevice(*device) : nullptr;
}

void DevicePagePainter::attach(std::weak_ptr<WebPagePainter> painter) {
  std::lock_guard lock(mu_);
  painter_ = std::move(painter);
}

std::shared_ptr<WebPagePainter> DevicePagePainter::painter() const {
  std::lock_guard lock(mu_);
  return painter_.lock();
}

}  // namespace platform

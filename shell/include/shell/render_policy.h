// Whether the page is drawn with WebKit's GPU compositing. Where no GPU renders, WebKit's
// compositor would run its GL through Mesa's software rasteriser: measured on a machine without
// a GPU, that cost the web process about 85 MB more memory and slowed the first start, whose
// shaders are compiled afresh on the processor. There the page is drawn without compositing; a
// desktop with a GPU keeps WebKit's own policy.
//
// No GPU renders when no DRM render node ("renderD*") exists under the device folder, or when
// Mesa is told to render in software (LIBGL_ALWAYS_SOFTWARE set to anything but "0", "false"
// or empty). A user who sets WebKit's own switch (WEBKIT_DISABLE_COMPOSITING_MODE or
// WEBKIT_FORCE_COMPOSITING_MODE) keeps WebKit's handling of it.
//
// The shell applies the choice except under automation (--automation), where WebKit's policy
// stays: a WebDriver screenshot taken after the driver navigated a page drawn without
// compositing waits for a frame that never comes. Where it draws without compositing, it also
// keeps GL (GDK's and EGL's, which would load Mesa) out of its own process; the page's
// process keeps EGL, which WebKit needs there.
//
// Thread safety: stateless; reads the environment and the file system.
#pragma once

#include <filesystem>
#include <functional>
#include <string>

namespace shell {

enum class Compositing {
  WebKitDefault,  // leave WebKit's hardware-acceleration policy as it is
  Off,            // draw without GPU compositing
};

struct CompositingChoice {
  Compositing compositing = Compositing::WebKitDefault;
  std::string reason;  // why, for the log
};

// Reads a variable of the environment; null when unset.
using EnvLookup = std::function<const char*(const char* name)>;

// The folder of DRM device nodes.
inline const std::filesystem::path kDriDevices = "/dev/dri";

CompositingChoice choose_compositing(const std::filesystem::path& dri_devices = kDriDevices,
                                     const EnvLookup& env = nullptr);

}  // namespace shell

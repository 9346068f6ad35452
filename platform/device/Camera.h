// The camera, fed from still images: the image files in Library/Camera/
// under the application home (name order) are what the lens sees, one after
// the other, round and round. No file: no camera. Its authorization is a
// switch of its own. Thread-safe.
#pragma once

#include <filesystem>
#include <memory>

#include "platform/device/Authorization.h"
#include "platform/graphics/Image.h"

namespace platform::device {

class Camera {
public:
    static std::filesystem::path defaultFolder();
    // Another folder of stills (empty: the default one); the next still is
    // its first again.
    static void setFolder(std::filesystem::path folder);
    static bool isAvailable();
    static AuthorizationStatus authorizationStatus();
    static void setAuthorizationStatus(AuthorizationStatus status);
    // The next still, upright; null with no camera, access refused, or a
    // file that is no image.
    static std::shared_ptr<graphics::Image> captureStillImage();
    // What the lens sees now: the still the next capture takes, upright;
    // null as for a capture.
    static std::shared_ptr<graphics::Image> viewfinderImage();
};

}  // namespace platform::device

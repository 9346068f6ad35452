// How a feature asks for photos without knowing the pickers' classes: the
// photo folder installs the two ways (the album picker for one photo, the
// camera) at start; a screen presents either from itself and hears the
// chosen images on the main queue, or nothing when the passenger cancels.
// Main queue only.
#pragma once

#include <functional>
#include <memory>
#include <vector>

#include "platform/graphics/Image.h"
#include "platform/uikit/ViewController.h"

// One chosen photo, made into an image when called: an album photo is
// decoded only then, so the caller does it off the main queue. May give null
// (a photo that cannot be read). Safe to call from any thread.
using CVXPickedImage = std::function<std::shared_ptr<platform::graphics::Image>()>;
using CVXPickedImages = std::function<void(std::vector<CVXPickedImage>)>;

struct CVXPhotoPickers {
    // One photo of the albums, photos only, as full-screen images.
    std::function<void(platform::uikit::ViewController& from, CVXPickedImages done)> pickFromAlbums;
    // One photo of the camera, as taken (the caller scales it).
    std::function<void(platform::uikit::ViewController& from, CVXPickedImages done)> takeWithCamera;
};

void CVXInstallPhotoPickers(CVXPhotoPickers pickers);
const CVXPhotoPickers& CVXInstalledPhotoPickers();

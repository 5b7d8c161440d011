// The images of an .ico file, which is what a registered icon holds (DialogTemplate.h): its
// directory read once for every back end that shows one.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace Tovra::UI {

struct IcoImage {
    // The image's directory entry up to its file offset (width, height, colours, reserved,
    // planes, bits per pixel, byte count): 12 bytes, as an icon resource's group entry begins.
    std::string entry;
    std::size_t offset = 0;
    std::size_t size = 0;
};

// The images in directory order; empty when the bytes are no .ico file. An image that is empty or
// lies outside the bytes is left out.
std::vector<IcoImage> icoImages(const std::string& data);

} // namespace Tovra::UI

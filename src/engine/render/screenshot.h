// Writing a drawn frame to a PNG file (stb_image_write): the window command's --screenshot.
// Depends on: stb_image_write (compiled privately into screenshot.cpp). No GL here: the pixels
// come from Renderer::ReadPixels.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace ar {

// RGBA8 rows top to bottom. False with `error` naming the file when it cannot be written.
bool WritePng(const std::string& path, const std::vector<uint8_t>& rgba, int width, int height, std::string& error);

}  // namespace ar

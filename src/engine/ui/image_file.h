// PNG (and other stb_image formats) files to CPU textures, for sprites, raw images and video
// frames.
// Depends on: render/draw_list.h (Texture2D), stb_image (in image_file.cpp only). Main thread
// (stb_image keeps its last failure reason in a global).
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "engine/render/draw_list.h"

namespace ar {

// Decodes encoded image bytes to RGBA8, rows top to bottom, with a fresh texture id. Null with
// `err` saying what is wrong (the caller names the file).
std::shared_ptr<Texture2D> DecodeTexture(const uint8_t* data, size_t size, std::string name, std::string& err);
// Decodes a file to RGBA8, rows top to bottom, with a fresh texture id. Null with `err` naming
// the file and what is wrong.
std::shared_ptr<Texture2D> LoadTextureFile(const std::filesystem::path& file, std::string name, std::string& err);

}  // namespace ar

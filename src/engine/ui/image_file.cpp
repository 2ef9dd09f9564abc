/*
 * Turns encoded image bytes into CPU textures. LoadTextureFile reads the file and passes its bytes
 * to DecodeTexture, then adds the path to any decoding error.
 */
#include "engine/ui/image_file.h"

#include <cstring>
#include <vector>

#include "engine/file_read.h"

// Static, so another module decoding images with its own copy of stb_image cannot collide.
#define STB_IMAGE_STATIC
#define STB_IMAGE_IMPLEMENTATION
#include <stb_image.h>

namespace ar {

std::shared_ptr<Texture2D> DecodeTexture(const uint8_t* data, size_t size, std::string name, std::string& err) {
  if (size == 0) {
    err = "the image file is empty";
    return nullptr;
  }
  int w = 0, h = 0, channels = 0;
  // The final 4 makes stb_image expand every source format to RGBA, so channels reports the file's
  // own count and must not be used to size the buffer.
  stbi_uc* pixels = stbi_load_from_memory(data, static_cast<int>(size), &w, &h, &channels, 4);
  if (!pixels) {
    err = std::string("cannot decode the image (") + stbi_failure_reason() + ")";
    return nullptr;
  }
  auto tex = std::make_shared<Texture2D>();
  tex->name = std::move(name);
  tex->width = w;
  tex->height = h;
  // The pixels are copied before stb_image's buffer is freed. A 512 x 256 image takes 512 * 256 *
  // 4 = 524288 bytes.
  tex->pixels.assign(pixels, pixels + static_cast<size_t>(w) * static_cast<size_t>(h) * 4);
  stbi_image_free(pixels);
  tex->id = NewTextureId();
  tex->version = 1;
  return tex;
}

std::shared_ptr<Texture2D> LoadTextureFile(const std::filesystem::path& file, std::string name, std::string& err) {
  std::vector<uint8_t> bytes;
  if (!ReadFileBytes(file, bytes, err)) {
    err = "image " + err;
    return nullptr;
  }
  auto tex = DecodeTexture(bytes.data(), bytes.size(), std::move(name), err);
  if (!tex) err = "image '" + file.string() + "': " + err;
  return tex;
}

}  // namespace ar

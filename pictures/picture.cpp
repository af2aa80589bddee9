// Stills: framing a canvas, its pixels at a scale, and the PNG of them through cairo.
#include <cairo.h>

#include <algorithm>
#include <climits>
#include <cstring>

#include "local_storage.h"
#include "palette.h"
#include "picture_internal.h"
#include "pictures.h"

G_DEFINE_QUARK(picture - error - quark, picture_error)

PictureColors picture_theme_colors(int theme) {
  return {palette_rgb(theme, kBackground), palette_rgb(theme, kAccent),
          palette_rgb(theme, kGridLine)};
}

PictureColors picture_plain_colors() {
  return {0xFFFFFF, 0x000000, 0x000000};
}

uint32_t picture_grid_rgb(const PictureColors &colors) {
  uint32_t mixed = 0;
  for (int bits = 0; bits <= 16; bits += 8) {
    const uint32_t a = (colors.background >> bits) & 0xFF, b = (colors.grid >> bits) & 0xFF;
    mixed |= ((a + b + 1) / 2) << bits;
  }
  return mixed;
}

int picture_block_pixels(const PictureOptions &options) {
  return options.scale.shift > 0
             ? 1
             : std::clamp(options.scale.cell_pixels, kMinCellPixels, kMaxCellPixels);
}

bool picture_has_grid(const PictureOptions &options) {
  return options.grid && options.scale.shift == 0 &&
         picture_block_pixels(options) >= kGridMinCellPixels;
}

// The blocks from cell lo to cell hi at a shift, widened by the margin, as a start and a count
// that fits an int32 (a count too large for one is capped, and refused by the size checks).
static void block_span(int64_t lo, int64_t hi, int shift, int margin, int64_t *start,
                       int32_t *count) {
  __extension__ typedef __int128 Wide;  // a held plane's box may reach the 64-bit plane's edge
  const Wide first = std::max<Wide>((Wide{lo} >> shift) - margin, INT64_MIN);
  const Wide last = (Wide{hi} >> shift) + margin;
  *start = static_cast<int64_t>(first);
  *count = static_cast<int32_t>(std::min<Wide>(last - first + 1, INT32_MAX));
}

static bool selection_bounds(const LifeEngine *engine, CellBounds *bounds) {
  int64_t count = 0;
  return life_selection_bounds(engine, &count, bounds);
}

BlockRect picture_rect_of(const CellBounds &bounds, const PictureOptions &options) {
  const int shift = std::clamp(options.scale.shift, 0, 32);
  const int margin = std::clamp(options.margin, 0, kMaxMargin);
  BlockRect rect;
  rect.shift = shift;
  block_span(bounds.min_x, bounds.max_x, shift, margin, &rect.x0, &rect.cols);
  block_span(bounds.min_y, bounds.max_y, shift, margin, &rect.y0, &rect.rows);
  return rect;
}

bool picture_rect(const LifeEngine *engine, PictureFraming framing, const PictureOptions &options,
                  BlockRect *rect) {
  CellBounds bounds{};
  const bool any = framing == PictureFraming::kSelection ? selection_bounds(engine, &bounds)
                                                         : life_live_bounds(engine, &bounds);
  if (!any) return false;
  *rect = picture_rect_of(bounds, options);
  return true;
}

PictureScale picture_fit_scale(const LifeEngine *engine, int max_side, int max_cell_pixels,
                               int margin) {
  CellBounds bounds{};
  max_cell_pixels = std::clamp(max_cell_pixels, kMinCellPixels, kMaxCellPixels);
  if (!life_live_bounds(engine, &bounds)) return {max_cell_pixels, 0};
  // A held plane's sides may pass 2^63.
  __extension__ typedef __int128 Wide;
  const Wide side = std::max(Wide{bounds.max_x} - bounds.min_x, Wide{bounds.max_y} - bounds.min_y) +
                    1 + 2 * Wide{margin};
  for (int k = max_cell_pixels; k >= kMinCellPixels; --k) {
    if (side * k <= max_side) return {k, 0};
  }
  for (int shift = 1; shift < 32; ++shift) {
    const Wide blocks = std::max((Wide{bounds.max_x} >> shift) - (Wide{bounds.min_x} >> shift),
                                 (Wide{bounds.max_y} >> shift) - (Wide{bounds.min_y} >> shift)) +
                        1 + 2 * Wide{margin};
    if (blocks <= max_side) return {1, shift};
  }
  return {1, 32};
}

void picture_size(const BlockRect &rect, const PictureOptions &options, int64_t *width,
                  int64_t *height) {
  const int64_t k = picture_block_pixels(options), g = picture_has_grid(options) ? 1 : 0;
  *width = int64_t{rect.cols} * k + g;
  *height = int64_t{rect.rows} * k + g;
}

std::vector<uint8_t> picture_pixels(const LifeEngine *engine, const BlockRect &rect,
                                    const PictureOptions &options, int width, int height) {
  std::vector<uint8_t> pixels(size_t(width) * size_t(height), kPictureBackground);
  if (rect.cols <= 0 || rect.rows <= 0) return pixels;
  const std::vector<uint8_t> marks = life_live_blocks(engine, rect);
  const int k = picture_block_pixels(options);
  const bool grid = picture_has_grid(options);
  std::vector<uint8_t> line(size_t(width), grid ? kPictureGrid : kPictureBackground);
  for (int32_t j = 0; j < rect.rows; ++j) {
    const uint8_t *row = marks.data() + size_t(j) * size_t(rect.cols);
    // One row of pixels through the middle of the block row, then copied down its pixels.
    for (int32_t i = 0; i < rect.cols; ++i) {
      const int from = i * k + (grid ? 1 : 0), to = (i + 1) * k;
      std::fill(line.begin() + from, line.begin() + to, row[i] ? kPictureLive : kPictureBackground);
    }
    for (int p = grid ? 1 : 0; p < k; ++p) {
      const int y = j * k + p;
      if (y >= height) break;
      std::copy(line.begin(), line.end(), pixels.begin() + ptrdiff_t(size_t(y) * size_t(width)));
    }
  }
  if (grid) {
    for (int32_t j = 0; j <= rect.rows; ++j) {
      const size_t y = size_t(j) * size_t(k);
      if (y >= size_t(height)) break;
      std::fill_n(pixels.begin() + ptrdiff_t(y * size_t(width)), width, kPictureGrid);
    }
  }
  return pixels;
}

bool picture_check_size(int64_t width, int64_t height, int limit, const char *what,
                        GError **error) {
  if (width <= limit && height <= limit) return true;
  g_set_error(error, PICTURE_ERROR, 0,
              "The %s would be %" G_GINT64_FORMAT " × %" G_GINT64_FORMAT
              " pixels, more than the limit of %d × %d pixels; choose a smaller cell size or "
              "frame.",
              what, width, height, limit, limit);
  return false;
}

static cairo_status_t append_bytes(void *closure, const unsigned char *data, unsigned int length) {
  static_cast<std::string *>(closure)->append(reinterpret_cast<const char *>(data), length);
  return CAIRO_STATUS_SUCCESS;
}

bool picture_png(const LifeEngine *engine, const BlockRect &rect, const PictureOptions &options,
                 std::string *png, GError **error) {
  int64_t width = 0, height = 0;
  picture_size(rect, options, &width, &height);
  if (!picture_check_size(width, height, kMaxImageSide, "image", error)) return false;
  if (width <= 0 || height <= 0) {
    g_set_error_literal(error, PICTURE_ERROR, 0, "There is nothing to draw in that frame.");
    return false;
  }
  const std::vector<uint8_t> pixels =
      picture_pixels(engine, rect, options, int(width), int(height));
  cairo_surface_t *surface =
      cairo_image_surface_create(CAIRO_FORMAT_RGB24, int(width), int(height));
  bool done = cairo_surface_status(surface) == CAIRO_STATUS_SUCCESS;
  if (done) {
    const uint32_t colors[3] = {options.colors.background, options.colors.cells,
                                picture_grid_rgb(options.colors)};
    cairo_surface_flush(surface);
    unsigned char *data = cairo_image_surface_get_data(surface);
    const int stride = cairo_image_surface_get_stride(surface);
    for (int64_t y = 0; y < height; ++y) {
      auto *out = reinterpret_cast<uint32_t *>(data + y * stride);
      const uint8_t *in = pixels.data() + y * width;
      for (int64_t x = 0; x < width; ++x)
        out[x] = 0xFF000000u | colors[in[x]];
    }
    cairo_surface_mark_dirty(surface);
    png->clear();
    done = cairo_surface_write_to_png_stream(surface, append_bytes, png) == CAIRO_STATUS_SUCCESS;
  }
  if (!done) {
    g_set_error(error, PICTURE_ERROR, 0, "Could not make the PNG image: %s.",
                cairo_status_to_string(cairo_surface_status(surface)));
    png->clear();
  }
  cairo_surface_destroy(surface);
  return done;
}

bool picture_write_png(const LifeEngine *engine, const BlockRect &rect,
                       const PictureOptions &options, const char *path, GError **error) {
  std::string png;
  if (!picture_png(engine, rect, options, &png, error)) return false;
  return write_file_durably(path, png.data(), png.size(), nullptr, error);
}

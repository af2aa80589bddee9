// Draws the application icon, a glider on a cell grid, at every hicolor size.
//   make_icon DIR           writes DIR/NxN/apps/quorvane.png for each size
//   make_icon --check DIR   renders again and compares with the PNGs in DIR (exit 1 on a mismatch)
#include <cairo.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>

namespace {

constexpr int kSizes[] = {16, 22, 24, 32, 48, 64, 128, 256, 512};
// Up to this size a 5 × 5 grid leaves cells of a few blurred pixels; a bare 3 × 3 glider reads
// better.
constexpr int kSmallIcon = 32;
constexpr char kIconName[] = "quorvane.png";
// Rendering is deterministic, but another cairo or pixman may round antialiased edges differently.
constexpr int kChannelTolerance = 8;

struct Rgb {
  double r, g, b;
};
Rgb hex(unsigned v) {
  return {((v >> 16) & 0xFF) / 255.0, ((v >> 8) & 0xFF) / 255.0, (v & 0xFF) / 255.0};
}
void source(cairo_t *cr, Rgb c, double alpha = 1.0) {
  cairo_set_source_rgba(cr, c.r, c.g, c.b, alpha);
}

// The dark theme's colours, so that the icon matches the window it opens.
const Rgb kTileTop = hex(0x18322D);
const Rgb kTileBottom = hex(0x091111);
const Rgb kLive = hex(0x73E8B0);
const Rgb kLiveLight = hex(0xA2F2CF);
const Rgb kAccent = hex(0xF5A623);

void rounded_rect(cairo_t *cr, double x, double y, double w, double h, double r) {
  r = std::min({r, w / 2, h / 2});
  cairo_new_sub_path(cr);
  cairo_arc(cr, x + w - r, y + r, r, -M_PI / 2, 0);
  cairo_arc(cr, x + w - r, y + h - r, r, 0, M_PI / 2);
  cairo_arc(cr, x + r, y + h - r, r, M_PI / 2, M_PI);
  cairo_arc(cr, x + r, y + r, r, M_PI, 3 * M_PI / 2);
  cairo_close_path(cr);
}

struct Cell {
  int x, y;
};

// The glider heading down and to the right, and the two cells it has just left behind.
constexpr Cell kGlider[] = {{1, 0}, {2, 1}, {0, 2}, {1, 2}, {2, 2}};
constexpr Cell kTrail[] = {{0, 0}, {1, 1}};

void draw_icon(cairo_t *cr, int size) {
  const double s = size;
  const bool small = size <= kSmallIcon;
  const double inset = small ? 0.5 : s / 16.0;
  const double tile = s - 2 * inset;
  const double radius = tile * 0.22;

  cairo_save(cr);
  cairo_set_operator(cr, CAIRO_OPERATOR_CLEAR);
  cairo_paint(cr);
  cairo_restore(cr);

  if (!small) {  // a soft shadow under the tile
    for (int i = 4; i >= 1; --i) {
      const double spread = i * s / 128.0;
      rounded_rect(cr, inset - spread, inset - spread + s / 48.0, tile + 2 * spread,
                   tile + 2 * spread, radius + spread);
      cairo_set_source_rgba(cr, 0, 0, 0, 0.07);
      cairo_fill(cr);
    }
  }

  rounded_rect(cr, inset, inset, tile, tile, radius);
  cairo_pattern_t *fill = cairo_pattern_create_linear(0, inset, 0, inset + tile);
  cairo_pattern_add_color_stop_rgb(fill, 0, kTileTop.r, kTileTop.g, kTileTop.b);
  cairo_pattern_add_color_stop_rgb(fill, 1, kTileBottom.r, kTileBottom.g, kTileBottom.b);
  cairo_set_source(cr, fill);
  cairo_fill_preserve(cr);
  cairo_pattern_destroy(fill);
  source(cr, kLiveLight, small ? 0.35 : 0.22);
  cairo_set_line_width(cr, std::max(1.0, s / 96.0));
  cairo_stroke(cr);

  const int cells = small ? 3 : 5;
  const int first = small ? 0 : 1;  // the glider's top-left cell on the grid
  const double board = small ? tile - 2 : tile * 0.70;
  const double origin = (s - board) / 2;
  const double pitch = board / cells;
  const double gap = small ? std::max(1.0, pitch * 0.12) : pitch * 0.14;
  const double cell = pitch - gap;
  auto cell_path = [&](int x, int y, double grow) {
    rounded_rect(cr, origin + x * pitch + gap / 2 - grow, origin + y * pitch + gap / 2 - grow,
                 cell + 2 * grow, cell + 2 * grow, small ? 0.5 : cell * 0.22 + grow);
  };

  if (!small) {
    for (int y = 0; y < cells; ++y) {
      for (int x = 0; x < cells; ++x) {
        cell_path(x, y, 0);
        source(cr, kLive, 0.09);
        cairo_fill(cr);
      }
    }
    for (const Cell &c : kTrail) {
      cell_path(first + c.x, first + c.y, 0);
      source(cr, kLive, 0.28);
      cairo_fill(cr);
    }
    // A faint glow around every live cell, wider than the gaps, so the glider reads as one shape.
    for (const Cell &c : kGlider) {
      for (int ring = 3; ring >= 1; --ring) {
        cell_path(first + c.x, first + c.y, ring * gap * 0.45);
        source(cr, kLive, 0.07);
        cairo_fill(cr);
      }
    }
  }

  for (const Cell &c : kGlider) {
    const double x = origin + (first + c.x) * pitch;
    const double y = origin + (first + c.y) * pitch;
    cell_path(first + c.x, first + c.y, 0);
    cairo_pattern_t *shade = cairo_pattern_create_linear(x, y, x + pitch, y + pitch);
    cairo_pattern_add_color_stop_rgb(shade, 0, kLiveLight.r, kLiveLight.g, kLiveLight.b);
    cairo_pattern_add_color_stop_rgb(shade, 1, kLive.r, kLive.g, kLive.b);
    cairo_set_source(cr, shade);
    cairo_fill(cr);
    cairo_pattern_destroy(shade);
  }

  if (!small) {  // the cell cursor, waiting where the glider goes next
    const double ring = std::max(1.0, s / 64.0);
    rounded_rect(cr, origin + 4 * pitch + gap / 2 + ring / 2,
                 origin + 4 * pitch + gap / 2 + ring / 2, cell - ring, cell - ring, cell * 0.22);
    source(cr, kAccent, 0.9);
    cairo_set_line_width(cr, ring);
    cairo_stroke(cr);
  }
}

using Surface = std::unique_ptr<cairo_surface_t, decltype(&cairo_surface_destroy)>;

Surface render(int size) {
  Surface surface(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, size, size),
                  cairo_surface_destroy);
  cairo_t *cr = cairo_create(surface.get());
  draw_icon(cr, size);
  cairo_destroy(cr);
  cairo_surface_flush(surface.get());
  return surface;
}

std::string icon_path(const std::string &dir, int size) {
  return dir + "/" + std::to_string(size) + "x" + std::to_string(size) + "/apps/" + kIconName;
}

bool write_all(const std::string &dir) {
  for (int size : kSizes) {
    const std::string path = icon_path(dir, size);
    std::error_code error;
    std::filesystem::create_directories(std::filesystem::path(path).parent_path(), error);
    Surface surface = render(size);
    if (cairo_surface_write_to_png(surface.get(), path.c_str()) != CAIRO_STATUS_SUCCESS) {
      std::fprintf(stderr, "make_icon: cannot write %s\n", path.c_str());
      return false;
    }
  }
  return true;
}

// Largest per-channel difference between two surfaces of the same size, or -1 when they differ
// in size or format.
int difference(cairo_surface_t *a, cairo_surface_t *b) {
  const int w = cairo_image_surface_get_width(a), h = cairo_image_surface_get_height(a);
  if (w != cairo_image_surface_get_width(b) || h != cairo_image_surface_get_height(b) ||
      cairo_image_surface_get_format(b) != CAIRO_FORMAT_ARGB32)
    return -1;
  int worst = 0;
  for (int y = 0; y < h; ++y) {
    const unsigned char *ra =
        cairo_image_surface_get_data(a) + y * cairo_image_surface_get_stride(a);
    const unsigned char *rb =
        cairo_image_surface_get_data(b) + y * cairo_image_surface_get_stride(b);
    for (int i = 0; i < w * 4; ++i)
      worst = std::max(worst, std::abs(int{ra[i]} - int{rb[i]}));
  }
  return worst;
}

bool check_all(const std::string &dir) {
  bool ok = true;
  for (int size : kSizes) {
    const std::string path = icon_path(dir, size);
    Surface stored(cairo_image_surface_create_from_png(path.c_str()), cairo_surface_destroy);
    if (cairo_surface_status(stored.get()) != CAIRO_STATUS_SUCCESS) {
      std::fprintf(stderr, "%s: cannot be read\n", path.c_str());
      ok = false;
      continue;
    }
    Surface fresh = render(size);
    const int diff = difference(fresh.get(), stored.get());
    if (diff < 0 || diff > kChannelTolerance) {
      std::fprintf(stderr,
                   "%s: differs from the generator (largest channel difference %d); run "
                   "`meson compile -C build icons`\n",
                   path.c_str(), diff);
      ok = false;
    }
  }
  return ok;
}

}  // namespace

int main(int argc, char **argv) {
  if (argc == 3 && std::strcmp(argv[1], "--check") == 0) return check_all(argv[2]) ? 0 : 1;
  if (argc == 2) return write_all(argv[1]) ? 0 : 1;
  std::fprintf(stderr, "usage: make_icon DIR | make_icon --check DIR\n");
  return 2;
}

// The runner's pictures: the animation before the run and the image after it, drawn through the
// pictures library (cairo and giflib).
#include <atomic>

#include "palette.h"
#include "pictures.h"
#include "pictures_run.h"

namespace {

// The image's longest side when no cell size is given: cells as large as 4 pixels, smaller
// (below one pixel a cell for a vast pattern) when that would pass it.
constexpr int kFitSide = 1024;
constexpr int kFitCellPixels = 4;

PictureOptions picture_options_of(const LifeEngine *engine, const PictureRunOptions &options) {
  PictureOptions picture;
  picture.margin = options.margin;
  picture.grid = options.grid;
  picture.colors = options.plain ? picture_plain_colors() : picture_theme_colors(options.theme);
  if (options.cell_pixels) {
    picture.scale = {options.cell_pixels, options.shift};
  } else {
    picture.scale = picture_fit_scale(engine, kFitSide, kFitCellPixels, options.margin);
  }
  return picture;
}

}  // namespace

bool picture_run_animation(const LifeEngine *engine, const PictureRunOptions &options,
                           uint64_t step, const std::atomic<bool> *cancel, std::string *message) {
  if (!options.animation) return true;
  AnimationOptions animation;
  animation.picture = picture_options_of(engine, options);
  animation.frames = options.frames;
  animation.step = step;
  animation.delay = options.delay;
  // A pattern that grows during the run is fitted at its start; the frame limit speaks for
  // the rest.
  AnimationControl control;
  control.cancel = cancel;
  g_autoptr(GError) error = nullptr;
  switch (picture_write_animation(engine, animation, control, options.animation, &error)) {
    case AnimationStatus::kDone:
      return true;
    case AnimationStatus::kCancelled:
      *message = "stopped by Ctrl+C; no animation written";
      return false;
    case AnimationStatus::kFailed:
      break;
  }
  *message = error->message;
  return false;
}

bool picture_run_image(LifeEngine *engine, const std::shared_ptr<HashLife> &store,
                       HashLife::Node root, const PictureRunOptions &options,
                       std::string *message) {
  if (!options.image) return true;
  if (store) life_set_vast(engine, std::make_shared<const PlaneRoot>(store, root));
  const PictureOptions picture = picture_options_of(engine, options);
  BlockRect rect;
  if (!picture_rect(engine, PictureFraming::kPattern, picture, &rect)) {
    // An empty canvas is one background block.
    rect = {0, 0, 1, 1, picture.scale.shift};
  }
  g_autoptr(GError) error = nullptr;
  if (picture_write_png(engine, rect, picture, options.image, &error)) return true;
  *message = error->message;
  return false;
}

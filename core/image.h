#pragma once
// Any-size 8-bit gray images: an owner (Image) and cheap views of rectangles.
//
// Pixel (x, y), x the column and y the row, lies at row(y)[x], row(y) = data + y * stride.
// Sizes and offsets are 64-bit, so an image is limited only by memory (and by
// max_image_side a side). A view does not own its pixels; it stays valid while the Image
// (or other buffer) it looks into lives. An Image may be made with a zero margin around
// it, so that neighbourhood rules can read one or more cells past every edge without a
// bounds check; its view() is the inner rectangle, padded_view() the whole block.
#include <cassert>
#include <cstdint>
#include <memory>
#include <span>

namespace thinlab {

constexpr int64_t max_image_side = int64_t{1} << 31;

template <class Pixel>
class BasicView {
 public:
  BasicView() = default;
  BasicView(Pixel* data, int64_t width, int64_t height, int64_t stride)
      : data_(data), width_(width), height_(height), stride_(stride) {
    assert(width >= 0 && height >= 0 && (height <= 1 || stride >= width));
  }
  // A view of mutable pixels converts to a view of const ones.
  operator BasicView<const Pixel>() const { return {data_, width_, height_, stride_}; }

  int64_t width() const { return width_; }
  int64_t height() const { return height_; }
  int64_t stride() const { return stride_; }
  int64_t pixel_count() const { return width_ * height_; }
  bool empty() const { return width_ == 0 || height_ == 0; }
  Pixel* data() const { return data_; }

  Pixel* row(int64_t y) const {
    assert(y >= 0 && y < height_);
    return data_ + y * stride_;
  }
  std::span<Pixel> row_span(int64_t y) const { return {row(y), static_cast<size_t>(width_)}; }
  Pixel& at(int64_t x, int64_t y) const {
    assert(x >= 0 && x < width_);
    return row(y)[x];
  }
  // The rectangle of width w and height h whose top-left pixel is (x, y).
  BasicView sub(int64_t x, int64_t y, int64_t w, int64_t h) const {
    assert(x >= 0 && y >= 0 && w >= 0 && h >= 0 && x + w <= width_ && y + h <= height_);
    return {data_ + y * stride_ + x, w, h, stride_};
  }

 private:
  Pixel* data_ = nullptr;
  int64_t width_ = 0;
  int64_t height_ = 0;
  int64_t stride_ = 0;
};

using ImageView = BasicView<uint8_t>;
using ConstImageView = BasicView<const uint8_t>;

// Owns a zero-filled block of 8-bit pixels. Movable, not copyable (copy_of copies).
class Image {
 public:
  Image() = default;
  // A zero-filled width x height image with `margin` zero pixels on every side.
  // Throws Error when a side is negative or too large, or the memory cannot be had.
  Image(int64_t width, int64_t height, int64_t margin = 0);

  static Image copy_of(ConstImageView source, int64_t margin = 0);
  // As the constructor, but with the pixels, margin included, left unset: for code that
  // sets every one of them itself, on several threads, rather than have one thread zero
  // them all first (a reused block of memory is zeroed byte by byte).
  static Image for_overwrite(int64_t width, int64_t height, int64_t margin = 0);

  // Moves the pixels to the front of the block, rows packed one after another, and leaves
  // the image without a margin: a result built in a bordered work block is handed on
  // without a second block for it. The margin's bytes stay allocated, unused.
  void drop_margin();

  int64_t width() const { return width_; }
  int64_t height() const { return height_; }
  int64_t margin() const { return margin_; }
  int64_t stride() const { return width_ + 2 * margin_; }
  bool empty() const { return width_ == 0 || height_ == 0; }

  ImageView view() { return padded_view().sub(margin_, margin_, width_, height_); }
  ConstImageView view() const { return padded_view().sub(margin_, margin_, width_, height_); }
  ImageView padded_view() { return {pixels_.get(), stride(), height_ + 2 * margin_, stride()}; }
  ConstImageView padded_view() const {
    return {pixels_.get(), stride(), height_ + 2 * margin_, stride()};
  }
  operator ImageView() { return view(); }
  operator ConstImageView() const { return view(); }

  uint8_t* row(int64_t y) { return view().row(y); }
  const uint8_t* row(int64_t y) const { return view().row(y); }
  uint8_t& at(int64_t x, int64_t y) { return view().at(x, y); }
  uint8_t at(int64_t x, int64_t y) const { return view().at(x, y); }

 private:
  enum class Fill { zero, none };
  Image(int64_t width, int64_t height, int64_t margin, Fill fill);

  struct Release {
    void operator()(uint8_t* pixels) const;
  };
  // calloc: a large block comes as fresh zero pages, not as a second pass over memory.
  std::unique_ptr<uint8_t[], Release> pixels_;
  int64_t width_ = 0;
  int64_t height_ = 0;
  int64_t margin_ = 0;
};

// Copies source into target pixel by pixel; both must have the same size.
void copy_pixels(ConstImageView source, ImageView target);

}  // namespace thinlab

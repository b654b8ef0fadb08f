#pragma once
// The readers and writers behind read_image and write_image, one pair of files a format.
// A reader gets the open file positioned at its first byte; a writer gets the temporary
// output. All throw Error with the reason.
#include <cstdio>

#include "core/image.h"
#include "io/atomic_output.h"
#include "io/image_file.h"

namespace thinlab::io {

Image read_tiff(std::FILE* file, const ReadLimits& limits);
Image read_png(std::FILE* file, const ReadLimits& limits);
Image read_pnm(std::FILE* file, const ReadLimits& limits);
Image read_gif(std::FILE* file, const ReadLimits& limits);
Image read_pcx(std::FILE* file, const ReadLimits& limits);

void write_tiff(AtomicOutput& output, ConstImageView image, Content content);
void write_png(AtomicOutput& output, ConstImageView image, Content content);
void write_rgb_png(AtomicOutput& output, ColorImageView image);
void write_pnm(AtomicOutput& output, ConstImageView image, Content content);

}  // namespace thinlab::io

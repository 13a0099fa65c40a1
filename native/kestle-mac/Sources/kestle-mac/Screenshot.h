// The "screenshot" subcommand: one display or one rectangle of the desktop into a PNG file.
#pragma once

namespace kestle {

// Options "--output"/"-o" (required), "--region"/"-r" x,y,w,h, "--display" index. Reports the
// file's path and the image's size in points and pixels.
void runScreenshot();

}  // namespace kestle

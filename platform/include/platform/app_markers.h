// What an application's files say it is built on. Electron applications and the browsers of the
// Chromium family keep their web content's accessibility tree off unless they are told otherwise
// at launch; they are recognised by the files they ship, never by their names.
#pragma once

#include <string>

namespace platform {

// Whether a file or directory exists at a path (the seam's NSFileManagerFileExistsAtPath, or the
// real file system).
using FileTest = bool (*)(const std::string& path);

// An application built on Electron:
// - with a bundle: one of "Contents/Frameworks/Electron Framework.framework",
//   "Contents/Frameworks/Electron Helper.app" or "Contents/Frameworks/Electron Helper
//   (Renderer).app" inside it (only these count for a bundle);
// - without one, in the directory of its executable: "resources/app.asar" (a packaged
//   application) or "resources/app/package.json" (an unpacked one), or both "libffmpeg.so" and
//   "chrome_100_percent.pak" (the Electron runtime itself, started on an application elsewhere;
//   other Chromium-based programs ship the resource pack too, so one alone is not enough).
bool electronBundle(const std::string& bundlePath, FileTest exists);
bool electronBesideExecutable(const std::string& executableDirectory, FileTest exists);

// A program built on Chromium, by the files in its executable's directory: Electron's (above),
// or both "chrome_100_percent.pak" and "resources.pak", which every browser of the Chromium
// family (Chromium, Chrome, Edge, Brave, Vivaldi, Opera) ships beside its executable.
bool chromiumBesideExecutable(const std::string& executableDirectory, FileTest exists);

}  // namespace platform

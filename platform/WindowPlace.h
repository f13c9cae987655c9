// Which place on the screen a new main window takes among the program's windows open at the
// same time, so that a second window opens offset from the first instead of on top of it. Each
// place is a number: a window takes the lowest number no other window holds, and the system lets
// go of it when the process ends, however it ends. Linux holds a number as a lock on the folder
// <places>/<number>; Windows as a named mutex that only its first opener creates (a mutex can be
// taken twice by the same thread, so taking it would not tell two windows of one program apart).
#pragma once

#include <filesystem>
#include <memory>

namespace vantorel {

class WindowPlace {
 public:
  // Takes the lowest free number below `count` in `places` (made when missing). Null when
  // `places` is empty or no number can be taken; the window then takes place 0.
  static std::unique_ptr<WindowPlace> Take(const std::filesystem::path& places, int count);
  int number() const { return number_; }

 private:
  WindowPlace(std::shared_ptr<void> hold, int number) : hold_(std::move(hold)), number_(number) {}
  std::shared_ptr<void> hold_;  // the lock or the mutex, let go of with the place
  int number_;
};

// How many places there are: the 17th window at once takes place 0 again.
inline constexpr int kWindowPlaceCount = 16;

// The user's folder of window places: "windows" in $XDG_RUNTIME_DIR/vantorel where the session
// has a runtime folder, else in the user's cache (~/.cache/vantorel, %LOCALAPPDATA%\Vantorel).
std::filesystem::path DefaultWindowPlacesFolder();

}  // namespace vantorel

/*
 * Carries the form, memo and box calls over to two streams. Sizes are only remembered for the
 * layout to read back, and the close handler given to CreateForm is kept until RunLoop calls it.
 */
#include "platform/headless_window_system.h"

namespace sys {

namespace {

void Put(std::FILE* to, const std::string& bytes) {
  std::fwrite(bytes.data(), 1, bytes.size(), to);
}

} // namespace

void HeadlessWindowSystem::CreateForm(const UString& caption, int clientWidth, int clientHeight,
                                      const FontStyle& font, std::function<void()> onClose) {
  onClose_ = std::move(onClose);
  width_ = clientWidth;
  height_ = clientHeight;
}

void HeadlessWindowSystem::SetMemoSize(int width, int height) {
  width_ = width;
  height_ = height;
}

void HeadlessWindowSystem::MemoAddLine(const UString& line) {
  Put(out_, ToUtf8(line) + '\n');
}

// Returns at once instead of looping. The handler runs only if the program is not ending already,
// and an empty one is skipped because calling it would throw.
void HeadlessWindowSystem::RunLoop(const std::function<bool()>& ending) {
  std::fflush(out_);
  if (!ending() && onClose_)
    onClose_();
}

// In one piece, so that a box's lines stay together where several programs share the stream.
void HeadlessWindowSystem::Box(const UString& caption, const UString& text) {
  // Pushes out buffered memo lines first, so they precede the box where both streams reach the
  // same terminal.
  std::fflush(out_);
  Put(err_, ToUtf8(caption + u": " + BoxLines(text)) + '\n');
  std::fflush(err_);
}

void HeadlessWindowSystem::ErrorBox(const UString& caption, const UString& text) {
  Box(caption, text);
}

void HeadlessWindowSystem::FatalBox(const UString& caption, const UString& text) {
  Box(caption, text);
}

WindowSystem& StandardStreamsWindowSystem() {
  static HeadlessWindowSystem headless(stdout, stderr);
  return headless;
}

} // namespace sys

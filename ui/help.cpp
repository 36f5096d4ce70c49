#include "platform/command_line.h"
#include "platform/files.h"
#include "ui/vers_form.h"

namespace {

// n / 2 rounded to the nearest whole number, a half going to the even neighbour
// (383 gives 192, 385 gives 192), computed exactly.
int HalfRoundedEven(int n) {
  int q = n / 2; // truncates towards zero
  if (n % 2 != 0 && q % 2 != 0)
    q += n > 0 ? 1 : -1;
  return q;
}

} // namespace

void TVersFm::PrepareHelp() {
  Label1.reset();
  // The taskbar progress refers to the bar; it goes first so it never outlives it.
  ProgressBar1->LinkTaskbar(nullptr);
  dxTaskbarProgress1.reset();
  ProgressBar1.reset();

  SetAutoSize(true);
  // Read-only, no line breaking and both scroll bars come with the help view itself.
  Memo = std::make_unique<sys::TMemo>(app_, 0, 0, sys::FontStyle{u"Courier", 0, 8});
  Memo->Clear();
  Memo->SetSize(HalfRoundedEven(ws().ScreenWidth()), HalfRoundedEven(ws().ScreenHeight()));

  // Centred once without the frame, then again with it, since bsDialog makes the window larger.
  SetTop(HalfRoundedEven(ws().ScreenHeight() - Height()));
  SetLeft(HalfRoundedEven(ws().ScreenWidth() - Width()));
  SetBorderStyle(sys::BorderStyle::Dialog);
  SetTop(HalfRoundedEven(ws().ScreenHeight() - Height()));
  SetLeft(HalfRoundedEven(ws().ScreenWidth() - Width()));
  SetCaption(u"Vers - Program Help ");
}

void TVersFm::WriteHelp(const sys::UString& Value) {
  const sys::UString exeName = sys::ExtractFileName(sys::ParamStr(0));
  const sys::UString baseName = sys::ExecutableBaseName(exeName);
  sys::UString line = sys::StringReplaceAll(Value, u"c:\\Kestrova\\", u"c:\\Marvane\\");
  line = sys::StringReplaceAll(line, u"KestrovaVers", baseName);
  line = sys::StringReplaceAll(line, u"Kestro.exe", u"Marvanex.exe");
  line = sys::StringReplaceAll(line, u"KestrovaVers.exe", exeName);
  Memo->Add(line);
}

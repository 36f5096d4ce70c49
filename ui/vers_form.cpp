/*
 * Builds the form's label and progress bar, ties the bar to the taskbar progress, writes texts to
 * the label and has the form freed on closing.
 */
#include "ui/vers_form.h"

TVersFm::TVersFm(sys::TApplication& app)
    : sys::TForm(app, u"VersFm", 395, 74, sys::FontStyle{u"MS Sans Serif", 11, 0}) {
  ProgressBar1 = std::make_unique<sys::TProgressBar>(app, 10, 34, 377);
  Label1 = std::make_unique<sys::TLabel>(app, 8, 8, sys::FontStyle{u"Arial", 13, 0}, u"Label1");
  dxTaskbarProgress1 = std::make_unique<sys::TTaskbarProgress>(app, *ProgressBar1);
  ProgressBar1->LinkTaskbar(dxTaskbarProgress1.get());
}

TVersFm::~TVersFm() {
  // Members die in reverse order, dxTaskbarProgress1 before the bar, so the bar must drop its
  // pointer first. After PrepareHelp there is no bar left.
  if (ProgressBar1)
    ProgressBar1->LinkTaskbar(nullptr);
}

void TVersFm::WriteCaption(const sys::UString& Value) {
  Label1->SetCaption(Value);
  Label1->Refresh();
}

void TVersFm::WriteProgress(const sys::UString& Value) {
  Label1->SetCaption(Value);
}

void TVersFm::FormClose(sys::TCloseAction& Action) {
  Action = sys::TCloseAction::caFree;
}

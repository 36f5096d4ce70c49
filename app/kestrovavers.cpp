/*
 * Runs the program from set-up to message loop, closing the form early when RunVers returns true.
 */
#include "app/kestrovavers.h"

#include "ui/vers_form.h"

void KestrovaVersMain() {
  sys::Application->Initialize();
  sys::Application->SetTitle(u"Run Kestrova");
  TVersFm* VersFm = sys::Application->CreateForm<TVersFm>();
  VersFm->Show();
  if (VersFm->RunVers())
    VersFm->Close();
  sys::Application->Run();
}

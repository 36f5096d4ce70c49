#include "ui/vers_form.h"

// The shell takes the verb first; the owner is the application window, not the form.
int32_t TVersFm::RunShell(const sys::UString& FileName, const sys::UString& Parameters,
                          const sys::UString& Directory, int32_t ShowCmd,
                          const sys::UString& Operation) {
  return sys::Application->TheShell().Execute(sys::Application->Handle(), Operation, FileName,
                                              Parameters, Directory, ShowCmd);
}

// The form class of unit VersU: the one window and, as methods, the logic of every subsystem.
// Each method is defined in its subsystem's folder.
#pragma once

#include <cstdint>
#include <memory>

#include "platform/application.h"
#include "platform/string_list.h"

class TVersFm : public sys::TForm {
public:
  explicit TVersFm(sys::TApplication& app);
  ~TVersFm() override;

  // Controls, in the order of the form description.
  std::unique_ptr<sys::TProgressBar> ProgressBar1;
  std::unique_ptr<sys::TLabel> Label1;
  std::unique_ptr<sys::TTaskbarProgress> dxTaskbarProgress1;
  std::unique_ptr<sys::TMemo> Memo;

  int32_t pWaitTime = 0;
  int32_t pWaitTimeFile = 0;
  bool NOTVERIFYFILEDATE = false;

  // run/
  bool RunVers();
  // ui/
  void PrepareHelp();
  void WriteHelp(const sys::UString& Value);
  void WriteCaption(const sys::UString& Value);
  void WriteProgress(const sys::UString& Value);
  void FormClose(sys::TCloseAction& Action);
  // update/
  void MakeVersControl(const sys::UString& FileName);
  void SyncFolders(const sys::UString& srcPath, const sys::UString& dstPath);
  void CompareDirs(const sys::UString& srcPath, const sys::UString& dstPath,
                   sys::TStringList& DifList);
  void ListSource(const sys::UString& path, const sys::UString& subfolder,
                  sys::TStringList& FileList, sys::TStringList& TimeList);
  // launch/
  int32_t StrToShowCmd(const sys::UString& Value);
  int32_t RunShell(const sys::UString& FileName, const sys::UString& Parameters,
                   const sys::UString& Directory, int32_t ShowCmd, const sys::UString& Operation);

  void ProcessMessages() { app_.ProcessMessages(); }

protected:
  void DoClose(sys::TCloseAction& action) override { FormClose(action); }

private:
  // run/
  void StartupPause(int32_t seconds);
  void SearchStep(const sys::UString& path);
  // update/
  void CopyPhase(const sys::TStringList& entries, const sys::UString& VERSFOLDER,
                 const sys::UString& LOCALFOLDER);
  // With `sourceFound`, whether the look-up found the source (left alone when none was made).
  bool NeedCopy(const sys::UString& source, const sys::UString& destination,
                bool* sourceFound = nullptr);
  void CopyVersionFile(const sys::UString& source, const sys::UString& destination);
  // Opens the administrator's log that the action file names, if any, and writes the start.
  void StartLog(const sys::UString& actionFile, const sys::UString& LOGFILE,
                const sys::UString& VERSFOLDER);
  // What CompareDirs finds out about the trees for SyncFolders (update/mirror.cpp).
  struct Mirroring;
  struct MirroringDeleter {
    void operator()(Mirroring* mirroring) const;
  };
  std::unique_ptr<Mirroring, MirroringDeleter> mirroring_;
};

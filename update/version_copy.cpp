#include "ui/vers_form.h"

#include <cmath>

#include "platform/copy_file.h"
#include "platform/dates.h"
#include "platform/files.h"
#include "platform/find.h"

namespace {

// The last-write time in local time, in two-second steps. Inside the DOS range this is the
// DOS date-time; outside it the same two-second rule runs on, so such files still compare
// in the order of their times instead of all looking alike.
sys::TDateTime LocalFileDateTime(const sys::UString& path) {
  const uint64_t local = sys::FileTimeToLocalFileTime(sys::FileWriteTime(path).value_or(0));
  if (std::optional<uint32_t> dos = sys::FileTimeToDosDateTime(local))
    return sys::FileDateToDateTime(*dos);
  constexpr int64_t kTicksPerSecond = 10'000'000;
  constexpr int64_t kSecondsFrom1601To1899 = 9435312000; // 1601-01-01 .. 1899-12-30
  const int64_t seconds = static_cast<int64_t>(local / kTicksPerSecond);
  const int64_t even = seconds - seconds % 2 - kSecondsFrom1601To1899;
  const int64_t days = even >= 0 ? even / 86400 : -((-even + 86399) / 86400);
  const int64_t rest = even - days * 86400;
  return static_cast<double>(days) + static_cast<double>(rest) / 86400.0;
}

} // namespace

void TVersFm::CopyPhase(const sys::TStringList& entries, const sys::UString& VERSFOLDER,
                        const sys::UString& LOCALFOLDER) {
  ProcessMessages();
  ProgressBar1->SetMax(static_cast<double>(entries.Count()));
  ProgressBar1->SetMin(0);
  ProgressBar1->SetPosition(0);
  dxTaskbarProgress1->SetActive(true);
  for (size_t i = 0; i < entries.Count(); ++i) {
    const sys::UString entry(entries[i]);
    sys::UString source = VERSFOLDER + entry;
    sys::UString destination = LOCALFOLDER + entry;
    WriteCaption(u"Поиск новых версий: " + entry);
    if (sys::Contains(entry, u"*")) {
      const sys::UString mask =
          sys::Contains(entry, kComputerNameToken)
              ? sys::StringReplaceAll(entry, kComputerNameToken, GetLocalComputerName())
              : source;
      std::vector<sys::UString> names;
      ListFilesByMask(VERSFOLDER, mask, names);
      for (const sys::UString& name : names) {
        source = VERSFOLDER + name;
        destination = LOCALFOLDER + name;
        if (NeedCopy(source, destination))
          CopyVersionFile(source, destination);
      }
    } else if (NeedCopy(source, destination)) {
      CopyVersionFile(source, destination);
    }
    ProgressBar1->SetPosition(ProgressBar1->Position() + 1);
    ProgressBar1->Refresh();
    ProcessMessages();
    if (pWaitTimeFile > 0)
      sys::Sleep(pWaitTimeFile);
  }
  dxTaskbarProgress1->SetActive(false);
}

bool TVersFm::NeedCopy(const sys::UString& source, const sys::UString& destination) {
  if (NOTVERIFYFILEDATE)
    return true;
  sys::TDateTime destinationTime = sys::TryStrToDate(u"01.01.1900").value_or(2);
  if (sys::FileExists(destination))
    destinationTime = LocalFileDateTime(destination);
  if (!sys::FileExists(source))
    return false;
  return LocalFileDateTime(source) > destinationTime;
}

void TVersFm::CopyVersionFile(const sys::UString& source, const sys::UString& destination) {
  LogCopy(app_.Log(), sys::CopyFileReplacing(source, destination), source, destination);
}

void ListFilesByMask(const sys::UString& folder, const sys::UString& mask,
                     std::vector<sys::UString>& list) {
  sys::ChDir(folder);
  size_t start = 0;
  while (true) {
    const size_t end = mask.find(u';', start);
    const sys::UString pattern = mask.substr(start, end == sys::UString::npos ? end : end - start);
    sys::TSearchRec rec;
    for (int found = sys::FindFirst(pattern, 0, rec); found == 0; found = sys::FindNext(rec))
      if ((rec.Attr & (sys::faDirectory | sys::faHidden | sys::faSysFile)) == 0)
        list.push_back(rec.Name);
    sys::FindClose(rec);
    if (end == sys::UString::npos)
      break;
    start = end + 1;
  }
}

sys::UString GetLocalComputerName() {
  return sys::ComputerName();
}

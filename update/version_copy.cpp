#include "ui/vers_form.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <mutex>
#include <optional>
#include <unordered_map>
#include <vector>

#include "platform/check_run.h"
#include "platform/copy_file.h"
#include "platform/dates.h"
#include "platform/file_id.h"
#include "platform/files.h"
#include "platform/find.h"
#include "platform/side_by_side.h"
#include "platform/task_group.h"
#include "update/update.h"

namespace {

// The last-write time in local time, in two-second steps. Inside the DOS range this is the
// DOS date-time; outside it the same two-second rule runs on, so such files still compare
// in the order of their times instead of all looking alike.
sys::TDateTime LocalFileDateTime(uint64_t fileTime) {
  const uint64_t local = sys::FileTimeToLocalFileTime(fileTime);
  if (std::optional<uint32_t> dos = sys::FileTimeToDosDateTime(local))
    return sys::FileDateToDateTime(*dos);
  const int64_t seconds = static_cast<int64_t>(local / sys::kTicksPerSecond);
  const int64_t even = seconds - seconds % 2 - sys::kSecondsFrom1601To1899;
  const int64_t days = even >= 0 ? even / sys::kSecondsPerDay
                                 : -((-even + sys::kSecondsPerDay - 1) / sys::kSecondsPerDay);
  const int64_t rest = even - days * sys::kSecondsPerDay;
  return static_cast<double>(days) + static_cast<double>(rest) / double(sys::kSecondsPerDay);
}

// The date rule on the write times of the two files, each present when that file exists.
bool NewerSource(std::optional<uint64_t> source, std::optional<uint64_t> destination) {
  sys::TDateTime destinationTime = sys::TryStrToDate(u"01.01.1900").value_or(2);
  if (destination)
    destinationTime = LocalFileDateTime(*destination);
  if (!source)
    return false;
  return LocalFileDateTime(*source) > destinationTime;
}

using Clock = std::chrono::steady_clock;

// The write times that decide a plain entry, looked up before its turn.
struct LookedUp {
  std::optional<uint64_t> source, destination;
  Clock::time_point at; // when its look-up began
};

// A result looked up ahead stands for the look-up at the entry's turn only while a client of a
// share could still answer that one from its cache without asking the server: CIFS keeps
// attributes 1 s by default (actimeo), NFS at least 3 s, the Windows redirector up to 10 s.
constexpr Clock::duration kLookedUpFresh = std::chrono::seconds(1);

// Plain entries per task of the look-ups ahead: small, since each look-up on a share mostly
// waits for the network and several in flight hide that.
constexpr size_t kLookUpsPerTask = 4;
// Entries looked up in one go: enough to keep the look-ups in flight, few enough that what
// they found is fresh at the entry's turn and takes little memory for a long list.
constexpr size_t kLookAheadEntries = 256;
// The first go: few, so that on a far link they are done before their results grow old; each go
// that is all used in time doubles.
constexpr size_t kFirstLookAhead = 32;

// The entries [begin, end), all plain. Where the versions folder's file system answers them
// together (a share read directly), it looks them up as widely as the server allows, as many as
// begin while their results stay fresh. Otherwise the first `count` of them are looked up one
// after another or several at a time, as `pace` has found to pay off. Until it has decided, the
// look-ups are timed for it: a look-up counts as a read of one entry, since it asks for two
// files.
std::vector<LookedUp> LookUpAhead(const sys::TStringList& entries, size_t begin, size_t end,
                                  size_t count, const sys::UString& VERSFOLDER,
                                  const sys::UString& LOCALFOLDER, sys::TSideBySideTrial& pace,
                                  bool& answeredTogether) {
  const auto destination = [&](size_t i) {
    return sys::ExistingFileWriteTime(LOCALFOLDER + sys::UString(entries[begin + i]));
  };
  std::vector<sys::UString> sources;
  for (size_t i = begin; i < end; ++i)
    sources.push_back(VERSFOLDER + sys::UString(entries[i]));
  const sys::TWriteTimesAhead together = sys::WriteTimesAhead(sources, kLookedUpFresh / 2);
  answeredTogether = together.together;
  if (together.together) {
    std::vector<LookedUp> ahead(end - begin);
    std::vector<bool> answered(ahead.size());
    for (const auto& [i, time, asked] : together.times) {
      answered[i] = true;
      ahead[i] = {time, destination(i), asked};
    }
    // Those not begun in time come in the next go.
    ahead.resize(
        static_cast<size_t>(std::find(answered.begin(), answered.end(), false) - answered.begin()));
    return ahead;
  }
  std::vector<LookedUp> ahead(std::min(count, end - begin));
  std::mutex timing; // the trial is told from the workers
  const auto lookUp = [&](size_t i, bool timed, bool alone) {
    ahead[i].at = Clock::now();
    ahead[i].source = sys::ExistingFileWriteTime(sources[i]);
    ahead[i].destination = destination(i);
    if (timed) {
      const Clock::time_point ended = Clock::now();
      const std::lock_guard lock(timing);
      pace.Ended(ahead[i].at, ended, 1, alone);
    }
  };
  const auto sideBySide = [&](size_t from, size_t to, bool timed) {
    sys::ParallelFor(
        to - from, kLookUpsPerTask,
        [&](size_t a, size_t b) {
          for (size_t i = from + a; i < from + b; ++i)
            lookUp(i, timed, false);
        },
        pace.Limit());
  };
  // The first one alone in any case: it brings the folders on the way into the client's
  // cache, which the others would otherwise all ask the server for at once.
  lookUp(0, false, true);
  size_t done = 1;
  // Alone, the trial takes one look-up at a time; side by side, as many at once as it allows,
  // all in one window, so that no copy comes between them.
  while (!pace.Decided() && done < ahead.size()) {
    if (pace.Limit() == 1) {
      lookUp(done++, true, true);
    } else if (ahead.size() - done >= pace.Limit()) {
      sideBySide(done, done + pace.Limit(), true);
      done += pace.Limit();
    } else {
      break;
    }
  }
  // One at a time, a look-up ahead saves nothing: the rest are made at their turn.
  if (pace.Limit() > 1)
    sideBySide(done, ahead.size(), false);
  else
    ahead.resize(done);
  return ahead;
}

// Where a copy wrote: the folder by the file it is, and the name as either platform's file
// systems compare it at the least (case, and trailing dots and blanks, left out). Matched too
// broadly, a source is only looked up once more.
struct Place {
  sys::FileId folder;
  sys::UString name;
  bool operator==(const Place&) const = default;
};

class Places {
public:
  std::optional<Place> Of(const sys::UString& path) {
    const char16_t delimiters[] = {u'/', sys::PathDelim, 0};
    const size_t cut = path.find_last_of(delimiters);
    const sys::UString folder = cut == sys::UString::npos ? u"." : path.substr(0, cut + 1);
    auto known = folders_.find(folder);
    if (known == folders_.end())
      known = folders_.emplace(folder, sys::FileIdOf(folder)).first;
    if (!known->second)
      return std::nullopt; // no folder there, so nothing of the phase was written into it
    sys::UString name = sys::UnicodeUpperCase(std::u16string_view(path).substr(cut + 1));
    name.erase(name.find_last_not_of(u". ") + 1);
    return Place{*known->second, std::move(name)};
  }

private:
  // Folders by their spelling: the phase makes none.
  std::unordered_map<sys::UString, std::optional<sys::FileId>> folders_;
};

} // namespace

void TVersFm::CopyPhase(const sys::TStringList& entries, const sys::UString& VERSFOLDER,
                        const sys::UString& LOCALFOLDER) {
  ProcessMessages();
  ProgressBar1->SetMax(static_cast<double>(entries.Count()));
  ProgressBar1->SetMin(0);
  ProgressBar1->SetPosition(0);
  dxTaskbarProgress1->SetActive(true);
  // The plain entries up to the first mask entry are looked up ahead of their turn. From the
  // first mask entry on the current folder is the versions folder, against which relative
  // paths of later entries resolve, so those are looked up at their turn. With a pause between
  // entries every look-up ahead would be old at its turn, so then none is made.
  size_t plain = 0;
  if (!NOTVERIFYFILEDATE && pWaitTimeFile == 0)
    while (plain < entries.Count() && !sys::Contains(entries[plain], u"*"))
      ++plain;
  std::vector<LookedUp> ahead;
  size_t aheadBegin = 0;
  size_t batch = kFirstLookAhead;
  sys::TSideBySideTrial pace(sys::TSideBySideTrial::kLookUps, sys::TSideBySideTrial::kLookUps,
                             sys::TSideBySideTrial::Order::AloneFirst);
  // A copy can change what a later entry's look-up found: its destination (a name listed
  // twice, a link), or its source where the two folders overlap. After one, the later
  // destinations are looked up again at their turn (local, so cheap), and so is a source in
  // the place of a file written since its look-up.
  Places places;
  std::vector<std::optional<Place>> written;
  size_t writtenBefore = 0; // files written before the look-ups ahead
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
        else
          TellNotCopied(app_, source, destination, true);
      }
    } else if (i < plain) {
      const bool stale =
          i < aheadBegin + ahead.size() && Clock::now() - ahead[i - aheadBegin].at > kLookedUpFresh;
      if (stale || i >= aheadBegin + ahead.size()) {
        // Half of what was used in time when the last went stale; twice when all was. Where
        // even the first went stale, the look-ups took longer than their results keep: half as
        // many then.
        if (stale)
          batch = std::max<size_t>(1, (i > aheadBegin ? i - aheadBegin : batch) / 2);
        else if (!ahead.empty())
          batch = std::min(kLookAheadEntries, 2 * batch);
        if (pace.Decided() && !pace.SideBySide())
          batch = 1;
        aheadBegin = i;
        writtenBefore = written.size();
        // A file system that answers the look-ups together is offered the most from the first
        // go on, so that its server sees the work at once; it begins only what stays fresh.
        const size_t offered = i == 0 ? kLookAheadEntries : batch;
        bool together = false;
        ahead = LookUpAhead(entries, i, std::min(i + offered, plain), batch, VERSFOLDER,
                            LOCALFOLDER, pace, together);
        if (together && i == 0)
          batch = kLookAheadEntries;
      }
      const LookedUp& found = ahead[i - aheadBegin];
      const bool copiedSince = written.size() > writtenBefore;
      const std::optional<uint64_t> destinationTime =
          copiedSince ? sys::ExistingFileWriteTime(destination) : found.destination;
      std::optional<uint64_t> sourceTime = found.source;
      if (copiedSince) {
        const std::optional<Place> place = places.Of(source);
        if (place && std::find(written.begin() + static_cast<std::ptrdiff_t>(writtenBefore),
                               written.end(), place) != written.end())
          sourceTime = sys::ExistingFileWriteTime(source);
      }
      if (NewerSource(sourceTime, destinationTime)) {
        CopyVersionFile(source, destination);
        written.push_back(places.Of(destination));
      } else {
        TellNotCopied(app_, source, destination, sourceTime.has_value());
      }
    } else {
      bool found = true;
      if (NeedCopy(source, destination, &found))
        CopyVersionFile(source, destination);
      else
        TellNotCopied(app_, source, destination, found);
    }
    ProgressBar1->SetPosition(ProgressBar1->Position() + 1);
    ProgressBar1->Refresh();
    ProcessMessages();
    if (pWaitTimeFile > 0)
      sys::Sleep(pWaitTimeFile);
  }
  dxTaskbarProgress1->SetActive(false);
}

bool TVersFm::NeedCopy(const sys::UString& source, const sys::UString& destination,
                       bool* sourceFound) {
  if (NOTVERIFYFILEDATE)
    return true;
  // One look-up per file: whether it exists and its time come together.
  const std::optional<uint64_t> sourceTime = sys::ExistingFileWriteTime(source);
  if (sourceFound)
    *sourceFound = sourceTime.has_value();
  return NewerSource(sourceTime, sys::ExistingFileWriteTime(destination));
}

void TVersFm::CopyVersionFile(const sys::UString& source, const sys::UString& destination) {
  if (sys::TCheckOutput* check = app_.Check()) {
    TellCopy(*check, source, destination);
    return;
  }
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

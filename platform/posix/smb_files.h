// The questions of files.h, find.h and read_file.h about a path on an SMB share, answered
// through the helper (smb_client.h). Failure as those headers have it: false or nullopt with
// errno set for LastErrorText; ChDir and ReadWholeFile throw as the local ones do.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/files.h"
#include "platform/find.h"
#include "platform/smb_path.h"

namespace sys::smb {

bool FileExists(const SmbPath& path);
bool DirectoryExists(const SmbPath& path);
// The time of what the path names; with `filesOnly`, none for a folder.
std::optional<uint64_t> WriteTime(const SmbPath& path, bool filesOnly);
// Makes the folder the current one of the file functions; EInOutError as for a missing
// folder where it cannot be reached or is none.
void ChDir(const SmbPath& path);

// WriteTimesAhead (files.h) of paths on shares: one listing for each folder that holds at least
// kListedNames of them, or kListedNamesOnAFarLink where answers have measured the wire to be the
// bound (a listing costs 4 round trips, a look-up 3 a name; but the server's work grows with the
// folder's entries), a look-up for each other name, side by side on kMostReadingHelpers
// threads with their servers told the work to come (WorkAhead). A name that its folder's listing
// holds exactly as spelt, and that is no link, answers from there: the time of a file, none for
// a folder, as WriteTime(path, true) gives them. Any other name of a listed folder (another
// case, not found, a folder that could not be listed) is looked up after the listing. Each
// path whose request had not begun within `budget` of the first answer is left out.
constexpr size_t kListedNames = 3;
constexpr size_t kListedNamesOnAFarLink = 2;
std::vector<TWriteTimeAhead> WriteTimesAhead(const std::vector<SmbPath>& paths,
                                             std::chrono::steady_clock::duration budget);

// What FindFirst finds in an SMB folder for the mask (the last element of its pattern): the
// matching entries in the server's order, those that `exclude` names left out. 0, or ENOENT
// where nothing matches, or why the folder cannot be read.
int Find(const SmbPath& folder, std::u16string_view mask, int exclude,
         std::vector<TSearchRec>& found);

// The one entry that `path` names, as FindFirst looks up a name without wildcards: `name` is
// the last element of its pattern. 0, ENOENT where `exclude` leaves it out, or why not found.
int LookUp(const SmbPath& path, UString name, int exclude, TSearchRec& rec);

// The folder search's side (dir_walk.h): `key` names the folder, as WalkKey gives it. Each
// entry that `exclude` leaves in goes to `add` with its attributes and time; false where the
// folder cannot be read. Find looks one name of the folder up, whatever stands there.
std::string WalkKey(const SmbPath& folder);
bool IsWalkKey(const std::string& key);
bool ListForWalk(const std::string& key, int exclude,
                 const std::function<void(const std::string& name, int attr, uint64_t time)>& add);
bool FindForWalk(const std::string& key, const std::string& name, int& attr, uint64_t& time);

// ReadWholeFile of a file on a share.
std::string ReadWholeFile(const SmbPath& path, const UString& fileName);

} // namespace sys::smb

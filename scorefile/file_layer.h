// What the conversion asks of a platform's file layer, as a table of calls that whoever makes the
// layer fills in (the program's composition root, a test) and hands to the conversion: the score
// file found, opened for the reading pass and replaced whole, and the files of this program's own
// beside it. Open gives the record of the one open file that the other calls take.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <utility>

#include "scorefile/score_read.h"

namespace scorefile {

// The name the game gives its score file; the file layer matches it without regard to case.
inline constexpr std::string_view ScoreFileName = "scoredat.tlv";

// Why the score file could not be opened or read, in the system's words ("Permission denied"),
// without a final full stop; or the name of a file beside it. A longer text is cut to what fits.
struct FailureReason {
  std::array<char, 256> Bytes{};
  std::size_t Length = 0;
};

// The reason's text, for the message that tells it.
inline std::string_view View(const FailureReason& reason) {
  return {reason.Bytes.data(), reason.Length};
}

// Puts `text` into `reason`, cut to what fits: a file layer fills it from the system's words.
inline void SetReason(FailureReason& reason, std::string_view text) {
  reason.Length = text.size() < reason.Bytes.size() ? text.size() : reason.Bytes.size();
  for (std::size_t i = 0; i < reason.Length; ++i) reason.Bytes[i] = text[i];
}

// What a file of this program's own beside the score file holds: one that a replace made (the
// new text while it was written) or moved aside (the old file while the new one took its name),
// left there by a run that was cut off or by a removal that the system refused.
enum class BesideHolds : std::uint8_t {
  Nothing,  // no such file
  OldText,  // the old file, moved aside: the scores as they were before the conversion
  NewText,  // the new text, perhaps not all of it where a run was cut off while writing it
};

// A file beside the score file that may hold scores, told to the operator by name. The one kind
// of news of every file layer about such a file, whether it found one from an earlier run or
// left one itself.
struct BesideFile {
  BesideHolds Holds = BesideHolds::Nothing;
  FailureReason Name;      // as the operator finds it: the name alone in the score file's
                           // folder, else the full path (the folder of a link's target)
  bool NameTaken = false;  // from Replace: a file that is not this run's is under the name
};

enum class OpenStatus : std::uint8_t {
  Opened,      // the file is open; the source reads it until Close
  Missing,     // nothing is there under the name (a link to nothing counts as nothing)
  Unreadable,  // something is there but cannot be read as the score file: `reason` says why
               // (no permission, a loop of links, a name too long, no regular file, or a link
               // this run must not follow)
  Busy,        // another run of this program holds the lock on the score file's folder: nothing
               // has been looked at, and the record holds nothing
};

enum class ReplaceStatus : std::uint8_t {
  Replaced,    // the file under the name now holds the new text, whoever may use it as before
  NotWritten,  // it could not be written: it is byte for byte as it was
  Changed,     // the file under the name is no longer the one that was read (someone wrote or
               // replaced it meanwhile): left as it now is
  Incomplete,  // the file under the name is neither the old text nor the new one, or the name
               // holds no file or another program's: the operator must look
  Stopped,     // the run was ended (Ctrl-Break, a stop signal) before the file changed: it is byte
               // for byte as it was
};

// What a layer's Open gives: its record of the score file (where the file is, its reader during
// the reading pass, the file of ours found beside it, whatever that layer keeps), in the layer's
// own form, which only its calls read. When the handle goes, the layer lets go of all that the
// record held (descriptors, handles, whatever it took for the run). It moves, and is never copied.
class OpenFile {
 public:
  OpenFile() = default;
  // `record` is the layer's, ended by `end` when this handle goes or takes another.
  OpenFile(void* record, void (*end)(void* record)) : Record(record), End(end) {}
  OpenFile(OpenFile&& other) noexcept
      : Record(std::exchange(other.Record, nullptr)), End(std::exchange(other.End, nullptr)) {}
  OpenFile& operator=(OpenFile&& other) noexcept {
    if (this != &other) {
      Reset();
      Record = std::exchange(other.Record, nullptr);
      End = std::exchange(other.End, nullptr);
    }
    return *this;
  }
  OpenFile(const OpenFile&) = delete;
  OpenFile& operator=(const OpenFile&) = delete;
  ~OpenFile() { Reset(); }

  // The layer's record, for its own calls; nullptr where no Open made one.
  void* Get() const { return Record; }
  // Ends the record now.
  void Reset() {
    if (End != nullptr) End(Record);
    Record = nullptr;
    End = nullptr;
  }

 private:
  void* Record = nullptr;
  void (*End)(void* record) = nullptr;
};

// For a layer's Open: a new record of the layer's own kind in `file`, ended by delete.
template <typename Record>
Record& MakeRecord(OpenFile& file) {
  Record* record = new Record{};
  file = OpenFile(record, [](void* made) { delete static_cast<Record*>(made); });
  return *record;
}

// For a layer's other calls: the record that its Open put in `file`, or nullptr where none did.
template <typename Record>
Record* RecordOf(OpenFile& file) {
  return static_cast<Record*>(file.Get());
}

// A platform's file layer.
struct FileLayer {
  // The layer's own, handed to Open: the system calls it makes, set by whoever made the layer
  // (the program the system's, a test its own), which must outlive every file it opens.
  const void* Context = nullptr;

  // Takes the lock that keeps one run of this program at a time on the score file's folder (and
  // on the folder of the file a link leads to), without waiting: Busy where another run holds
  // it. Then finds the score file in the current directory and opens it for reading from its
  // first byte, putting the layer's record of it in `file` whatever the status; the lock is the
  // record's, let go when it ends (or when the process does, however it ends), and nothing of it
  // stays beside the name. Where the file system takes no lock, the run goes on without one.
  // Only a regular file is opened; a link is followed only when its owner may be trusted with
  // what it leads to. `reason` is set for Unreadable. `beside` names a file of this program's
  // own (scorefile/own_names.h, whichever system's run made it) that an earlier run left beside
  // the name (or beside the file a link leads to), whatever the status but Busy: nothing of it
  // is touched.
  OpenStatus (*Open)(const void* context, OpenFile& file, ReadSource& source, FailureReason& reason,
                     BesideFile& beside);

  // Ends the reading pass; the record still knows which file was read, for Replace. False when a
  // read through the source failed, with `reason` saying why the first one did.
  bool (*Close)(OpenFile& file, FailureReason& reason);

  // Replaces the file that `file` read with `content`, keeping who may use it (owner, group,
  // permissions, access list, attributes, other names of it), so that a failure or a crash
  // leaves either the old text or the new one under the name, or the scores in a file beside it
  // that the next Open names. `goesOn` is asked once more when the new text is ready, just before
  // the file under the name changes; false gives Stopped. `beside` names a file of this run that
  // could not be removed or put back, whatever the status.
  ReplaceStatus (*Replace)(OpenFile& file, std::string_view content, bool (*goesOn)(),
                           BesideFile& beside);

  // The bytes of the copy of the new text that Open named in `beside`, at most `size` of them
  // into `buffer`: their count, or -1 when it cannot be read.
  std::ptrdiff_t (*ReadBeside)(OpenFile& file, char* buffer, std::size_t size);

  // Removes that copy where it is certainly this program's own and unchanged since ReadBeside
  // read it (the name the layer makes, a regular file with no other name, in the score file's
  // folder); false, with nothing removed, otherwise.
  bool (*RemoveBeside)(OpenFile& file);
};

}  // namespace scorefile

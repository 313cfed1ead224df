// Runs cases of the DOS program in DOSBox, many in one start of it: each case has a folder of its
// own on drive C: with its files, and one or more runs of a program through LAUNCH.EXE, which
// types the script's keys and keeps the screen. What each run left (its kept screens, exit code,
// the speaker, the folder it ended in) and the case's files are read back afterwards.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "tests/dos/dosbox_process.h"
#include "tests/support/files.h"
#include "tests/support/scratch_folder.h"

namespace dostest {

namespace fs = std::filesystem;

// One screen as LAUNCH.EXE kept it: every row the display has (25, or 43 or 50 with a smaller
// font), 80 cells each.
struct ScreenDump {
  static constexpr int MaxRows = 50;
  static constexpr std::size_t Bytes = std::size_t{MaxRows} * 160 + 8;  // as LAUNCH.EXE writes it
  // Character and attribute, row after row.
  std::array<std::uint8_t, std::size_t{MaxRows} * 160> Cells{};
  int Column = 0, Row = 0;  // the cursor, from 0
  std::uint8_t ShapeStart = 0, ShapeEnd = 0;
  std::uint8_t SpeakerPort = 0;  // port 61h then: bits 0 and 1 set while the speaker sounds
  std::uint8_t VideoMode = 0;    // the display's mode then (INT 10h AH=0Fh)
  int Rows = 25;                 // the rows the display had

  // Where the cell at `column`, `row` (both from 0) begins in Cells.
  static std::size_t At(int column, int row) {
    return 2 * (static_cast<std::size_t>(row) * 80 + static_cast<std::size_t>(column));
  }
  std::uint8_t Character(int column, int row) const { return Cells[At(column, row)]; }
  std::uint8_t Attribute(int column, int row) const { return Cells[At(column, row) + 1]; }
  // Row `row` (from 0) as text, trailing blanks cut.
  std::string Text(int row) const {
    std::string text;
    for (int c = 0; c < 80; ++c) text += static_cast<char>(Character(c, row));
    while (!text.empty() && text.back() == ' ') text.pop_back();
    return text;
  }
  // Every row, for a failure's message.
  std::string Shown() const {
    std::string text;
    for (int r = 0; r < Rows; ++r) {
      for (int c = 0; c < 80; ++c) {
        const std::uint8_t ch = Character(c, r);
        text += ch >= 32 && ch < 127 ? static_cast<char>(ch) : '.';
      }
      text += '\n';
    }
    return text;
  }
};

// What one run left.
struct RunResult {
  bool Ran = false;                 // LAUNCH.EXE wrote its output
  std::vector<ScreenDump> Screens;  // the screens the script kept, then the one after the end
  int ExitCode = -1;
  std::uint8_t SpeakerPort = 0;  // port 61h after the end: bits 0 and 1 set while it sounds
  bool ScriptRanOut = false;     // the program waited for a key after the script's last step
  std::string Folder;            // the current drive and folder after the end, "C:\CASE"
  bool BreakVectorBack = false;  // INT 1Bh is the vector it was before the run
  int ErrorLevel = -1;           // the highest of ErrorLevels that IF ERRORLEVEL saw after it
  std::string Rest;              // what the program left unread of a file on its standard input

  const ScreenDump& Last() const { return Screens.back(); }
};

struct Run {
  Run(std::string script, std::string program = "TOLV_UP.EXE", std::string arguments = "",
      std::string input = "")
      : Script(std::move(script)),
        Program(std::move(program)),
        Arguments(std::move(arguments)),
        Input(std::move(input)) {}
  std::string Script;   // LAUNCH.EXE's script (one step a line)
  std::string Program;  // in C:\BIN
  std::string Arguments;
  std::string
      Input;  // standard input from this file of the case's folder (or NUL); "": the console
};

struct Case {
  std::string Folder;                        // its folder's name on drive C:, 8.3
  std::map<std::string, std::string> Files;  // name (may hold a sub-folder: "GAME\\X") -> bytes
  std::vector<std::string> Folders;          // sub-folders to make first
  std::vector<Run> Runs;
  // The folder is also drive D:: mounted as a CD-ROM (nothing on it can be written) with the runs
  // starting there, or as a drive of its own with the runs starting on C:.
  enum class DriveD { None, ReadOnlyStart, Writable };
  DriveD AlsoDriveD = DriveD::None;
  // Drive A: is a 360 KB floppy with no room left on it, for output that cannot be written.
  bool FullDriveA = false;
  std::string StartIn = {};  // the sub-folder of its folder that the runs start in; "": the folder
};

// A 360 KB FAT12 floppy whose every cluster is taken and whose root folder is empty: a file can be
// made on it (a redirection of standard output makes one), and no byte written to it finds room.
inline std::string FullFloppy() {
  constexpr std::size_t Sector = 512, Sectors = 720, FatSectors = 2, RootSectors = 7;
  std::string image(Sector * Sectors, '\0');
  auto put16 = [&](std::size_t at, unsigned value) {
    image[at] = static_cast<char>(value & 0xFF);
    image[at + 1] = static_cast<char>(value >> 8);
  };
  // The boot sector's parameters: 512-byte sectors, 2 a cluster, 1 reserved, 2 FATs, 112 root
  // entries, 720 sectors, media FDh, 2 sectors a FAT, 9 a track, 2 heads.
  image.replace(0, 11, "\xEB\x3C\x90TOLVFULL");
  put16(11, Sector);
  image[13] = 2;
  put16(14, 1);
  image[16] = 2;
  put16(17, 112);
  put16(19, Sectors);
  image[21] = static_cast<char>(0xFD);
  put16(22, FatSectors);
  put16(24, 9);
  put16(26, 2);
  put16(510, 0xAA55);
  // Every FAT12 entry an end of chain: the media's two, then each of the 354 clusters.
  constexpr std::size_t Clusters = (Sectors - 1 - 2 * FatSectors - RootSectors) / 2;
  for (std::size_t fat = 0; fat < 2; ++fat) {
    const std::size_t at = (1 + fat * FatSectors) * Sector;
    image[at] = static_cast<char>(0xFD);
    for (std::size_t k = 1; k < (Clusters + 2) * 3 / 2; ++k)
      image[at + k] = static_cast<char>(0xFF);
  }
  return image;
}

// DOSBox, where it is installed (TOLV_DOSBOX names another, or none when it names nothing there).
inline std::string DosboxProgram() {
  if (const char* named = std::getenv("TOLV_DOSBOX"); named != nullptr)
    return fs::exists(named) ? named : "";
  for (const char* folder : {"/usr/bin", "/usr/local/bin", "/usr/games"}) {
    const fs::path program = fs::path(folder) / "dosbox";
    if (fs::exists(program)) return program.string();
  }
  return "";
}

// The DOS programs of the build: TOLV_UP.EXE, LAUNCH.EXE and FAULTUP.EXE.
inline fs::path BuildFolder() { return TOLV_DOS_BUILD_DIR; }

// The levels that IF ERRORLEVEL is asked about after each run, rising.
inline constexpr const char* ErrorLevels[] = {"0", "1", "2", "3", "200", "255"};

// Cases that run in one DOSBox, on the PC that `Machine` names (DOSBox's machine setting).
struct Group {
  std::vector<Case> Cases;
  std::string Machine = "svga_s3";
};

class Batch {
 public:
  explicit Batch(Group group) : Cases(std::move(group.Cases)), Machine(std::move(group.Machine)) {}
  ~Batch() {
    if (!Root.empty()) {
      std::error_code ignored;
      fs::remove_all(Root, ignored);
    }
  }
  Batch(const Batch&) = delete;
  Batch& operator=(const Batch&) = delete;

  // Lays the cases out and runs them all in one DOSBox; false (with `why`) when DOSBox did not run.
  bool RunAll(std::string& why) {
    // The scripts' and outputs' names are made of a folder's first six letters.
    std::map<std::string, std::string> prefixes;
    for (const Case& c : Cases) {
      const auto [at, fresh] = prefixes.emplace(c.Folder.substr(0, 6), c.Folder);
      if (!fresh) {
        why = "the cases " + at->second + " and " + c.Folder + " share their first six letters";
        return false;
      }
    }
    Root = testsupport::NewScratchFolder("tolv_dos_");
    if (Root.empty()) {
      why = "no scratch folder";
      return false;
    }
    const fs::path drive = Root / "c";
    fs::create_directories(drive / "BIN");
    for (const char* program : {"TOLV_UP.EXE", "LAUNCH.EXE", "FAULTUP.EXE"}) {
      fs::copy_file(BuildFolder() / program, drive / "BIN" / program);
    }
    std::string autoexec;
    for (const Case& c : Cases) {
      const fs::path folder = drive / c.Folder;
      fs::create_directories(folder);
      for (const std::string& sub : c.Folders) fs::create_directories(folder / HostPath(sub));
      for (const auto& [name, bytes] : c.Files)
        testsupport::WriteFile(folder / HostPath(name), bytes);
      const bool readOnly = c.AlsoDriveD == Case::DriveD::ReadOnlyStart;
      const std::string start =
          readOnly ? "d:\n"
                   : "c:\ncd \\" + c.Folder + (c.StartIn.empty() ? "" : "\\" + c.StartIn) + "\n";
      if (c.AlsoDriveD != Case::DriveD::None)
        autoexec += "mount d \"" + folder.string() + "\"" + (readOnly ? " -t cdrom" : "") + "\n";
      if (c.FullDriveA) {
        const fs::path floppy = Root / (c.Folder + ".img");
        testsupport::WriteFile(floppy, FullFloppy());
        autoexec += "imgmount a \"" + floppy.string() + "\" -t floppy\n";
      }
      autoexec += start;
      for (std::size_t k = 0; k < c.Runs.size(); ++k) {
        const Run& run = c.Runs[k];
        const std::string n = std::to_string(k + 1);
        testsupport::WriteFile(drive / ("S" + c.Folder.substr(0, 6) + n + ".TXT").c_str(),
                               run.Script);
        autoexec += "C:\\BIN\\LAUNCH.EXE C:\\S" + c.Folder.substr(0, 6) + n + ".TXT C:\\O" +
                    c.Folder.substr(0, 6) + n + ".BIN C:\\BIN\\" + run.Program +
                    (run.Arguments.empty() ? "" : " " + run.Arguments) +
                    (run.Input.empty() ? "" : " < " + run.Input) + "\n";
        Order.push_back(c.Folder.substr(0, 6) + n);
        // The exit code as a batch file sees it: one file a level, which holds the level
        // where IF ERRORLEVEL holds and nothing where it does not (the redirection makes it
        // either way).
        for (const char* level : ErrorLevels) {
          autoexec += std::string("IF ERRORLEVEL ") + level + " ECHO " + level + ">C:\\E" +
                      c.Folder.substr(0, 6) + n + "." + level + "\n";
        }
        // Each run starts from the case's folder, whatever the one before left.
        autoexec += start;
      }
      if (c.AlsoDriveD != Case::DriveD::None) autoexec += "c:\nmount -u d\n";
      if (c.FullDriveA) autoexec += "mount -u a\n";
    }
    autoexec += "exit\n";
    // The runs are a batch file of their own (DOSBox's [autoexec] is no place for hundreds of
    // lines), in CR LF as DOS wants it.
    std::string batch;
    for (const char byte : autoexec)
      batch += byte == '\n' ? std::string("\r\n") : std::string(1, byte);
    testsupport::WriteFile(drive / "RUNALL.BAT", batch);
    const std::string conf = "[sdl]\noutput=surface\n[dosbox]\nmachine=" + Machine +
                             "\nmemsize=4\n[cpu]\ncore=normal\ncycles=max\n[mixer]\nnosound=true\n"
                             "[speaker]\npcspeaker=true\n[autoexec]\nmount c \"" +
                             drive.string() + "\"\nc:\nC:\\RUNALL.BAT\n";
    testsupport::WriteFile(Root / "dosbox.conf", conf);
    const DosboxOutcome outcome = RunDosbox(DosboxProgram(), Root);
    if (outcome.Stalled) {
      why = "DOSBox made no progress for " + std::to_string(StallSeconds) +
            " s and was stopped: " + Hung(outcome.Written) +
            "; its log: " + testsupport::ReadFile(Root / "dosbox.log");
      return false;
    }
    if (!outcome.Started || !WIFEXITED(outcome.Status) || WEXITSTATUS(outcome.Status) != 0) {
      why = "dosbox failed (status " + std::to_string(outcome.Status) +
            "): " + testsupport::ReadFile(Root / "dosbox.log");
      return false;
    }
    return true;
  }

  // What run `k` (from 1) of `folder` left.
  RunResult Result(const std::string& folder, int k) const {
    RunResult result;
    const fs::path output = Root / "c" / ("O" + folder.substr(0, 6) + std::to_string(k) + ".BIN");
    if (!fs::exists(output)) return result;
    const std::string bytes = testsupport::ReadFile(output);
    constexpr std::size_t Dump = ScreenDump::Bytes;
    // The screens, then four bytes, then the folder ("C:\\...") and a CR LF.
    std::size_t folderAt = 0;
    for (std::size_t at = 4 + Dump; at + 3 <= bytes.size(); at += Dump) {
      if (bytes.compare(at, 2, "C:") == 0 || bytes.compare(at + 1, 2, ":\\") == 0) folderAt = at;
    }
    if (folderAt == 0) return result;
    result.Ran = true;
    for (std::size_t at = 0; at + Dump <= folderAt - 4; at += Dump) {
      ScreenDump screen;
      const std::size_t cells = screen.Cells.size();
      for (std::size_t i = 0; i < cells; ++i)
        screen.Cells[i] = static_cast<std::uint8_t>(bytes[at + i]);
      screen.Column = static_cast<std::uint8_t>(bytes[at + cells]);
      screen.Row = static_cast<std::uint8_t>(bytes[at + cells + 1]);
      screen.ShapeStart = static_cast<std::uint8_t>(bytes[at + cells + 2]);
      screen.ShapeEnd = static_cast<std::uint8_t>(bytes[at + cells + 3]);
      screen.SpeakerPort = static_cast<std::uint8_t>(bytes[at + cells + 4]);
      screen.VideoMode = static_cast<std::uint8_t>(bytes[at + cells + 5]);
      screen.Rows = static_cast<std::uint8_t>(bytes[at + cells + 6]);
      result.Screens.push_back(screen);
    }
    result.ExitCode = static_cast<std::uint8_t>(bytes[folderAt - 4]);
    result.SpeakerPort = static_cast<std::uint8_t>(bytes[folderAt - 3]);
    result.ScriptRanOut = bytes[folderAt - 2] != 0;
    result.BreakVectorBack = bytes[folderAt - 1] != 0;
    const std::size_t lineEnd = bytes.find("\r\n", folderAt);
    result.Folder = bytes.substr(folderAt, lineEnd - folderAt);
    if (lineEnd != std::string::npos) result.Rest = bytes.substr(lineEnd + 2);
    for (const char* level : ErrorLevels) {
      const fs::path seen =
          Root / "c" / ("E" + folder.substr(0, 6) + std::to_string(k) + "." + level);
      if (fs::exists(seen) && std::atoi(testsupport::ReadFile(seen).c_str()) == std::atoi(level) &&
          !testsupport::ReadFile(seen).empty())
        result.ErrorLevel = std::atoi(level);
    }
    return result;
  }

  // A file of a case's folder as the runs left it; "" with `present` false when there is none.
  // DOSBox writes new names in capitals.
  std::string File(const std::string& folder, const std::string& name,
                   bool* present = nullptr) const {
    const fs::path path = Root / "c" / folder / HostPath(name);
    const bool there = fs::exists(path);
    if (present != nullptr) *present = there;
    return there ? testsupport::ReadFile(path) : "";
  }

  fs::path HostFolder(const std::string& folder) const { return Root / "c" / folder; }

 private:
  static fs::path HostPath(const std::string& dosName) {
    std::string name = dosName;
    for (char& c : name) {
      if (c == '\\') c = '/';
    }
    return name;
  }

  // The run that did not end, from the outputs that came: the first of the batch with none.
  std::string Hung(const std::vector<std::string>& written) const {
    for (const std::string& run : Order) {
      bool ended = false;
      for (const std::string& name : written) ended = ended || name == "O" + run + ".BIN";
      if (!ended)
        return "the run with output O" + run + ".BIN did not end (its script is S" + run + ".TXT)";
    }
    return "every run had ended";
  }

  std::vector<Case> Cases;
  std::string Machine;
  std::vector<std::string> Order;  // each run's name in its output, in the batch's order
  fs::path Root;
};

// A skip with the reason, where DOSBox is not there.
#define TOLV_SKIP_WITHOUT_DOSBOX()                                                   \
  do {                                                                               \
    if (::dostest::DosboxProgram().empty())                                          \
      GTEST_SKIP() << "dosbox is not installed: the DOS program cannot be run here"; \
  } while (false)

}  // namespace dostest

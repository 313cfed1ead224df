// The terminal device: the frames the console hands it drawn through curses (terminfo decides
// every sequence), keys from raw mode, and the one exit path that gives the terminal back.
#include "terminal/terminal_device.h"

#include <errno.h>
#include <langinfo.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <clocale>
#include <cstring>
#include <cwchar>
#include <string>

#include "console/cp437.h"
#include "posix/fd_io.h"
#include "posix/raw_input.h"
#include "posix/signals.h"
#include "terminal/terminal_type.h"

#ifndef NCURSES_WIDECHAR
#define NCURSES_WIDECHAR 1
#endif
#include <curses.h>
#include <termcap.h>  // tputs, without term.h's macros for every capability name

namespace console {
namespace terminal {

Palette ChoosePalette(int colors, int pairs) {
  // Pair 0 cannot be defined: it is the terminal's default colours.
  if (colors >= 16 && pairs >= 16 * 8 + 1) return Palette{16, false};
  if (colors >= 8 && pairs >= 8 * 8 + 1) return Palette{8, false};
  if (colors >= 8 && pairs >= 8 * 8) return Palette{8, true};
  return Palette{0, false};
}

int TerminalColor(int pcColor) {
  // PC: black, blue, green, cyan, red, magenta, brown, light grey.
  static constexpr int Map[8] = {0, 4, 2, 6, 1, 5, 3, 7};
  return Map[pcColor & 7];
}

Style StyleOf(std::uint8_t attribute, const Palette& palette) {
  const int fg = attribute & 0x0F;
  const int bg = (attribute >> 4) & 0x07;
  Style style;
  style.Blink = (attribute & 0x80) != 0;
  if (palette.Foregrounds == 0) {
    style.Bold = (fg & 8) != 0;
    style.Reverse = bg != 0;
    return style;
  }
  style.Background = TerminalColor(bg);
  if (palette.Foregrounds == 16) {
    style.Foreground = TerminalColor(fg) + (fg & 8);
    style.Pair = 1 + bg * 16 + fg;
    return style;
  }
  style.Foreground = TerminalColor(fg);
  style.Bold = (fg & 8) != 0;
  const int index = bg * 8 + (fg & 7);
  if (!palette.GreyTakesPairZero) {
    style.Pair = 1 + index;
  } else {
    // Light grey on black is the common case and gets pair 0; black on black takes its number.
    style.Pair = index == 7 ? 0 : index == 0 ? 7 : index;
  }
  return style;
}

}  // namespace terminal

namespace {


// A terminfo string capability, or nullptr when the terminal has none.
const char* Capability(const char* name) {
  char* value = tigetstr(name);
  if (value == nullptr || value == reinterpret_cast<char*>(-1) || *value == '\0') return nullptr;
  return value;
}

std::string* Collected = nullptr;  // where CollectByte puts what tputs sends

// tputs's output function: the byte goes into Collected.
int CollectByte(int byte) {
  Collected->push_back(static_cast<char>(byte));
  return byte;
}

// `value` (a terminfo string, parameters filled in) as the terminal is to be sent it: through
// tputs, which turns its padding ($<n>) into pad bytes or drops it. Nothing for nullptr.
std::string Padded(const char* value) {
  std::string out;
  if (value == nullptr) return out;
  Collected = &out;
  tputs(value, 1, CollectByte);
  Collected = nullptr;
  return out;
}

// Copies `bytes` into a fixed buffer of a restore record, as far as it has room.
template <std::size_t N>
std::size_t CopyInto(char (&buffer)[N], const std::string& bytes) {
  const std::size_t length = std::min(bytes.size(), N);
  std::memcpy(buffer, bytes.data(), length);
  return length;
}

// `code` in UTF-8.
void AppendUtf8(std::string& out, char32_t code) {
  if (code < 0x80) {
    out += static_cast<char>(code);
  } else if (code < 0x800) {
    out += static_cast<char>(0xC0 | (code >> 6));
    out += static_cast<char>(0x80 | (code & 0x3F));
  } else {
    out += static_cast<char>(0xE0 | (code >> 12));
    out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (code & 0x3F));
  }
}

// True when two cells show the same.
bool SameCell(const Cell& a, const Cell& b) { return a.Character == b.Character && a.Attribute == b.Attribute; }

class TerminalDevice : public Device {
 public:
  ~TerminalDevice() override;
  // Sets the terminal up; false (and the terminal as it was) when it cannot be.
  bool Open();

  void Draw(const Screen& screen) override;
  Key ReadKey() override;
  bool TakeBreak() override;
  void Tone(unsigned hz) override;
  void Bell() override;
  void Finish(const Screen& screen, const RunEnd& end, std::string_view trailing,
              const Screen& beforeTrailing) override;

 private:
  void PrepareGlyphs();
  void PrepareColors();
  void PrepareEmergency();
  void FollowTerminalChanges();
  void DrawnAttributes(const std::array<Cell, Columns>& cells, std::array<std::uint8_t, Columns>& drawn) const;
  void PlaceCursorAfterEnd(const Screen& screen);
  void PrintTrailingText(std::string_view trailing);
  void Shutdown(const Screen* screen, std::string_view trailing);

  RawInput Input;
  SCREEN* Term = nullptr;
  bool Active = false;      // set up and not yet given back
  bool AltScreen = false;   // the terminal keeps the operator's screen while we draw
  bool Utf8 = false;
  bool ShownValid = false;        // Shown holds what stdscr holds
  std::array<std::array<Cell, Columns>, Rows> Shown{};
  int CursorVisibility = -1;  // as last set with curs_set
  signals::EmergencyRestore Emergency{};  // what the crash and stop handlers write and put back
  wchar_t Glyphs[256] = {};
  bool BlankGlyph[256] = {};  // the glyph shows no ink: only the background is seen
  terminal::Palette Colors;
  attr_t Attrs[256] = {};
  short Pairs[256] = {};
};

// A run that never reached Finish still gives the terminal back.
TerminalDevice::~TerminalDevice() { Shutdown(nullptr, {}); }

bool TerminalDevice::Open() {
  // Our handlers go first, so that curses leaves SIGINT, SIGTERM, SIGWINCH and SIGTSTP to us. Raw
  // mode takes Ctrl-Z as a byte; a SIGTSTP sent by kill gives the terminal back around the stop.
  signals::Install();
  std::setlocale(LC_CTYPE, "");
  Utf8 = std::strcmp(nl_langinfo(CODESET), "UTF-8") == 0;

  // A type without a terminfo entry (TERM unset or unknown) leaves the terminal to the stream.
  if (!terminal::TerminalTypeKnown(STDOUT_FILENO)) return false;
  // Raw mode before curses, so that the saved modes are the operator's own.
  if (!EnterRawMode(Input, STDIN_FILENO)) return false;
  Term = newterm(nullptr, stdout, stdin);
  if (Term != nullptr) set_term(Term);
  if (Term == nullptr || Capability("cup") == nullptr) {
    // Nothing has been drawn: curses is dropped without a word to the terminal, whose modes
    // come back with raw mode's saved ones.
    if (Term != nullptr) {
      delscreen(Term);
      Term = nullptr;
    }
    LeaveRawMode(Input);
    return false;
  }
  Active = true;
  AltScreen = Capability("smcup") != nullptr && Capability("rmcup") != nullptr;
  // Curses turned signal keys back on (cbreak); we read every key ourselves.
  ReapplyRawMode(Input);
  def_prog_mode();
  typeahead(-1);  // a frame is always sent whole, even while keys are typed
  leaveok(stdscr, FALSE);
  idlok(stdscr, TRUE);
  scrollok(stdscr, FALSE);
  PrepareGlyphs();
  PrepareColors();
  PrepareEmergency();
  return true;
}

// Each byte's glyph as one terminal column: its Unicode in UTF-8, its stand-in elsewhere.
void TerminalDevice::PrepareGlyphs() {
  for (int b = 0; b < 256; ++b) {
    const auto byte = static_cast<std::uint8_t>(b);
    const auto glyph = static_cast<wchar_t>(Cp437Glyph(byte));
    Glyphs[b] = Utf8 && wcwidth(glyph) == 1 ? glyph : static_cast<wchar_t>(Cp437StandIn(byte));
    BlankGlyph[b] = Glyphs[b] == L' ' || Glyphs[b] == L'\u00A0';
  }
}

// One colour pair for each PC colour combination, and each attribute's pair and video attributes.
void TerminalDevice::PrepareColors() {
  if (has_colors() && start_color() == OK) {
    Colors = terminal::ChoosePalette(COLORS, COLOR_PAIRS);
    // Every attribute has a pair of its own, so pair 0 may be the terminal's default colours:
    // curses goes back to pair 0 after every frame, and the default colours cost no colour
    // sequence to get back to.
    if (!Colors.GreyTakesPairZero) use_default_colors();
  } else {
    Colors = terminal::Palette{};
  }
  for (int a = 0; a < 256; ++a) {
    const terminal::Style style = terminal::StyleOf(static_cast<std::uint8_t>(a), Colors);
    if (style.Pair > 0) init_pair(static_cast<short>(style.Pair), static_cast<short>(style.Foreground),
                                  static_cast<short>(style.Background));
    Pairs[a] = static_cast<short>(style.Pair);
    Attrs[a] = (style.Bold ? A_BOLD : A_NORMAL) | (style.Blink ? A_BLINK : A_NORMAL) |
               (style.Reverse ? A_REVERSE : A_NORMAL);
  }
}

// The bytes and modes of the crash and stop handlers, worked out now through tputs: a handler may
// call nothing that allocates. Giving the terminal back: default colours, the cursor shown, the
// alternate screen left (a line end where there is none), the modes as found. Taking it again
// after a stop: raw mode and the alternate screen; the next frame is drawn whole.
void TerminalDevice::PrepareEmergency() {
  std::string bytes = Padded(Capability("sgr0")) + Padded(Capability("op")) + Padded(Capability("cnorm"));
  bytes += AltScreen ? Padded(Capability("rmcup")) : std::string("\r\n");
  Emergency.Length = CopyInto(Emergency.Bytes, bytes);
  Emergency.ResumeLength = AltScreen ? CopyInto(Emergency.ResumeBytes, Padded(Capability("smcup"))) : 0;
  Emergency.OutputFd = STDOUT_FILENO;
  Emergency.ModesFd = Input.Fd;
  Emergency.Modes = Input.Saved;
  Emergency.HasRunModes = true;
  Emergency.RunModes = Input.Raw;
  signals::RegisterEmergency(&Emergency);
}

// A resize, or the run going on after a stop (the terminal may show anything by then, and may
// have changed its size meanwhile): curses learns the size and everything is drawn anew. The stop
// left the cursor shown, which curses is told where it has it hidden.
void TerminalDevice::FollowTerminalChanges() {
  const bool resized = signals::TakeResize();
  const bool resumed = signals::TakeResume();
  if (!resized && !resumed) return;
  winsize size{};
  if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_row > 0 && size.ws_col > 0) {
    resizeterm(size.ws_row, size.ws_col);
  }
  if (resumed && CursorVisibility == 0) {
    curs_set(1);
    CursorVisibility = 1;
  }
  clearok(curscr, TRUE);
  ShownValid = false;
}

// The attributes the cells of a row are drawn in. A blank shows only its background, so a run of
// blanks is drawn in the attribute of the text beside it on the same background (no colour
// change for the blanks between words or after a line, which a clear to the line's end then
// paints), and elsewhere in one attribute for its background (rows of blanks compare equal
// whatever colour wrote them, so a scroll moves them instead of redrawing them).
void TerminalDevice::DrawnAttributes(const std::array<Cell, Columns>& cells,
                                     std::array<std::uint8_t, Columns>& drawn) const {
  constexpr int Free = -1;
  std::array<int, Columns> chosen;
  for (int c = 0; c < Columns; ++c) {
    const Cell& cell = cells[c];
    if (!BlankGlyph[cell.Character]) {
      chosen[c] = cell.Attribute;
    } else if (c > 0 && chosen[c - 1] != Free && (chosen[c - 1] & 0x70) == (cell.Attribute & 0x70)) {
      chosen[c] = chosen[c - 1];
    } else {
      chosen[c] = Free;
    }
  }
  for (int c = Columns - 1; c >= 0; --c) {
    if (chosen[c] != Free) continue;
    const int background = cells[c].Attribute & 0x70;
    const bool right = c + 1 < Columns && (chosen[c + 1] & 0x70) == background;
    chosen[c] = right ? chosen[c + 1] : (background | 0x07);
  }
  for (int c = 0; c < Columns; ++c) drawn[c] = static_cast<std::uint8_t>(chosen[c]);
}

// Brings the terminal up to date with `screen` in one write: only the rows that changed are
// handed to curses, which sends only the cells that differ and scrolls where that is cheaper.
void TerminalDevice::Draw(const Screen& screen) {
  if (!Active) return;
  FollowTerminalChanges();
  const int rows = std::min(Rows, LINES);
  const int columns = std::min(Columns, COLS);
  for (int r = 0; r < rows; ++r) {
    const auto& cells = screen.Cells[r];
    if (ShownValid && std::equal(cells.begin(), cells.end(), Shown[r].begin(), SameCell)) continue;
    std::array<std::uint8_t, Columns> drawn;
    DrawnAttributes(cells, drawn);
    cchar_t line[Columns];
    for (int c = 0; c < columns; ++c) {
      const wchar_t glyph[2] = {Glyphs[cells[c].Character], L'\0'};
      setcchar(&line[c], glyph, Attrs[drawn[c]], Pairs[drawn[c]], nullptr);
    }
    mvwadd_wchnstr(stdscr, r, 0, line, columns);
    Shown[r] = cells;
  }
  ShownValid = true;
  // Rows beyond a smaller terminal are never shown; keep them unmarked so a resize draws them.
  if (rows < Rows) ShownValid = false;

  const int row = screen.CursorRow - 1;
  const int column = screen.CursorColumn - 1;
  const bool cursorShown = !CursorHidden(screen) && row < LINES && column < COLS;
  if (!cursorShown && CursorVisibility != 0) {
    curs_set(0);
    CursorVisibility = 0;
  }
  if (cursorShown) wmove(stdscr, row, column);
  wnoutrefresh(stdscr);
  doupdate();
  if (cursorShown && CursorVisibility != 1) {
    curs_set(1);
    CursorVisibility = 1;
  }
}

// Waits for a key; a signal (a resize among them) wakes the wait without one, and the console
// looks at it and hands over a frame.
Key TerminalDevice::ReadKey() {
  if (!Active) return Key{KeyKind::EndOfInput, 0};
  Key key;
  if (!ReadRawKey(Input, key)) return Key{KeyKind::None, 0};
  return key;
}

// Ctrl-C typed ahead.
bool TerminalDevice::TakeBreak() { return TakeRawBreak(Input); }

// A terminal cannot play a tone of its own pitch: its bell stands for the start of the tone,
// and has no length to stop.
void TerminalDevice::Tone(unsigned hz) {
  if (Active && hz != 0) beep();
}

// A BEL byte in the text: the terminal's bell.
void TerminalDevice::Bell() {
  if (Active) beep();
}

void TerminalDevice::Finish(const Screen& screen, const RunEnd& end, std::string_view trailing,
                            const Screen&) {
  // After a stop signal the operator's screen comes back untouched; after a normal end or
  // Ctrl-Break the farewell or "^C" stands below the operator's cursor, as on the PC.
  Shutdown(&screen, end.Kind == EndKind::Signal ? std::string_view() : trailing);
}

// Without an alternate screen the last frame stays; the shell goes on below the model's cursor.
void TerminalDevice::PlaceCursorAfterEnd(const Screen& screen) {
  const int row = std::min(screen.CursorRow, LINES) - 1;
  const int column = std::min(screen.CursorColumn, COLS) - 1;
  if (const char* cup = Capability("cup")) WriteAll(STDOUT_FILENO, Padded(tiparm(cup, row, column)));
}

// The text written after the last screen-addressed operation, in the glyphs of the screen.
void TerminalDevice::PrintTrailingText(std::string_view trailing) {
  std::string out;
  for (unsigned char byte : trailing) {
    if (byte == '\r' || byte == '\n' || byte == '\b') {
      out += static_cast<char>(byte);
    } else if (byte == '\a') {
      continue;  // already sounded
    } else if (Utf8) {
      AppendUtf8(out, static_cast<char32_t>(Glyphs[byte]));
    } else {
      out += Cp437StandIn(byte);
    }
  }
  WriteAll(STDOUT_FILENO, out);
}

// The one way out: the handlers let go of the terminal first (a stop now must not take it again),
// the last frame where there is no alternate screen, curses ended (the alternate screen left, the
// cursor shown), keys typed ahead dropped so that the shell does not run them, the modes as found,
// then the trailing text.
void TerminalDevice::Shutdown(const Screen* screen, std::string_view trailing) {
  if (!Active) return;
  signals::RegisterEmergency(nullptr);
  if (!AltScreen && screen != nullptr) Draw(*screen);
  Active = false;
  endwin();
  if (!AltScreen && screen != nullptr) PlaceCursorAfterEnd(*screen);
  DropTypedAhead(Input);
  LeaveRawMode(Input);
  if (AltScreen && !trailing.empty()) PrintTrailingText(trailing);
  delscreen(Term);
  Term = nullptr;
}

}  // namespace

std::unique_ptr<Device> OpenTerminalDevice() {
  if (isatty(STDIN_FILENO) != 1 || isatty(STDOUT_FILENO) != 1) return nullptr;
  auto device = std::make_unique<TerminalDevice>();
  if (!device->Open()) return nullptr;
  return device;
}

}  // namespace console

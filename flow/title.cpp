// The title animation: the title bar, the banner sweep down and the empty sweep back up.
#include <algorithm>
#include <array>
#include <string_view>

#include "console/console.h"
#include "flow/flow.h"
#include "flow/version.h"

namespace flow {
namespace {

// The title bar fills row 1 exactly: the name and version (" TOLV_UP Version 1.0") at the left,
// the 20-character credit notice and a blank at the right, blanks between.
constexpr std::string_view TitleName = " TOLV_UP Version " TOLV_UP_VERSION;
constexpr std::string_view TitleCredit = " (c) TOLVANE project ";
static_assert(TitleName.size() + TitleCredit.size() <= 80, "the title bar holds both ends");

constexpr std::array<char, 80> MakeTitleBar() {
  std::array<char, 80> bar{};
  bar.fill(' ');
  std::copy(TitleName.begin(), TitleName.end(), bar.begin());
  std::copy(TitleCredit.begin(), TitleCredit.end(), bar.end() - TitleCredit.size());
  return bar;
}
constexpr std::array<char, 80> TitleBarCells = MakeTitleBar();
constexpr std::string_view TitleBar(TitleBarCells.data(), TitleBarCells.size());

constexpr std::string_view BannerLine =
    " Velmorix  Velmoorix  Velmoorix  Velmoorix  Velmoorix  Velmoorix  Velmoorix";
static_assert(BannerLine.size() == 75, "columns 76 to 80 of a banner row keep the fill");

constexpr std::uint8_t ScrollFill = 0x01;  // blue on black: what a scroll leaves in freed rows
constexpr int SweepSteps = 25;             // one scroll for each row of the screen

// One scroll of the whole screen, a row down (07h) or up (06h), freed rows in ScrollFill.
void ScrollWholeScreen(std::uint8_t service) {
  // The lower edge is row 25 from 0, one past the last visible row, so that the row the
  // console keeps below the screen takes part: what a down-scroll pushes out stays there, and
  // the up-scrolls bring the title bar back to row 1.
  console::VideoRegisters r;
  r.AH = service;
  r.AL = 1;
  r.BH = ScrollFill;
  r.CH = 0;
  r.CL = 0;
  r.DH = 25;
  r.DL = 79;
  console::VideoRequest(r);
}

// Down-scroll with the banner written on the freed top row.
void ScrollBannerDown() {
  ScrollWholeScreen(0x07);
  console::MoveCursor(1, 1);
  console::WriteLine(BannerLine);
}

// Up-scroll; the cursor stays where it is.
void ScrollScreenUp() { ScrollWholeScreen(0x06); }

}  // namespace

// Title bar on row 1, then the sweep down and back up.
void ShowTitle() {
  // Background and colour together set every bit of TextAttribute, whatever the operator's
  // screen left in it. The bar's 80th character takes the cursor to row 2 and its line end to
  // row 3, so it never scrolls the screen.
  console::MoveCursor(1, 1);
  console::SetTextBackground(4);
  console::SetTextColor(14);
  console::WriteLine(TitleBar);
  console::SetTextColor(2);
  console::SetTextBackground(0);
  for (int i = 0; i < SweepSteps; ++i) ScrollBannerDown();
  for (int i = 0; i < SweepSteps; ++i) ScrollScreenUp();
}

}  // namespace flow

// The title animation: the title bar, the banner sweep down and the empty sweep back up.
#include <string_view>

#include "console/console.h"
#include "flow/flow.h"

namespace flow {
namespace {

constexpr std::string_view TitleBar =
    " TOLV_UP Version 1.0"
    "                                       "  // 39 blanks
    " (c) TOLVANE project"                     // the 20-character credit notice
    " ";
static_assert(TitleBar.size() == 80, "the title bar fills row 1 exactly");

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

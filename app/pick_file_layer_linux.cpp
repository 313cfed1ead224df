// The file layer of a run on Linux: the Linux file layer, whose names and reasons are the
// system's bytes, with every text it answers turned into the PC's glyphs as it comes out, so that
// the conversion and its messages hold the PC's bytes alone.
#include "app/pick_file_layer.h"
#include "linux/file_layer.h"
#include "posix/system_encoding.h"

namespace app {
namespace {

using scorefile::BesideFile;
using scorefile::FailureReason;
using scorefile::FileLayer;
using scorefile::OpenStatus;
using scorefile::ReadSource;
using scorefile::ReplaceStatus;

// A text of the system's (a path, the C library's words) as the PC's bytes, in place.
void ToPcText(FailureReason& text) {
  scorefile::SetReason(text, console::PcText(posix::SystemEncoding(), scorefile::View(text)));
}

OpenStatus Open(ReadSource& source, FailureReason& reason, BesideFile& beside) {
  const OpenStatus status = linuxos::Layer.Open(source, reason, beside);
  ToPcText(reason);
  ToPcText(beside.Name);
  return status;
}

bool Close(FailureReason& reason) {
  const bool read = linuxos::Layer.Close(reason);
  ToPcText(reason);
  return read;
}

ReplaceStatus Replace(std::string_view content, bool (*goesOn)(), BesideFile& beside) {
  const ReplaceStatus status = linuxos::Layer.Replace(content, goesOn, beside);
  ToPcText(beside.Name);
  return status;
}

std::ptrdiff_t ReadBeside(char* buffer, std::size_t size) {
  return linuxos::Layer.ReadBeside(buffer, size);
}

bool RemoveBeside() { return linuxos::Layer.RemoveBeside(); }

const FileLayer InPcText = {Open, Close, Replace, ReadBeside, RemoveBeside};

}  // namespace

const scorefile::FileLayer& PickFileLayer() { return InPcText; }

}  // namespace app

// The file layer of a run on Linux: the Linux file layer over the system's calls, whose names and
// reasons are the system's bytes, with every text it answers turned into the PC's glyphs as it
// comes out, so that the conversion and its messages hold the PC's bytes alone.
#include "app/pick_file_layer.h"
#include "linux/file_layer.h"
#include "posix/system_encoding.h"

namespace app {
namespace {

using scorefile::BesideFile;
using scorefile::FailureReason;
using scorefile::FileLayer;
using scorefile::OpenFile;
using scorefile::OpenStatus;
using scorefile::ReadSource;
using scorefile::ReplaceStatus;

// The layer that does the work; its records are the ones this one's calls are handed.
const FileLayer& Inner() {
  static const FileLayer layer = linuxos::Layer(linuxos::SystemCalls());
  return layer;
}

// A text of the system's (a path, the C library's words) as the PC's bytes, in place.
void ToPcText(FailureReason& text) {
  scorefile::SetReason(text, console::PcText(posix::SystemEncoding(), scorefile::View(text)));
}

OpenStatus Open(const void*, OpenFile& file, ReadSource& source, FailureReason& reason,
                BesideFile& beside) {
  const OpenStatus status = Inner().Open(Inner().Context, file, source, reason, beside);
  ToPcText(reason);
  ToPcText(beside.Name);
  return status;
}

bool Close(OpenFile& file, FailureReason& reason) {
  const bool read = Inner().Close(file, reason);
  ToPcText(reason);
  return read;
}

ReplaceStatus Replace(OpenFile& file, std::string_view content, bool (*goesOn)(),
                      BesideFile& beside) {
  const ReplaceStatus status = Inner().Replace(file, content, goesOn, beside);
  ToPcText(beside.Name);
  return status;
}

std::ptrdiff_t ReadBeside(OpenFile& file, char* buffer, std::size_t size) {
  return Inner().ReadBeside(file, buffer, size);
}

bool RemoveBeside(OpenFile& file) { return Inner().RemoveBeside(file); }

}  // namespace

scorefile::FileLayer PickFileLayer() {
  return {nullptr, Open, Close, Replace, ReadBeside, RemoveBeside};
}

}  // namespace app

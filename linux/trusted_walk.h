// The walk from the current directory to the score file through links that may be trusted: one
// component and one link at a time, each link followed only when its owner is the running user,
// root, or the owner of what it leads to, so that a link planted by someone else never carries the
// run into a third party's file.
#pragma once

#include <sys/types.h>

#include <array>
#include <climits>
#include <cstdint>
#include <string>
#include <vector>

#include "linux/descriptor.h"

namespace linuxos {

// As many links as the kernel follows in one path before it gives up with ELOOP.
inline constexpr int MaxLinks = 40;

// One step still to take: a name to go to, or the point where the link numbered `Link` has been
// followed to its end, where its owner is weighed against the owner of what it led to.
struct WalkStep {
  std::string Name;
  int Link = -1;
};

// Where the walk stands: the object reached (an O_PATH descriptor), the folder it was reached from
// and its name there (unset when it was reached through ".." or a leading "/"), and the owners of
// the links followed so far.
struct Walk {
  Descriptor Current;
  Descriptor Parent;
  NameBuffer Name{};
  std::vector<WalkStep> Pending;  // the next step last
  std::array<uid_t, MaxLinks> LinkOwners{};
  int Links = 0;
};

// How a walk ended: at an object, or with the reason it could not reach one; a step that leaves
// the walk Going on ends nothing.
enum class WalkEnd : std::uint8_t { Going, Reached, Missing, Failed, Untrusted };

// How a step or the whole walk ended, with the errno of a failure taken where it happened: the
// descriptors closed on the way back would overwrite errno itself.
struct WalkResult {
  WalkEnd End = WalkEnd::Going;
  int Error = 0;
};

// Walks from the current directory to what `name` leads to: Reached with `walk.Current` on it
// (an O_PATH descriptor) and, where it was reached by a name in a folder, `walk.Parent` and
// `walk.Name`; else Missing, Failed with the errno, or Untrusted.
WalkResult WalkTo(Walk& walk, const char* name);

}  // namespace linuxos

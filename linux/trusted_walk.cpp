// The trusted walk: components queued, links read and followed one at a time, and each link's
// owner weighed against what it led to.
#include "linux/trusted_walk.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string_view>

namespace linuxos {
namespace {

constexpr WalkResult GoOn{};
WalkResult Failure(int error) { return {WalkEnd::Failed, error}; }

// Queues the components of `path` so that the first is taken first.
void QueuePath(Walk& walk, std::string_view path) {
  std::vector<std::string_view> parts;
  for (std::size_t at = 0; at <= path.size();) {
    std::size_t slash = path.find('/', at);
    if (slash == std::string_view::npos) slash = path.size();
    if (slash > at) parts.push_back(path.substr(at, slash - at));
    at = slash + 1;
  }
  for (auto part = parts.rbegin(); part != parts.rend(); ++part)
    walk.Pending.push_back({std::string(*part)});
}

// The link numbered `link` has been followed to its end, `reached`: a link planted by someone else
// must not carry us into a file of a third party.
WalkResult WeighLink(const Walk& walk, int link, const struct stat& reached) {
  const uid_t owner = walk.LinkOwners[static_cast<std::size_t>(link)];
  if (owner != geteuid() && owner != 0 && owner != reached.st_uid) return {WalkEnd::Untrusted, 0};
  return GoOn;
}

// Moves the walk to `there`, a folder it reached without a name in another (through ".." or a
// leading "/").
void StandAt(Walk& walk, Descriptor there) {
  walk.Parent.Reset();
  walk.Current = std::move(there);
}

// Reads the link `link` (an O_PATH descriptor of it, owned by `owner`) and queues its target in its
// place, then the point where its owner is weighed against what it led to. An absolute target is
// walked from the root; a relative one from the folder that holds the link, where the walk stands.
WalkResult FollowLink(Walk& walk, const Descriptor& link, uid_t owner) {
  if (walk.Links == MaxLinks) return Failure(ELOOP);
  std::array<char, PATH_MAX> text;
  const ssize_t length = readlinkat(link.Get(), "", text.data(), text.size());
  if (length < 0) return Failure(errno);
  if (static_cast<std::size_t>(length) >= text.size()) return Failure(ENAMETOOLONG);
  const int number = walk.Links++;
  walk.LinkOwners[static_cast<std::size_t>(number)] = owner;
  walk.Pending.push_back({std::string(), number});
  const std::string_view target(text.data(), static_cast<std::size_t>(length));
  if (!target.empty() && target.front() == '/') {
    Descriptor root(open("/", O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (root.Get() < 0) return Failure(errno);
    StandAt(walk, std::move(root));
  }
  QueuePath(walk, target);
  return GoOn;
}

// Goes to the entry `name` of the folder where the walk stands: onto it, or along it when it is a
// link.
WalkResult GoTo(Walk& walk, const std::string& name) {
  Descriptor next(openat(walk.Current.Get(), name.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
  if (next.Get() < 0 && errno == ENOENT) return {WalkEnd::Missing, ENOENT};
  if (next.Get() < 0) return Failure(errno);
  struct stat status;
  if (fstat(next.Get(), &status) != 0) return Failure(errno);
  if (S_ISLNK(status.st_mode)) return FollowLink(walk, next, status.st_uid);
  if (!CopyText(walk.Name, name)) return Failure(ENAMETOOLONG);
  walk.Parent = std::move(walk.Current);
  walk.Current = std::move(next);
  return GoOn;
}

// Takes the next step of the walk: weighs a link that has been followed to its end, or goes on
// from the folder where the walk stands to the next name.
WalkResult TakeStep(Walk& walk) {
  const WalkStep step = std::move(walk.Pending.back());
  walk.Pending.pop_back();
  struct stat status;
  if (fstat(walk.Current.Get(), &status) != 0) return Failure(errno);
  if (step.Link >= 0) return WeighLink(walk, step.Link, status);
  if (!S_ISDIR(status.st_mode)) return Failure(ENOTDIR);
  if (step.Name == ".") return GoOn;
  if (step.Name == "..") {
    Descriptor up(openat(walk.Current.Get(), "..", O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (up.Get() < 0) return Failure(errno);
    StandAt(walk, std::move(up));
    return GoOn;
  }
  return GoTo(walk, step.Name);
}

}  // namespace

// One component and one link at a time.
WalkResult WalkTo(Walk& walk, const char* name) {
  walk.Current.Reset(open(".", O_PATH | O_DIRECTORY | O_CLOEXEC));
  if (walk.Current.Get() < 0) return Failure(errno);
  QueuePath(walk, name);
  while (!walk.Pending.empty()) {
    const WalkResult step = TakeStep(walk);
    if (step.End != WalkEnd::Going) return step;
  }
  return {WalkEnd::Reached, 0};
}

}  // namespace linuxos

/*
 * Opens folders by path or relative to an already open folder, and wraps each descriptor in a
 * shared FileDescriptor that closes it when the last FolderHandle copy goes.
 */
#include "util/folder_handle.h"

#include "util/file_descriptor.h"
#include "util/os_error.h"

#include <fcntl.h>

namespace tonwick {
namespace {

// Takes the raw result of open or openat. It must be called straight after, while errno still
// belongs to that call.
std::expected<std::shared_ptr<const FileDescriptor>, std::string> opened(int fd) {
  if (fd < 0) return std::unexpected(last_os_error_text());
  return std::make_shared<const FileDescriptor>(fd);
}

}  // namespace

std::expected<FolderHandle, std::string> FolderHandle::open(const std::filesystem::path& path) {
  auto fd = opened(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!fd) return std::unexpected(fd.error());
  return FolderHandle(std::move(*fd), path);
}

FolderHandle FolderHandle::adopt(int fd, std::filesystem::path path) {
  // Nothing is checked here: `fd` must be an open folder, and the caller must no longer close it.
  return FolderHandle(std::make_shared<const FileDescriptor>(fd), std::move(path));
}

std::expected<FolderHandle, std::string> FolderHandle::open_folder(std::string_view name, Links links) const {
  const std::string child(name);
  const int no_link = links == Links::refuse ? O_NOFOLLOW : 0;
  auto fd = opened(::openat(this->fd(), child.c_str(), O_RDONLY | O_DIRECTORY | no_link | O_CLOEXEC));
  if (!fd) return std::unexpected(fd.error());
  return FolderHandle(std::move(*fd), path_ / child);
}

int FolderHandle::fd() const { return fd_->get(); }

}  // namespace tonwick

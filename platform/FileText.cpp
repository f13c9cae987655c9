#include "platform/FileText.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>

namespace vantorel {

namespace {

template <class Bytes>
Result<Bytes> ReadWhole(const std::filesystem::path& file, const FileReadOptions& options) {
  std::error_code ec;
  const auto status = std::filesystem::status(file, ec);
  if (status.type() == std::filesystem::file_type::not_found && options.missingReadsEmpty) return Bytes();
  if (std::filesystem::is_directory(status)) return Result<Bytes>::Failure(std::string(kFolderReason));
  if (std::filesystem::exists(status) && !std::filesystem::is_regular_file(status)) {
    return Result<Bytes>::Failure(std::string(kNotRegularFileReason));
  }
  errno = 0;
  std::ifstream in(file, std::ios::binary);
  if (!in) {
    const int err = errno;
    return Result<Bytes>::Failure(err != 0 ? std::strerror(err) : "Unknown error");
  }
  // Read in pieces: the size the file system gives may be out of date by the time it is read. It
  // sizes the first piece, one byte more so that a file of that size ends in one read.
  size_t piece = size_t{1} << 16;
  if (const auto size = std::filesystem::file_size(file, ec); !ec && size < options.limit) {
    piece = static_cast<size_t>(size) + 1;
  }
  Bytes bytes;
  while (bytes.size() < options.limit && in) {
    const size_t at = bytes.size();
    const size_t want = std::min(piece, options.limit - at);
    piece = size_t{1} << 16;
    bytes.resize(at + want);
    in.read(reinterpret_cast<char*>(bytes.data() + at), static_cast<std::streamsize>(want));
    bytes.resize(at + static_cast<size_t>(in.gcount()));
  }
  if (in.bad()) return Result<Bytes>::Failure(std::string(kReadFailedReason));
  return bytes;
}

}  // namespace

Result<std::string> ReadFileText(const std::filesystem::path& file, const FileReadOptions& options) {
  return ReadWhole<std::string>(file, options);
}

Result<std::vector<uint8_t>> ReadFileBytes(const std::filesystem::path& file, const FileReadOptions& options) {
  return ReadWhole<std::vector<uint8_t>>(file, options);
}

}  // namespace vantorel
